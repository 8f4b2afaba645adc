// The walk over one template folder, in its fixed order.
#include <algorithm>
#include <filesystem>

#include "authoring/lint/checks.hpp"
#include "authoring/lint/lint.hpp"
#include "data/rmg_data.hpp"
#include "domain/rules.hpp"

namespace brimsolt::authoring::lint {
namespace {

using namespace detail;

// The text after the last "/" or "\", or the whole path when that is empty.
std::string last_component(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    const std::string tail = cut == std::string::npos ? path : path.substr(cut + 1);
    return tail.empty() ? path : tail;
}

std::string joined(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

void check_player_zones(Report_& rep, const Json& td, const std::vector<Json>& players,
                        const std::vector<ZoneEntry>& zone_types) {
    std::vector<Json> owed = players;
    if (is_text(value_or_null(td, "kind"), "mirror") && owed.size() > 1) owed.resize(1);
    const auto player = to_string(domain::rules::ZoneType::PLAYER);
    for (const Json& c : owed) {
        const bool found = std::any_of(zone_types.begin(), zone_types.end(), [&](const ZoneEntry& z) {
            return is_text(z.type, player) && equal(z.owner, c);
        });
        if (found) continue;
        rep.error("zones/", "player colour " + display(c) + " has no `player` zone \u2014 give one zone \"type\": "
                            "\"player\", \"owner\": " + display(c));
    }
}

void check_zone_references(Report_& rep, const std::vector<Json>& conns, const std::vector<Json>& zone_ids) {
    const std::string declared = list_text(sorted_by_text(zone_ids));
    for (std::size_t i = 0; i < conns.size(); ++i) {
        if (!conns[i].is_object()) continue;
        for (const char* side : {"zone_a", "zone_b"}) {
            const Json& v = value_or_null(conns[i], side);
            if (one_of(v, zone_ids)) continue;
            rep.error("connections.json #" + std::to_string(i),
                      std::string(side) + "=" + quoted(v) + " is not a zone id (declared: " + declared + ")");
        }
    }
}

}  // namespace

LintResult lint_folder(const std::string& folder) {
    Report_ rep;
    const std::string tpath = joined(folder, "template.json");
    if (!rmg_data::exists(tpath)) {
        rep.error(last_component(folder), "no template.json \u2014 a template folder must hold template.json, "
                                          "zones/<id>.json and (usually) connections.json");
        return rep.result();
    }
    const auto loaded = _load(rep, tpath, "template.json");
    if (!loaded || !loaded->is_object()) {
        if (rep.errors().empty()) rep.error("template.json", "must be a JSON object {\u2026}");
        return rep.result();
    }
    const Json& td = *loaded;
    const std::vector<Json> players = _check_template(rep, td);

    for (const auto& name : _skipped_zone_files(joined(folder, "zones")))
        rep.warn("zones/" + name, "skipped \u2014 a scrambled zone file must end in \".enc\" in lower case");
    const auto zone_files = _zone_files(joined(folder, "zones"));
    if (zone_files.empty()) rep.error("zones/", "no zones/<id>.json \u2014 a template needs at least one zone");
    const int map_size = _bounds_map_size(td);
    std::vector<Json> zone_ids;
    std::vector<ZoneEntry> zone_types;
    std::vector<ZoneFile> zone_objects;
    for (const auto& fp : zone_files) {
        // The file's own name: a back slash is part of a name here, not a separator.
        const std::string where = "zones/" + std::filesystem::path(fp).filename().string();
        const auto zd = _load(rep, fp, where);
        if (!zd || !zd->is_object()) {
            if (rep.errors().empty()) rep.error(where, "must be a JSON object {\u2026}");
            continue;
        }
        _check_zone(rep, where, *zd, players, map_size);
        zone_objects.push_back({where, *zd});
        const Json& id = value_or_null(*zd, "id");
        if (is_whole(id)) {
            if (one_of(id, zone_ids)) rep.error(where, "id=" + display(id) + " is already used by another zone file");
            zone_ids.push_back(id);
        }
        const Json* placement = member(*zd, "placement");
        zone_types.push_back({id, value_or_null(*zd, "type"), value_or_null(*zd, "owner"),
                              placement ? *placement : Json("arbitrary")});
    }
    check_player_zones(rep, td, players, zone_types);
    _check_levels(rep, td, zone_types);

    std::vector<Json> conns;
    const std::string cpath = joined(folder, "connections.json");
    if (rmg_data::exists(cpath)) {
        if (const auto c = _load(rep, cpath, "connections.json")) {
            if (c->is_array()) {
                conns.assign(c->begin(), c->end());
            } else {
                rep.error("connections.json", "must be a JSON list [ \u2026 ]");
            }
        }
    }
    check_zone_references(rep, conns, zone_ids);
    const Json* region_mode = member(td, "region_mode");
    _check_connections(rep, conns, zone_ids, region_mode ? *region_mode : Json("voronoi"));
    std::vector<Json> objects;
    std::copy_if(conns.begin(), conns.end(), std::back_inserter(objects), [](const Json& c) { return c.is_object(); });
    _check_graph(rep, objects, zone_ids);
    _check_capacity(rep, td, zone_objects, conns, map_size);
    return rep.result();
}

}  // namespace brimsolt::authoring::lint
