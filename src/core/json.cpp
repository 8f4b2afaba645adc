#include "core/json.hpp"

#include <string>

namespace brimsolt::core {

bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !value.empty();
        default: return true;
    }
}

JsonTooDeep::JsonTooDeep()
    : ValueError("nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels") {}

Json parse_json(std::string_view text) {
    Json result;
    DepthLimitedBuilder builder(result);
    Json::sax_parse(text, &builder);
    return result;
}

}  // namespace brimsolt::core
