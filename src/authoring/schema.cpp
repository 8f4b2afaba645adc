/*
 * Checks a template folder before it is loaded and reports authored fields that have no effect
 * yet. The validator finds the zone files, collects their ids, and only then checks the
 * connections, whose ends must name one of those ids. Faults that leave nothing sensible to check
 * throw at once; wrong values are gathered and thrown together at the end. Comparisons go through
 * json_equal, which treats numbers by value, and file names through a small wildcard matcher. The
 * loader shares the file listing and the rule for default ids, so both see the same zones.
 */
#include "authoring/schema.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "authoring/json_text.hpp"
#include "core/json.hpp"
#include "data/rmg_data.hpp"
#include "domain/limits.hpp"
#include "domain/rules.hpp"

namespace brimsolt::authoring::schema {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The values of an enumeration, so that the accepted types always follow the records.
template <class E>
std::vector<std::string> values_of(const std::vector<E>& members) {
    std::vector<std::string> out;
    for (const E m : members) out.emplace_back(domain::rules::to_string(m));
    return out;
}

const std::vector<std::string> ZONE_TYPES = values_of(domain::rules::zone_types());
const std::vector<std::string> CONN_TYPES = values_of(domain::rules::connection_types());
const std::vector<std::string> PLACEMENT_MODES = {"default", "random", "land", "monolith", "subterranean_gate"};
const std::vector<std::string> ROAD_MODES = {"mandatory", "random", "forbidden"};

struct NyiField {
    const char* name;
    Json default_value;
};

// Fields accepted but not in effect yet, per record type, with the default an authored value
// is compared against; notes follow this order.
const std::vector<std::pair<std::string, std::vector<NyiField>>>& not_yet_implemented() {
    // The type names are matched against the text given to _authored_nyi; a name missing here
    // gives no notes and no failure.
    static const std::vector<std::pair<std::string, std::vector<NyiField>>> table = {
        {"Template",
         {{"min_size", nullptr}, {"max_size", nullptr}, {"human_positions", nullptr},
          {"all_positions", nullptr}, {"rock_radius", nullptr}, {"zone_sparseness", nullptr}}},
        {"Zone",
         {{"zone_repulsion", false}, {"allow_disconnected_roads", false}, {"requirements", Json::object()},
          {"owned_town_frequency", nullptr}, {"neutral_town_frequency", nullptr}, {"allowed_factions", nullptr},
          {"town_same_type", false}, {"town_type_rules", Json::array()}, {"mine_frequency", Json::object()},
          {"zone_faction", Json::object()}, {"content_rules", Json::array()}, {"allowed_terrains", nullptr},
          {"terrain_by_town_type", false}, {"terrain_rules", Json::array()}, {"monster_mood", nullptr},
          {"join_percent", nullptr}, {"join_for_money_only", false}, {"max_road_block_value", nullptr},
          {"monster_by_town_type", false}, {"monster_factions", nullptr}}},
        {"Connection",
         {{"monolith_repulsion", false}, {"recommended_placement", "default"}, {"road_mode", "mandatory"},
          {"requirements", Json::object()}}},
        {"ObjectRule", {{"factions", nullptr}}},
    };
    return table;
}

// Flags count as numbers, so in json_equal false equals 0 and true equals 1. An authored 0 is thus
// the default of a field whose default is false.
bool is_number(const Json& v) { return v.is_number() || v.is_boolean(); }

double as_double(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    return v.get<double>();
}

// A value that is no text is never a member, so the null that stands for a missing "type" is
// refused as well.
bool in_set(const std::vector<std::string>& set, const Json& v) {
    return v.is_string() && std::find(set.begin(), set.end(), v.get<std::string>()) != set.end();
}

// Members of `set` sorted ascending, as a list in literal form.
std::string sorted_literal(std::vector<std::string> set) {
    std::sort(set.begin(), set.end());
    Json list = Json::array();
    for (const auto& s : set) list.push_back(s);
    return json_text::literal(list);
}

// A missing key, an explicit null and a `d` that is no object give the same answer; callers cannot
// tell them apart.
Json member_or_null(const Json& d, const char* key) {
    if (!d.is_object()) return nullptr;
    auto it = d.find(key);
    return it == d.end() ? Json(nullptr) : *it;
}


}  // namespace

const std::vector<std::string>& zone_types() { return ZONE_TYPES; }
const std::vector<std::string>& connection_types() { return CONN_TYPES; }
const std::vector<std::string>& placement_modes() { return PLACEMENT_MODES; }
const std::vector<std::string>& road_modes() { return ROAD_MODES; }

bool json_equal(const Json& a, const Json& b) {
    if (is_number(a) && is_number(b)) {
        if (a.is_number_integer() && b.is_number_integer()) {
            // The JSON parser stores non-negative integers as unsigned, while an id made from a
            // file name is signed. Comparing across the two lets a connection end 3 match the id
            // of "3.json". The sign is tested before the cast, which would otherwise turn -1 into
            // a huge unsigned number.
            if (a.is_number_unsigned() != b.is_number_unsigned()) {
                const Json& s = a.is_number_unsigned() ? b : a;
                const Json& u = a.is_number_unsigned() ? a : b;
                return s.get<std::int64_t>() >= 0 &&
                       static_cast<std::uint64_t>(s.get<std::int64_t>()) == u.get<std::uint64_t>();
            }
            // Integers of the same signedness are compared as they are; going through double would
            // blur values above 2^53.
            return a == b;
        }
        // Reached when at least one side is a fraction type or a flag, so 3 equals 3.0.
        return as_double(a) == as_double(b);
    }
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!json_equal(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // Looks each key up instead of comparing in sequence, because the order of keys must not
        // matter. With equal sizes, finding every key of `a` in `b` is enough.
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !json_equal(it.value(), *other)) return false;
        }
        return true;
    }
    return a == b;
}

namespace detail {

bool name_matches(std::string_view name, std::string_view pat) {
    // A leading wildcard never matches a name that begins with a dot.
    if (!name.empty() && name[0] == '.' && !pat.empty() && (pat[0] == '*' || pat[0] == '?')) return false;
    // The cast to unsigned char is needed because std::tolower is undefined for negative char
    // values.
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // star_p is the last "*" met and star_n the place in the name where the text behind that star
    // is currently tried. Going back to the last star is enough; earlier ones need no second try.
    std::size_t n = 0, p = 0, star_p = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        // The star first stands for nothing: the pattern moves on while the name stays where it
        // is.
        if (p < pat.size() && pat[p] == '*') {
            star_p = p++;
            star_n = n;
        } else if (p < pat.size() && (pat[p] == '?' || lower(pat[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (star_p != std::string_view::npos) {
            // On a mismatch the last star takes one more character and the rest is tried again.
            // For "a.json.json" against "*.json" the pattern first runs out after "a.json"; the
            // star then widens until it holds "a.json" and the second ".json" matches.
            p = star_p + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // With the name used up, whatever is left of the pattern may only be stars.
    return p == pat.size();
}

namespace {

// Calls `take(name)` for the name of every entry of `dir_`; none when it cannot be listed.
template <class F>
void each_name(const std::string& dir_, F take) {
    // Error codes instead of exceptions: a missing zones folder simply yields no names, which
    // validate_folder then reports as a template without zones.
    std::error_code ec;
    fs::directory_iterator it(dir_, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A failure part way ends the walk; names already handed to `take` stay counted.
        if (ec) break;
        take(it->path().filename().string());
    }
}

}  // namespace

std::vector<std::string> _json_paths(const std::string& dir_, std::string_view pat) {
    // A set, so that a plain file and its encoded twin, which both lead to the plain path, are
    // listed once. Paths come out in text order, where "10.json" stands before "2.json".
    std::set<std::string> found;
    const std::string enc_pat = std::string(pat) + std::string(data::rmg_data::ENC_EXT);
    each_name(dir_, [&](const std::string& name) {
        const std::string path = (fs::path(dir_) / name).string();
        if (name_matches(name, pat)) found.insert(path);
        // name_matches ignores letter case but ends_with does not, so only an extension spelled
        // exactly is cut off.
        if (name_matches(name, enc_pat) && name.ends_with(data::rmg_data::ENC_EXT))
            found.insert(path.substr(0, path.size() - data::rmg_data::ENC_EXT.size()));
    });
    return {found.begin(), found.end()};
}

std::vector<std::string> _unlisted_twins(const std::string& dir_, std::string_view pat) {
    std::set<std::string> found;
    const std::string enc_pat = std::string(pat) + std::string(data::rmg_data::ENC_EXT);
    each_name(dir_, [&](const std::string& name) {
        // The counterpart to the test in _json_paths: names that match except for the letter case
        // of the extension, returned without their folder.
        if (name_matches(name, enc_pat) && !name.ends_with(data::rmg_data::ENC_EXT)) found.insert(name);
    });
    return {found.begin(), found.end()};
}

std::vector<std::string> _authored_nyi(const Json& d, std::string_view cls) {
    std::vector<std::string> out;
    if (!d.is_object()) return out;
    for (const auto& [type, fields] : not_yet_implemented()) {
        if (type != cls) continue;
        for (const NyiField& f : fields) {
            auto it = d.find(f.name);
            // A field set to its default is not reported, whatever number form or key order it is
            // written in.
            if (it != d.end() && !json_equal(*it, f.default_value)) out.emplace_back(f.name);
        }
    }
    return out;
}

}  // namespace detail

Json default_zone_id(const std::string& path) {
    const std::string stem = fs::path(path).stem().string();
    // Only a stem that survives the trip through a number becomes one: "12.json" gives 12, while
    // "007" and "0" stay texts. Without the zero rule "007.json" and "7.json" would get the same
    // id. The limit of 18 digits keeps std::stoll in range.
    const bool digits = !stem.empty() && stem.size() <= 18 && stem[0] != '0' &&
                        std::all_of(stem.begin(), stem.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    if (digits) return std::stoll(stem);
    return stem;
}

std::vector<std::string> validate_folder(const std::string& folder) {
    // Wrong values found along the way are collected here so that one failure names them together;
    // the direct throws below skip this list.
    std::vector<std::string> errors;
    const fs::path root(folder);
    const fs::path template_path = root / "template.json";
    if (!data::rmg_data::exists(template_path))
        throw ValidationError("template folder invalid: missing template.json in " + folder);
    const auto refuse_unreadable = [&](const fs::path& path, const std::string& name) {
        // Called before each read_json in this method, so that a file that is unreadable or over
        // the size limit fails with its name in the message.
        if (const auto why = data::rmg_data::unreadable_reason(path, domain::limits::MAX_TEMPLATE_FILE_BYTES))
            throw ValidationError(name + " cannot be read: " + *why);
    };
    refuse_unreadable(template_path, "template.json");
    const Json td = data::rmg_data::read_json(template_path);
    std::vector<std::string> info;

    const auto zone_files = detail::_json_paths((root / "zones").string());
    if (zone_files.empty()) errors.emplace_back("no zones/*.json (a template needs at least one zone)");

    std::vector<Json> zone_ids;
    // Compares by value, not by stored type, so an id matches in any number form.
    const auto known = [&](const Json& id) {
        return std::any_of(zone_ids.begin(), zone_ids.end(), [&](const Json& z) { return json_equal(z, id); });
    };
    for (const std::string& path : zone_files) {
        refuse_unreadable(path, "zones/" + fs::path(path).filename().string());
        const Json zd = data::rmg_data::read_json(path);
        if (!zd.is_object()) throw ValidationError("zone file " + path + " does not hold a JSON object");
        const Json id_member = member_or_null(zd, "id");
        // A missing, null or otherwise empty id falls back to the file name, just as the loader
        // does.
        const Json zid = core::truthy(id_member) ? id_member : default_zone_id(path);
        // A list or object can never be an id, and connections could not be checked against it, so
        // this stops at once.
        if (zid.is_structured())
            throw ValidationError("zone file " + path + ": id " + json_text::literal(zid) + " is no zone id");
        zone_ids.push_back(zid);
        const Json type = member_or_null(zd, "type");
        if (!in_set(ZONE_TYPES, type))
            errors.push_back("zone " + json_text::plain(zid) + ": invalid type " + json_text::literal(type) +
                             " (expected one of " + sorted_literal(ZONE_TYPES) + ")");
        const Json rules = member_or_null(zd, "object_rules");
        // Rules of another kind than a list are passed over here; this loop only gathers notes.
        if (rules.is_array())
            for (const Json& rule : rules)
                for (const auto& name : detail::_authored_nyi(rule, "ObjectRule"))
                    info.push_back("zone " + json_text::plain(zid) + " object_rule " +
                                   json_text::plain(member_or_null(rule, "obj")) + ": " + name);
        for (const auto& name : detail::_authored_nyi(zd, "Zone"))
            info.push_back("zone " + json_text::plain(zid) + ": " + name);
    }

    const fs::path conn_path = root / "connections.json";
    // Without the file the list stays empty, and a template with no connections is valid.
    Json conns = Json::array();
    if (data::rmg_data::exists(conn_path)) {
        refuse_unreadable(conn_path, "connections.json");
        conns = data::rmg_data::read_json(conn_path);
    }
    if (!conns.is_array()) throw ValidationError("connections.json does not hold a JSON array");
    for (std::size_t i = 0; i < conns.size(); ++i) {
        const Json& c = conns[i];
        // Elements are counted from 0, so the first connection is "connection #0" in messages.
        if (!c.is_object()) throw ValidationError("connection #" + std::to_string(i) + " is not a JSON object");
        const std::string head = "connection #" + std::to_string(i) + ": ";
        const Json type = member_or_null(c, "type");
        if (!in_set(CONN_TYPES, type)) errors.push_back(head + "invalid type " + json_text::literal(type));
        // The default stands in only for a missing key; an explicit null is reported as invalid.
        // road_mode below works the same way.
        const Json placement = c.contains("recommended_placement") ? c["recommended_placement"] : Json("default");
        if (!in_set(PLACEMENT_MODES, placement))
            errors.push_back(head + "invalid recommended_placement " + json_text::literal(placement));
        const Json road_mode = c.contains("road_mode") ? c["road_mode"] : Json("mandatory");
        if (!in_set(ROAD_MODES, road_mode)) errors.push_back(head + "invalid road_mode " + json_text::literal(road_mode));
        for (const char* end : {"zone_a", "zone_b"}) {
            const Json value = member_or_null(c, end);
            if (value.is_structured())
                throw ValidationError(head + end + " " + json_text::literal(value) + " is no zone id");
            // A missing end reads as null, which is never among the collected ids, and so is
            // reported as unknown.
            if (!known(value)) errors.push_back(head + "unknown " + end + "=" + json_text::literal(value));
        }
        for (const auto& name : detail::_authored_nyi(c, "Connection")) info.push_back(head + name);
    }

    // A template.json that holds no object gives null here and passes without notes; the loader
    // refuses it when it builds the template.
    const Json rules = member_or_null(td, "object_rules");
    if (rules.is_array())
        for (const Json& rule : rules)
            for (const auto& name : detail::_authored_nyi(rule, "ObjectRule"))
                info.push_back("template object_rule " + json_text::plain(member_or_null(rule, "obj")) + ": " + name);
    for (const auto& name : detail::_authored_nyi(td, "Template")) info.push_back("template: " + name);

    // Any collected error discards the notes, which are returned only for a valid folder.
    if (!errors.empty()) {
        std::string message = "template '" + folder + "' is invalid:";
        for (const auto& e : errors) message += "\n  " + e;
        throw ValidationError(message);
    }
    return info;
}

}  // namespace brimsolt::authoring::schema
