// The walk over one template folder, in its fixed order.
#include <algorithm>
#include <filesystem>

#include "authoring/field_groups.hpp"
#include "authoring/lint/checks.hpp"
#include "authoring/lint/lint.hpp"
#include "authoring/loader.hpp"
#include "authoring/schema.hpp"
#include "core/text.hpp"
#include "data/rmg_data.hpp"
#include "domain/limits.hpp"
#include "domain/rules.hpp"
#include "domain/template.hpp"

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

// The loader's message less the record it names (`head` and ": "): the lint's line names the
// file instead.
std::string without_record(const std::string& message, const std::string& head) {
    const std::string lead = head + ": ";
    return message.starts_with(lead) ? message.substr(lead.size()) : message;
}

// Runs `build`, one of the loader's record readers, on a file the lint found nothing wrong
// with: what the loader would refuse is refused here first, in the loader's own words.
template <class Build>
void read_as_loader(Report_& rep, const std::string& where, const std::string& head, Build&& build) {
    try {
        build();
    } catch (const core::ValueError& e) {
        rep.error(where, without_record(e.what(), head));
    }
}

// A loader message "<flat field>: ..." about a setting the file gives in its block, in the
// block's terms: "grail.enabled=\"yes\": expected true or false, got \"yes\"".
std::string in_block_terms(const Json& td, const std::string& message) {
    const auto cut = message.find(": ");
    if (cut == std::string::npos) return message;
    const std::string flat = message.substr(0, cut);
    const Json* given = member(td, flat);
    if (given && !given->is_object()) return message;  // given flat (a block of the same name is an object)
    for (const auto& group : field_groups::FIELD_GROUPS) {
        const Json* block = member(td, group.block);
        if (!block || !block->is_object()) continue;
        for (const auto& row : group.rows) {
            if (row.field != flat) continue;
            if (const Json* v = member(*block, row.key))
                return std::string(group.block) + "." + std::string(row.key) + "=" + quoted(*v) + ": " +
                       message.substr(cut + 2);
        }
    }
    return message;
}

// The lines of a refusal of the whole load: one for each error it lists, the machine path of
// the folder left out.
void report_load_failure(Report_& rep, const std::string& folder, const std::string& message) {
    std::string text = message;
    if (!folder.empty())
        for (const std::string& path : {folder + "/", folder})
            for (auto at = text.find(path); at != std::string::npos; at = text.find(path, at))
                text.erase(at, path.size());
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = core::strip(text.substr(start, end - start));
        if (!line.empty() && !line.ends_with(" is invalid:")) lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty()) lines.push_back(text);
    for (const std::string& line : lines) {
        const auto cut = line.find(": ");
        if (cut == std::string::npos) {
            rep.error("template folder", line);
        } else {
            rep.error(line.substr(0, cut), line.substr(cut + 2));
        }
    }
}

// Whether a zone file's id is `id`.
bool zone_id_is(const Json& zd, const domain::ZoneId& id) {
    try {
        return domain::ZoneId::from_json(value_or_null(zd, "id")) == id;
    } catch (const core::ValueError&) {
        return false;
    }
}

}  // namespace

LintResult lint_folder(const std::string& folder) {
    Report_ rep;
    const std::string tpath = joined(folder, "template.json");
    if (!data::rmg_data::exists(tpath)) {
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
    const std::size_t before_template = rep.errors().size();
    const std::vector<Json> players = _check_template(rep, td);
    if (rep.errors().size() == before_template) {
        try {
            loader::build_template(td, {}, {});
        } catch (const core::ValueError& e) {
            rep.error("template.json", in_block_terms(td, without_record(e.what(), "template.json")));
        }
    }

    for (const auto& name : _skipped_zone_files(joined(folder, "zones")))
        rep.warn("zones/" + name, "skipped \u2014 a scrambled zone file must end in \".enc\" in lower case");
    const auto zone_files = _zone_files(joined(folder, "zones"));
    if (zone_files.empty()) rep.error("zones/", "no zones/<id>.json \u2014 a template needs at least one zone");
    const int map_size = _bounds_map_size(td);
    std::vector<Json> zone_ids;
    std::vector<ZoneEntry> zone_types;
    std::vector<ZoneFile> zone_objects;
    // A zone file that cannot be read is reported once: the checks of the folder as a whole
    // would judge the zones without it and report what it holds as missing.
    bool zones_read = true;
    for (const auto& fp : zone_files) {
        // The file's own name: a back slash is part of a name here, not a separator.
        const std::string where = "zones/" + std::filesystem::path(fp).filename().string();
        auto zd = _load(rep, fp, where);
        if (!zd || !zd->is_object()) {
            if (zd) rep.error(where, "must be a JSON object {\u2026}");
            zones_read = false;
            continue;
        }
        // The loader names a zone file without an id after the file: 3.json is zone 3.
        if (value_or_null(*zd, "id").is_null()) {
            const Json stem_id = schema::default_zone_id(fp);
            if (stem_id.is_number()) (*zd)["id"] = stem_id;
        }
        const std::size_t before = rep.errors().size();
        _check_zone(rep, where, *zd, players, map_size);
        if (rep.errors().size() == before)
            read_as_loader(rep, where, loader::zone_where(*zd), [&] { loader::build_zone(*zd); });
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
    if (zones_read) {
        check_player_zones(rep, td, players, zone_types);
        _check_levels(rep, td, zone_types);
    }

    std::vector<Json> conns;
    bool links_read = true;
    const std::string cpath = joined(folder, "connections.json");
    if (data::rmg_data::exists(cpath)) {
        if (const auto c = _load(rep, cpath, "connections.json")) {
            if (c->is_array()) {
                conns.assign(c->begin(), c->end());
            } else {
                rep.error("connections.json", "must be a JSON list [ \u2026 ]");
                links_read = false;
            }
        } else {
            links_read = false;
        }
    }
    if (zones_read) check_zone_references(rep, conns, zone_ids);
    const Json* region_mode = member(td, "region_mode");
    const std::size_t before_links = rep.errors().size();
    _check_connections(rep, conns, zone_ids, region_mode ? *region_mode : Json("voronoi"));
    if (rep.errors().size() == before_links)
        for (std::size_t i = 0; i < conns.size(); ++i)
            read_as_loader(rep, "connections.json #" + std::to_string(i), loader::connection_where(conns[i]),
                           [&] { loader::build_connection(conns[i]); });
    if (zones_read && links_read) _check_graph(rep, conns, zone_ids);
    if (zones_read) _check_capacity(rep, td, zone_objects, conns, map_size);
    // The loader itself has the last word: a folder the lint passes is one it loads.
    if (rep.errors().empty()) {
        try {
            const domain::template_::Template t = loader::load(folder);
            // What no numbers mend: the same judge as generation's, on the zone's own file.
            for (const auto& fault : domain::limits::shape_faults(t)) {
                std::string where = "template.json";
                for (const ZoneFile& z : zone_objects)
                    if (fault.zone && zone_id_is(z.zd, *fault.zone)) where = z.where;
                rep.error(where, fault.message);
            }
        } catch (const std::bad_alloc&) {
            rep.error("template folder", "not enough memory to load it");
        } catch (const std::exception& e) {
            report_load_failure(rep, folder, e.what());
        }
    }
    return rep.result();
}

}  // namespace brimsolt::authoring::lint
