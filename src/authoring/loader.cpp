/*
 * Builds a Template record from the JSON of a template folder. The load has the folder validated,
 * gathers the zone objects by id, settles their order, builds zones and connections, and hands
 * both to the template builder. The record builders reshape the JSON they get, drop members that
 * name no field and leave the conversion to record_json. A value failure travels outward through
 * with_context, each level putting its place in front, as in "template.json: availability: spells:
 * forbid: ...".
 */
#include "authoring/loader.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "authoring/field_groups.hpp"
#include "authoring/record_json.hpp"
#include "authoring/schema.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"

namespace brimsolt::authoring::loader {
namespace {

namespace fs = std::filesystem;
using core::Json;
using domain::ZoneId;
using domain::connection::Connection;
using domain::rules::AvailabilityPolicy;
using domain::template_::Template;
using domain::zone::Zone;

// A new object with the members of `d` that are field names of R, in `d`'s order.
template <class R>
Json _only_fields(const Json& d) {
    Json out = Json::object();
    for (auto it = d.begin(); it != d.end(); ++it)
        if (record_json::is_field<R>(it.key())) out[it.key()] = it.value();
    return out;
}

// Runs `build`, putting `where` in front of the message of a value failure.
template <class F>
auto with_context(const std::string& where, F&& build) {
    try {
        return build();
    } catch (const core::ValueError& e) {
        // A more specific type such as KindError leaves here as a plain ValueError; only its
        // message is kept. Failures that are no ValueError pass through without the prefix.
        throw core::ValueError(where + ": " + e.what());
    }
}

std::vector<std::string> text_list(const Json& v, const char* key) {
    std::vector<std::string> out;
    try {
        // One element that is no text fails the whole list; nothing is skipped or converted.
        record_json::read(v, out);
    } catch (const core::ValueError& e) {
        throw core::ValueError(std::string(key) + ": " + e.what());
    }
    return out;
}

AvailabilityPolicy _avail(const Json& d) {
    // Tested before the kind, so a null or other value that core::truthy rejects means a policy
    // without names, even when it is not an object.
    if (!core::truthy(d)) return AvailabilityPolicy::of();
    if (!d.is_object()) record_json::wrong_kind("a policy object", d);
    // A missing key means no names, but a key that is present must hold a list: null is refused
    // here.
    const auto forbid = d.contains("forbid") ? text_list(d["forbid"], "forbid") : std::vector<std::string>{};
    const auto allow = d.contains("allow") ? text_list(d["allow"], "allow") : std::vector<std::string>{};
    return AvailabilityPolicy::of(forbid, allow);
}

// A text guard value: trimmed; empty gives null, otherwise a decimal whole number with an
// optional sign.
Json guard_value_of_text(const std::string& text) {
    const std::string trimmed = core::strip(text);
    if (trimmed.empty()) return nullptr;
    std::size_t digits_from = (trimmed[0] == '+' || trimmed[0] == '-') ? 1 : 0;
    // The length test refuses a lone sign, for which all_of would otherwise run over nothing and
    // answer true.
    const bool digits = trimmed.size() > digits_from &&
                        std::all_of(trimmed.begin() + static_cast<std::ptrdiff_t>(digits_from), trimmed.end(),
                                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    // Up to 18 digits fit a signed 64-bit integer, so std::stoll below cannot overflow. Leading
    // zeros count towards the 18. With "-250", digits_from is 1, three digits remain and the
    // result is -250.
    if (!digits || trimmed.size() - digits_from > 18)
        throw core::ValueError("guard_value: " + json_text::literal(Json(text)) + " is not a whole number");
    return std::stoll(trimmed);
}

ZoneId zone_id_of(const Json& v) {
    return with_context("zone id", [&] { return ZoneId::from_json(v); });
}

}  // namespace

std::string zone_where(const Json& d) {
    return d.is_object() && d.contains("id") ? "zone " + json_text::plain(d["id"]) : std::string("zone");
}

std::string connection_where(const Json& d) {
    // A missing end shows as "?", so a connection with only zone_a 1 is named "connection 1-?".
    // This runs before the record is read and so must not fail on missing keys.
    const auto end = [&](const char* key) {
        return d.is_object() && d.contains(key) ? json_text::plain(d[key]) : std::string("?");
    };
    return "connection " + end("zone_a") + "-" + end("zone_b");
}

Zone build_zone(const Json& d) {
    return with_context(zone_where(d), [&] {
        Zone z;
        // The reader requires "id" and "type". An id taken from the file name must therefore
        // already stand in the object, which load sees to.
        record_json::read(_only_fields<Zone>(d), z);
        return z;
    });
}

Connection build_connection(const Json& d) {
    if (!d.is_object()) record_json::wrong_kind("a connection object", d);
    return with_context(connection_where(d), [&] {
        Json c = d;
        // The older key counts only when guard_value is missing or null; otherwise "value" stays
        // in the copy and meets the field filter like any other key.
        if (c.contains("value") && (!c.contains("guard_value") || c["guard_value"].is_null())) {
            c["guard_value"] = c["value"];
            c.erase("value");
        }
        // Done after the older key is handled, so a text given under either key is converted. An
        // empty text becomes null, and the record reader then judges it by the field's type.
        if (c.contains("guard_value") && c["guard_value"].is_string())
            c["guard_value"] = guard_value_of_text(c["guard_value"].get<std::string>());
        if (auto it = c.find("position"); it != c.end()) {
            // Copied first, because the erase invalidates the iterator and the value it points to.
            // The block is removed whatever its kind; one that is not an object adds nothing.
            const Json position = *it;
            c.erase(it);
            if (position.is_object()) {
                for (const char* end : {"a", "b"}) {
                    Json e = position.contains(end) ? position[end] : Json();
                    if (!core::truthy(e) || !e.is_object()) continue;
                    for (const char* part : {"side", "pos"}) {
                        // Gives side_a, pos_a, side_b and pos_b. A "side" inside position.a
                        // becomes side_a, unless the connection already has a side_a of its own,
                        // which wins.
                        const std::string flat = std::string(part) + "_" + end;
                        if (e.contains(part) && !c.contains(flat)) c[flat] = e[part];
                    }
                }
            }
        }
        Connection conn;
        record_json::read(_only_fields<Connection>(c), conn);
        return conn;
    });
}

std::optional<std::string> resolve_base_h4c(const std::string& folder, const std::string& base_h4c) {
    if (base_h4c.empty()) return std::nullopt;
    // A letter and a colon count as a drive on every platform, also without a slash after it, as
    // in "C:maps".
    const bool drive = base_h4c.size() >= 2 && std::isalpha(static_cast<unsigned char>(base_h4c[0])) && base_h4c[1] == ':';
    bool up = false;
    std::size_t start = 0;
    // Walks the steps between slashes of either kind. The bound includes the size so that the last
    // step is tested too; start then becomes size + 1 and ends the loop. "maps/../x" gives "maps",
    // ".." and "x" and is refused, while "a..b" is one ordinary step.
    while (start <= base_h4c.size()) {
        std::size_t end = base_h4c.find_first_of("/\\", start);
        if (end == std::string::npos) end = base_h4c.size();
        up = up || base_h4c.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (base_h4c[0] == '/' || base_h4c[0] == '\\' || drive || up)
        throw core::ValueError("base_h4c: " + json_text::literal(Json(base_h4c)) +
                               " must name a file inside the template folder (no absolute path, no '..')");
    // Only joins the two paths; whether the file exists is not checked here.
    return (fs::path(folder) / base_h4c).string();
}

Template build_template(const Json& td, const ZoneMap& zones, const std::vector<Connection>& conns) {
    if (!td.is_object()) record_json::wrong_kind("a template object in template.json", td);
    return with_context("template.json", [&] {
        // Groups are taken apart before the filter, which knows only the record's own field names
        // and would drop a group whole.
        Json members = _only_fields<Template>(field_groups::ungroup(td));
        Json availability = members.contains("availability") ? members["availability"] : Json();
        // These three do not go through the generic reader: availability is read below with a
        // message that names the policy, and zones and connections come from the arguments.
        members.erase("availability");
        members.erase("zones");
        members.erase("connections");
        Template t;
        record_json::read(members, t);
        if (core::truthy(availability)) {
            // wrong_kind throws for anything but an object, so the loop below can rely on it.
            if (!availability.is_object()) {
                try {
                    record_json::wrong_kind("an object of policies", availability);
                } catch (const core::ValueError& e) {
                    throw core::ValueError(std::string("availability: ") + e.what());
                }
            }
            for (auto it = availability.begin(); it != availability.end(); ++it)
                t.availability.insert_or_assign(
                    it.key(), with_context("availability: " + it.key(), [&] { return _avail(it.value()); }));
        }
        t.zones = zones;
        t.connections = conns;
        return t;
    });
}

Template load(const std::string& folder) {
    const data::rmg_data::ReadOnce read_once;  // the check and the load read the same files
    schema::validate_folder(folder);
    const fs::path root(folder);
    const Json td = data::rmg_data::read_json(root / "template.json");

    core::OrderedMap<ZoneId, Json> objects;
    for (const std::string& path : schema::detail::_json_paths((root / "zones").string())) {
        Json d = data::rmg_data::read_json(path);
        ZoneId id;
        // The same choice of id as in schema::validate_folder; the two must agree, since the
        // connection ends were checked against the ids found there.
        if (d.contains("id") && core::truthy(d["id"])) {
            id = zone_id_of(d["id"]);
        } else {
            d["id"] = schema::default_zone_id(path);
            id = zone_id_of(d["id"]);
        }
        // When two files give the same id, the object of the later path replaces the earlier one.
        objects.insert_or_assign(id, std::move(d));
    }

    std::vector<ZoneId> sorted;
    for (const auto& [id, d] : objects) sorted.push_back(id);
    // Runs even when _zone_order lists every zone, so a mix of ids fails whatever the order says.
    std::sort(sorted.begin(), sorted.end());  // mixed numbers and texts fail here

    std::vector<ZoneId> order;
    const Json listed = td.is_object() && td.contains("_zone_order") ? td["_zone_order"] : Json();
    if (core::truthy(listed)) {
        if (!listed.is_array()) record_json::wrong_kind("a list of zone ids in _zone_order", listed);
        // An entry that cannot be a zone id (a fraction, a flag, a list) names no zone: skipped.
        for (const Json& entry : listed) {
            try {
                order.push_back(ZoneId::from_json(entry));
            } catch (const core::ValueError&) {
            }
        }
    } else {
        order = sorted;
    }

    // Listed zones come first, then the rest ascending; ids without a file and repeats are passed
    // over. With zones 1, 2 and 3 and _zone_order [3, 9, 3], the zones are built as 3, 1, 2.
    ZoneMap zones;
    for (const auto& ids : {order, sorted})
        for (const ZoneId& id : ids)
            if (objects.contains(id) && !zones.contains(id)) zones.insert_or_assign(id, build_zone(objects.at(id)));

    std::vector<Connection> conns;
    const fs::path conn_path = root / "connections.json";
    // A folder without connections.json loads with no connections.
    if (data::rmg_data::exists(conn_path)) {
        const Json list = data::rmg_data::read_json(conn_path);
        if (!list.is_array()) record_json::wrong_kind("a list in connections.json", list);
        for (const Json& element : list) conns.push_back(build_connection(element));
    }
    Template t = build_template(td, zones, conns);
    // Called only for its check; the resolved path is dropped and the template keeps the text as
    // authored.
    with_context("template.json", [&] { return resolve_base_h4c(folder, t.base_h4c); });
    return t;
}

}  // namespace brimsolt::authoring::loader
