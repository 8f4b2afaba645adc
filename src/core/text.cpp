// Placeholder implementations; completed with their tests.
#include "core/text.hpp"

namespace brimsolt::core {

std::string strip(std::string_view text) {
    const char* ws = " \t\n\r\f\v";
    auto b = text.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = text.find_last_not_of(ws);
    return std::string(text.substr(b, e - b + 1));
}

}  // namespace brimsolt::core
