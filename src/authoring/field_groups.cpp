/*
 * Converts template data between block and flat shape by walking FIELD_GROUPS in both directions,
 * so the table alone decides which names move.
 */
#include "authoring/field_groups.hpp"

#include <string>

#include "core/json.hpp"

namespace brimsolt::authoring::field_groups {

using core::Json;

Json ungroup(const Json& td) {
    Json out = td.is_object() ? td : Json::object();
    for (const FieldGroup& group : FIELD_GROUPS) {
        const std::string block(group.block);
        auto it = out.find(block);
        if (it == out.end()) continue;
        Json value = std::move(*it);
        // The erase must come before the rows are set: the block "grail" writes a flat field also
        // named "grail", which a later erase would remove.
        out.erase(it);
        if (!value.is_object()) continue;
        for (const FieldGroupRow& row : group.rows) {
            // A key of the block without a row is dropped with the block.
            auto member = value.find(std::string(row.key));
            if (member != value.end()) out[std::string(row.field)] = *member;
        }
    }
    return out;
}

Json group(const Json& td) {
    Json out = td.is_object() ? td : Json::object();
    for (const FieldGroup& group : FIELD_GROUPS) {
        Json collected = Json::object();
        for (const FieldGroupRow& row : group.rows) {
            auto member = out.find(std::string(row.field));
            if (member == out.end()) continue;
            collected[std::string(row.key)] = std::move(*member);
            out.erase(member);
        }
        // Keys were visited in table order, so the block already lists them in that order.
        if (!collected.empty()) out[std::string(group.block)] = std::move(collected);
    }
    return out;
}

}  // namespace brimsolt::authoring::field_groups
