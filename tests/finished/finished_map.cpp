#include "finished/finished_map.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "core/console.hpp"
#include "data/catalog.hpp"
#include "driver/map_generator.hpp"
#include "driver/two_level.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/object_scanner.hpp"
#include "mapfile/template_lib.hpp"
#include "stages/grail/grail_config.hpp"
#include "templates/registry.hpp"

namespace brimsolt::finished {

namespace {

using domain::connection::Connection;
using domain::rules::ConnectionType;
using domain::rules::ZoneType;
using grid::map_geometry::MapGeometry;
using mapfile::h4c_map::H4CMap;
using Json = core::Json;
using Template = domain::template_::Template;

const std::array<Cell, 8> RING{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

// The catalogue records by (type, name) and by (type, subtype), the first record winning.
struct Catalogue {
    std::map<std::pair<std::string, std::string>, const Json*> by_name, by_subtype;

    Catalogue() {
        for (const Json& rec : data::catalog::store().document().at("objects")) {
            const std::string type = rec.value("type", "");
            const std::string subtype = rec.contains("subtype") && rec["subtype"].is_string() ? rec["subtype"].get<std::string>() : "";
            by_name.try_emplace({type, rec.value("name", "")}, &rec);
            by_subtype.try_emplace({type, subtype}, &rec);
        }
    }
    const Json* find(const std::string& type, const std::string& subtype, const std::string& name) const {
        if (auto it = by_name.find({type, name}); it != by_name.end()) return it->second;
        if (auto it = by_subtype.find({type, subtype}); it != by_subtype.end()) return it->second;
        return nullptr;
    }
};

std::vector<Cell> offsets(const Json& rec, const char* key, Cell at) {
    std::vector<Cell> out;
    const auto it = rec.find(key);
    if (it == rec.end() || !it->is_array()) return out;
    for (const Json& p : *it) out.push_back(Cell{at.r + p.at(0).get<int>(), at.c + p.at(1).get<int>()});
    return out;
}

bool contains(const std::vector<Cell>& v, Cell c) { return std::find(v.begin(), v.end(), c) != v.end(); }

std::string at_text(Cell c, int level) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.c) + (level ? ", L1)" : ")");
}

std::string label(const Thing& t) {
    return t.type + (t.subtype.empty() ? "" : "/" + t.subtype) + " at " + at_text(t.anchor, t.level);
}

bool is_target(const Thing& t) { return t.kind == "visitable" || t.kind == "pickup"; }

// The resource a mine serves, as the template names it.
std::string mine_resource(const std::string& subtype) {
    static const std::map<std::string, std::string> of = {
        {"ore_pit", "ore_mine"},          {"ore_mine", "ore_mine"},         {"sawmill", "wood_mine"},
        {"wood_mine", "wood_mine"},       {"lumber_mill", "wood_mine"},     {"mercury_lab", "alchemists_lab"},
        {"alchemists_lab", "alchemists_lab"}};
    const auto it = of.find(subtype);
    return it == of.end() ? subtype : it->second;
}

// A link that the zone links seat a guard on: a guarded or standard link of positive value.
bool guarded(const Connection& c) {
    return (c.type == ConnectionType::GUARDED || c.type == ConnectionType::STANDARD) && c.guard_value.value_or(0) > 0;
}

// What a cell is to a hero: closed, land he walks on, or water he sails.
enum Ground : char { CLOSED = 0, LAND = 1, WATER = 2 };

// Where heroes can go on one map: walkable land, sailable water, the water basins, and the
// ways between places that no walk covers (gates between the levels, monoliths, teleporters).
// In peace the cells of the guards and every cell beside one are closed: a hero who walks
// there meets the guard.
//
// The step rule is the walker's on land and on water alike: a diagonal step needs one of the
// two cells that flank it open to the same kind of travel (a boat does not slip between two
// land cells, nor a walker between two closed ones), and boarding or landing diagonally needs
// one flank open to either.
class World {
public:
    World(const H4CMap& map, const std::vector<Thing>& things, bool peace) : geo_(*map.geo), things_(things) {
        ground_.assign(static_cast<std::size_t>(geo_.total_tiles), CLOSED);
        for (int l = 0; l < geo_.num_levels; ++l)
            for (const auto& tile : geo_.iter_cells(l))
                ground_[static_cast<std::size_t>(tile.index)] =
                    map.tiles[static_cast<std::size_t>(tile.index)].base_terrain == 0 ? WATER : LAND;
        for (const Thing& t : things) {
            for (const Cell& c : t.body) close(t.level, c);
            if (peace && t.type == "army") {
                close(t.level, t.anchor);
                for (const Cell& d : RING) close(t.level, t.anchor + d);
            }
        }
        // Basins: the parts of the sailable water a boat crosses by the step rule.
        basin_of_.assign(ground_.size(), -1);
        for (int l = 0; l < geo_.num_levels; ++l)
            for (const auto& tile : geo_.iter_cells(l)) {
                const auto i = static_cast<std::size_t>(tile.index);
                if (ground_[i] != WATER || basin_of_[i] >= 0) continue;
                const int id = static_cast<int>(basins_.size());
                basins_.push_back({l, {}, {}, {}});
                std::vector<Cell> queue{Cell{tile.row, tile.col}};
                basin_of_[i] = id;
                for (std::size_t h = 0; h < queue.size(); ++h) {
                    basins_.back().cells.push_back(queue[h]);
                    for (const Cell& d : RING) {
                        const Cell n = queue[h] + d;
                        const auto j = index(l, n);
                        if (!j || ground_[*j] != WATER || basin_of_[*j] >= 0 || !step_ok(l, queue[h], d)) continue;
                        basin_of_[*j] = id;
                        queue.push_back(n);
                    }
                }
            }
        for (std::size_t i = 0; i < things.size(); ++i) {
            const Thing& t = things[i];
            if (t.type == "boat")
                if (const auto b = basin_at(t.level, t.anchor)) basins_[*b].boats.push_back(i);
            if (t.type == "shipyard") {
                std::set<std::size_t> served;
                for (const Cell& c : t.body)
                    for (const Cell& d : RING)
                        if (const auto b = basin_at(t.level, c + d)) served.insert(*b);
                for (const std::size_t b : served) basins_[b].shipyards.push_back(i);
            }
        }
    }

    const MapGeometry& geo() const { return geo_; }
    std::optional<std::size_t> index(int level, Cell c) const {
        const auto i = geo_.tile_index(c.r, c.c, level);
        return i ? std::optional<std::size_t>(static_cast<std::size_t>(*i)) : std::nullopt;
    }
    Ground ground(int level, Cell c) const {
        const auto i = index(level, c);
        return i ? static_cast<Ground>(ground_[*i]) : CLOSED;
    }
    bool walkable(int level, Cell c) const { return ground(level, c) == LAND; }
    std::optional<std::size_t> basin_at(int level, Cell c) const {
        const auto i = index(level, c);
        if (!i || basin_of_[*i] < 0) return std::nullopt;
        return static_cast<std::size_t>(basin_of_[*i]);
    }

    // Whether the step from `from` by `d` obeys the step rule (the cell stepped to is open).
    bool step_ok(int level, Cell from, Cell d) const {
        const Ground a = ground(level, from), b = ground(level, from + d);
        if (a == CLOSED || b == CLOSED) return false;
        if (d.r == 0 || d.c == 0) return true;
        const Ground f1 = ground(level, Cell{from.r + d.r, from.c}), f2 = ground(level, Cell{from.r, from.c + d.c});
        if (a == b) return f1 == a || f2 == a;
        return f1 != CLOSED || f2 != CLOSED;
    }

    struct Basin {
        int level;
        std::vector<Cell> cells;
        std::vector<std::size_t> boats, shipyards;  // indices into the things
    };
    const std::vector<Basin>& basins() const { return basins_; }

    struct Reach {
        std::vector<char> at;  // by tile index: reached
        bool has(const World& w, int level, Cell c) const {
            const auto i = w.index(level, c);
            return i && at[*i];
        }
    };

    // Everything a hero reaches from `seeds` (cells of one level), on foot, through the ways
    // between places when `links` is set, and by boat too when `boats` is set.
    Reach reach(int level, const std::vector<Cell>& seeds, bool boats, bool links = true) const {
        Reach r{std::vector<char>(ground_.size(), 0)};
        std::vector<std::pair<int, Cell>> pending;
        for (const Cell& s : seeds) pending.emplace_back(level, s);
        std::vector<bool> basin_used(basins_.size(), false);
        std::vector<bool> link_used(things_.size(), false);
        for (bool grew = true; grew;) {
            grew = false;
            // On foot from every pending land cell.
            std::vector<std::pair<int, Cell>> queue;
            for (const auto& [l, s] : pending) {
                const auto i = index(l, s);
                if (!i || ground_[*i] != LAND || r.at[*i]) continue;
                r.at[*i] = 1;
                queue.emplace_back(l, s);
            }
            pending.clear();
            grew = grew || !queue.empty();
            for (std::size_t h = 0; h < queue.size(); ++h) {
                const auto [l, cur] = queue[h];
                for (const Cell& d : RING) {
                    const auto j = index(l, cur + d);
                    if (!j || ground_[*j] != LAND || r.at[*j] || !step_ok(l, cur, d)) continue;
                    r.at[*j] = 1;
                    queue.emplace_back(l, cur + d);
                }
            }
            // The ways between places: each entrance whose visit cell is reached opens its exits.
            for (std::size_t i = 0; i < things_.size(); ++i) {
                const Thing& t = things_[i];
                if (!links || link_used[i] || !is_entrance(t)) continue;
                if (std::none_of(t.visits.begin(), t.visits.end(), [&](Cell v) { return r.has(*this, t.level, v); })) continue;
                link_used[i] = true;
                for (const Thing& e : things_) {
                    if (&e == &t || !is_exit_of(t, e)) continue;
                    for (const Cell& v : e.visits) pending.emplace_back(e.level, v);
                }
                grew = true;
            }
            if (!boats) continue;
            // A basin is sailed from a boat or a shipyard at hand; the hero lands on its shores.
            for (std::size_t b = 0; b < basins_.size(); ++b) {
                if (basin_used[b] || !boat_at_hand(basins_[b], r)) continue;
                basin_used[b] = true;
                grew = true;
                const int l = basins_[b].level;
                for (const Cell& w : basins_[b].cells) {
                    r.at[*index(l, w)] = 1;
                    for (const Cell& d : RING)
                        if (ground(l, w + d) == LAND && step_ok(l, w, d)) pending.emplace_back(l, w + d);
                }
            }
        }
        return r;
    }

    // Whether a hero who reached `r` can take a boat on the basin: a boat he can board from
    // reached land, or a shipyard whose door he reached.
    bool boat_at_hand(const Basin& b, const Reach& r) const {
        for (const std::size_t i : b.boats)
            for (const Cell& d : RING) {
                const Cell from = things_[i].anchor + d;
                if (r.has(*this, b.level, from) && ground(b.level, from) == LAND &&
                    step_ok(b.level, from, Cell{-d.r, -d.c}))
                    return true;
            }
        for (const std::size_t i : b.shipyards)
            for (const Cell& v : things_[i].visits)
                if (r.has(*this, b.level, v)) return true;
        return false;
    }

    // Whether a target is reached: one of its visit cells, or for a boat a cell from which
    // the hero boards it.
    bool reached(const Reach& r, const Thing& t) const {
        if (std::any_of(t.visits.begin(), t.visits.end(), [&](Cell v) { return r.has(*this, t.level, v); })) return true;
        if (t.type != "boat") return false;
        return std::any_of(RING.begin(), RING.end(), [&](Cell d) {
            const Cell from = t.anchor + d;
            return r.has(*this, t.level, from) && ground(t.level, from) == LAND && step_ok(t.level, from, Cell{-d.r, -d.c});
        });
    }

    static bool is_entrance(const Thing& t) {
        return t.type == "subterranean_gate" || t.type == "gateway" || t.type == "teleporter_entrance";
    }
    // Whether `e` is where the way in through `t` comes out.
    static bool is_exit_of(const Thing& t, const Thing& e) {
        if (t.type == "subterranean_gate")
            return e.type == "subterranean_gate" && e.anchor == t.anchor && e.level != t.level;
        if (t.type == "gateway") return e.type == "gateway" && e.subtype == t.subtype;
        return e.type == "teleporter_exit" && e.subtype == t.subtype;
    }

private:
    void close(int level, Cell c) {
        if (const auto i = index(level, c)) ground_[*i] = CLOSED;
    }

    const MapGeometry& geo_;
    const std::vector<Thing>& things_;
    std::vector<char> ground_;  // by tile index
    std::vector<int> basin_of_;
    std::vector<Basin> basins_;
};

// The zones of the map and the links between them, as the template lays them out on the
// levels: a mirror's underground holds a copy of every zone (named with a "'": the copy of
// zone 2 is "2'"), given to player 1 where the surface zone is player 0's, joined to its
// surface by the gates in the centre.
class Plan {
public:
    struct Zone {
        bool water = false;
        std::optional<int> owner;
        int level = 0;
        const domain::zone::Zone* record = nullptr;
    };
    struct Link {
        std::string a, b;
        ConnectionType type = ConnectionType::GUARDED;
        bool guarded = false;  // the zone links seat a guard on it
        bool road = true;
    };

    explicit Plan(const Template& t) {
        const bool mirror = generator::is_mirror(t);
        for (const auto& [id, z] : t.zones) {
            const int level = t.has_underground && !mirror && z.placement == "underground" ? 1 : 0;
            zones_[id.str()] = {z.type == ZoneType::WATER, z.owner, level, &z};
            if (mirror) zones_[id.str() + "'"] = {z.type == ZoneType::WATER, z.owner == 0 ? std::optional<int>(1) : z.owner, 1, &z};
        }
        for (const Connection& c : t.connections) {
            links_.push_back({c.zone_a.str(), c.zone_b.str(), c.type, guarded(c), c.road});
            if (mirror) links_.push_back({c.zone_a.str() + "'", c.zone_b.str() + "'", c.type, guarded(c), c.road});
        }
        if (mirror)
            for (const auto& [id, z] : t.zones)
                if (z.type == ZoneType::TREASURE) {
                    links_.push_back({id.str(), id.str() + "'", ConnectionType::GUARDED, t.mirror_guard_on_portal, false});
                    break;
                }
    }

    const std::map<std::string, Zone>& zones() const { return zones_; }
    const std::vector<Link>& links() const { return links_; }
    bool is_water(const std::string& zone) const {
        const auto it = zones_.find(zone);
        return it != zones_.end() && it->second.water;
    }
    int level_of(const std::string& zone) const {
        const auto it = zones_.find(zone);
        return it == zones_.end() ? 0 : it->second.level;
    }
    std::set<std::string> owned_by(int player) const {
        std::set<std::string> out;
        for (const auto& [id, z] : zones_)
            if (z.owner == player) out.insert(id);
        return out;
    }
    // The zones reached from `start` over the links `use` accepts (never a fictive one);
    // `through_water` lets the walk go on from a water zone it enters.
    template <class Use>
    std::set<std::string> closure(const std::set<std::string>& start, Use&& use, bool through_water) const {
        std::set<std::string> seen = start;
        std::deque<std::string> queue(start.begin(), start.end());
        while (!queue.empty()) {
            const std::string z = queue.front();
            queue.pop_front();
            if (!through_water && is_water(z) && !start.count(z)) continue;
            for (const Link& l : links_) {
                if (l.type == ConnectionType::FICTIVE || !use(l)) continue;
                const std::string other = l.a == z ? l.b : l.b == z ? l.a : "";
                if (other.empty() || !seen.insert(other).second) continue;
                queue.push_back(other);
            }
        }
        return seen;
    }
    // The land zones the template joins to `start` without crossing a water zone.
    std::set<std::string> by_land(const std::set<std::string>& start) const {
        std::set<std::string> out = closure(start, [](const Link&) { return true; }, false);
        std::erase_if(out, [&](const std::string& z) { return is_water(z); });
        return out;
    }
    // The zones a hero reaches from `start` without passing a link's guard; `on_foot` stops
    // the walk at the water zones it enters, which he crosses by boat.
    std::set<std::string> unguarded(const std::set<std::string>& start, bool on_foot = false) const {
        return closure(start, [](const Link& l) { return !l.guarded; }, !on_foot);
    }

private:
    std::map<std::string, Zone> zones_;
    std::vector<Link> links_;
};

// The zone of a thing: where its first visit cell lies, else its anchor, else a body cell.
std::optional<std::string> zone_of(const Thing& th, const Zones& zones) {
    for (const Cell& v : th.visits)
        if (auto z = zones.at(th.level, v)) return z;
    if (auto z = zones.at(th.level, th.anchor)) return z;
    for (const Cell& c : th.body)
        if (auto z = zones.at(th.level, c)) return z;
    return std::nullopt;
}

std::string zone_text(const std::string& z) { return "zone " + z; }

// Whether two player zones have the same figures: every field but those that tell them apart
// on the map (id, slot, owner, box).
bool same_figures(domain::zone::Zone a, const domain::zone::Zone& b) {
    a.id = b.id;
    a.slot = b.slot;
    a.owner = b.owner;
    a.box = b.box;
    return domain::fields::equal(a, b);
}

std::vector<HomeShare> shares_of(const World& world, const std::vector<Thing>& things, const Template& t,
                                 const Zones& zones) {
    std::vector<HomeShare> out;
    if (t.kind == domain::rules::TemplateKind::MIRROR) return out;
    const domain::zone::Zone* first = nullptr;
    std::map<std::string, std::size_t> slot;
    for (const auto& [id, z] : t.zones) {
        if (z.type != ZoneType::PLAYER) continue;
        if (first && (!same_figures(z, *first) || z.placement != first->placement)) return {};
        if (!first) first = &z;
        slot[id.str()] = out.size();
        out.push_back({id.str(), 0, 0});
    }
    // Two players only: with more, the layout gives the home zones places of their own (a
    // corner, a side) that the rule cannot hold alike.
    if (out.size() != 2) return {};
    const int level = t.has_underground && first->placement == "underground" ? 1 : 0;
    for (const auto& tile : world.geo().iter_cells(level)) {
        const Cell c{tile.row, tile.col};
        if (!world.walkable(level, c)) continue;
        const auto z = zones.at(level, c);
        if (!z) continue;
        if (const auto it = slot.find(*z); it != slot.end()) ++out[it->second].land;
    }
    for (const Thing& th : things) {
        if (!is_target(th) || th.type == "town" || th.type == "random_town" || th.level != level) continue;
        const auto z = zone_of(th, zones);
        if (!z) continue;
        if (const auto it = slot.find(*z); it != slot.end()) out[it->second].value += th.value;
    }
    return out;
}

// The smallest figure over the largest (1 when all are 0).
template <class Of>
double least_share(const std::vector<HomeShare>& shares, Of&& of) {
    double lo = 0, hi = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const auto x = static_cast<double>(of(shares[i]));
        lo = i == 0 ? x : std::min(lo, x);
        hi = i == 0 ? x : std::max(hi, x);
    }
    return hi == 0 ? 1.0 : lo / hi;
}

}  // namespace

std::vector<HomeShare> home_shares(const H4CMap& map, const Template& t, const Zones& zones) {
    if (!map.geo) return {};
    const std::vector<Thing> things = things_of(map);
    return shares_of(World(map, things, false), things, t, zones);
}

void Zones::add_level(std::vector<std::pair<Cell, std::string>> cells) {
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    of_level_.push_back(std::move(cells));
}

std::optional<std::string> Zones::at(int level, Cell c) const {
    if (level < 0 || static_cast<std::size_t>(level) >= of_level_.size()) return std::nullopt;
    const auto& cells = of_level_[static_cast<std::size_t>(level)];
    const auto it = std::lower_bound(cells.begin(), cells.end(), c, [](const auto& e, Cell x) { return e.first < x; });
    if (it == cells.end() || it->first != c) return std::nullopt;
    return it->second;
}

Generated generate(const std::string& template_name, std::int64_t seed) {
    Template tmpl = *templates::registry::get(template_name);
    Generated out;
    const auto zones_of = [](const grid::map_cells::RegionMap& regions) {
        std::vector<std::pair<Cell, std::string>> cells;
        cells.reserve(regions.size());
        for (const auto& [cell, value] : regions)
            if (value.is_zone()) cells.emplace_back(cell, value.zone_id().str());
        return cells;
    };
    core::ConsoleRedirect quiet(core::null_stream());
    if (generator::is_two_level(tmpl)) {
        generator::MapStateOptions options;
        options.seed = seed;
        options.native_town_soils = true;
        options.arena_settings = false;
        auto result = driver::two_level::generate_two_level(tmpl, options);
        out.map = std::move(result.map);
        out.zones.add_level(zones_of(result.surface_regions));
        out.zones.add_level(zones_of(result.under_regions));
        return out;
    }
    generator::MapStateOptions options;
    options.seed = seed;
    options.native_town_soils = true;
    options.arena_settings = false;
    driver::MapGenerator run(tmpl, std::move(options));
    run.generate();
    out.map = std::move(*run.state->map);
    out.zones.add_level(zones_of(run.state->region()));
    // A mirror's underground is its surface copied, each zone as its copy.
    if (tmpl.has_underground) {
        auto copies = zones_of(run.state->region());
        for (auto& [cell, zone] : copies) zone += "'";
        out.zones.add_level(std::move(copies));
    }
    return out;
}

std::vector<Thing> things_of(const H4CMap& map) {
    static const Catalogue catalogue;
    std::vector<Thing> out;
    const Cell shift = MapGeometry::WORK_SHIFT;
    for (std::size_t i = 0; i < map.objects.size(); ++i) {
        const auto& blob = map.objects[i];
        const auto [row, col, level, flag] = H4CMap::object_xy(blob);
        Thing t;
        t.index = i;
        t.level = static_cast<int>(level);
        const Cell pos{static_cast<int>(row), static_cast<int>(col)};
        t.anchor = pos + shift;
        if (flag == 1) {
            // Records without a base: the starting heroes (01 00 <owner> behind the flag) and
            // the armies of the guards.
            const bool hero = blob.size() > 15 && blob[13] == 1 && blob[14] == 0;
            t.type = hero ? "hero" : "army";
            t.kind = "guard";
            if (hero) {
                t.owner = static_cast<unsigned char>(blob[15]);
                // A starting hero's record holds the hero's own cell; every other record holds
                // the tile from which the catalogue's offsets (and the shift) start.
                t.anchor = pos;
            }
            out.push_back(std::move(t));
            continue;
        }
        const auto base = mapfile::object_scanner::parse_flag0_base(blob, 13);
        if (!base || base->names.size() < 2) {
            t.type = "?";
            t.kind = "decoration";
            out.push_back(std::move(t));
            continue;
        }
        t.name = base->name;
        t.type = base->names[0];
        t.subtype = base->names[1];
        const Json* rec = catalogue.find(t.type, t.subtype, t.name);
        if (rec) {
            t.kind = rec->value("kind", "decoration");
            if (const auto it = rec->find("value"); it != rec->end() && it->is_number_integer()) t.value = it->get<std::int64_t>();
            t.water = rec->contains("water") && (*rec)["water"].is_boolean() && (*rec)["water"].get<bool>();
            t.visits = offsets(*rec, "visit_offsets", pos);
            for (const Cell& c : offsets(*rec, "footprint_offsets", pos))
                if (!contains(t.visits, c)) t.body.push_back(c);
        } else {
            t.kind = "decoration";
        }
        if (t.type == "town" || t.type == "random_town") {
            const auto owner = mapfile::template_lib::get_town_owner(blob);
            if (owner && *owner < 6) t.owner = *owner;
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<std::string> Verdict::failed_checks() const {
    static const std::vector<std::string> order = {"players", "towns", "links", "peace", "roads", "objects",
                                                   "ground", "covered", "gates", "mines", "boats", "grail"};
    std::vector<std::string> out;
    for (const std::string& check : order)
        if (std::any_of(problems.begin(), problems.end(), [&](const Problem& p) { return p.check == check; }))
            out.push_back(check);
    return out;
}

std::string Verdict::describe(std::size_t most) const {
    std::ostringstream out;
    std::map<std::string, std::size_t> shown;
    for (const Problem& p : problems) {
        const std::size_t n = shown[p.check]++;
        if (n < most) out << "  " << p.check << ": " << p.text << "\n";
        if (n == most) out << "  " << p.check << ": ...\n";
    }
    return out.str();
}

std::string picture(const H4CMap& map, const Zones& zones) {
    if (!map.geo) return {};
    const MapGeometry& geo = *map.geo;
    const std::vector<Thing> things = things_of(map);
    std::ostringstream out;
    out << "ground: . land  ~ water  = road  # body of an object  o visit cell  G guard  H hero  T town body  "
           "B boat  S shipyard  ^ gate or gateway; zones: their ids' last character, blank the barrier\n";
    for (int l = 0; l < geo.num_levels; ++l) {
        std::map<Cell, char> mark;
        for (const Thing& t : things) {
            if (t.level != l) continue;
            const char body = t.type == "town" || t.type == "random_town" ? 'T' : t.type == "shipyard" ? 'S'
                            : World::is_entrance(t) || t.type == "teleporter_exit" ? '^' : '#';
            for (const Cell& c : t.body) mark[c] = body;
            if (is_target(t))
                for (const Cell& c : t.visits) mark.try_emplace(c, 'o');
            if (t.type == "army") mark[t.anchor] = 'G';
            if (t.type == "hero") mark[t.anchor] = 'H';
            if (t.type == "boat") mark[t.anchor] = 'B';
        }
        for (int pass = 0; pass < 2; ++pass) {
            out << "level " << l << (pass ? " zones" : " ground") << "\n     ";
            for (int c = 0; c <= geo.map_size + 1; ++c) out << (c % 10 == 0 ? char('0' + (c / 10) % 10) : ' ');
            out << "\n";
            for (int r = 0; r <= geo.map_size + 1; ++r) {
                out << std::string(4 - std::min<std::size_t>(4, std::to_string(r).size()), ' ') << r << " ";
                for (int c = 0; c <= geo.map_size + 1; ++c) {
                    const auto i = geo.tile_index(r, c, l);
                    if (!i) {
                        out << ' ';
                        continue;
                    }
                    if (pass) {
                        const auto z = zones.at(l, Cell{r, c});
                        out << (z && !z->empty() ? z->back() : ' ');
                        continue;
                    }
                    const auto it = mark.find(Cell{r, c});
                    const auto& tile = map.tiles[static_cast<std::size_t>(*i)];
                    out << (it != mark.end() ? it->second : tile.base_terrain == 0 ? '~'
                                                      : tile.road_kind != 0 || tile.has_road != 0 ? '='
                                                                                                  : '.');
                }
                out << "\n";
            }
        }
    }
    return out.str();
}

Verdict judge(const H4CMap& map, const Template& t, const Zones& zones) {
    Verdict v;
    const auto add = [&](const char* check, std::string text) { v.problems.push_back({check, std::move(text)}); };
    if (!map.geo) {
        add("players", "the map has no geometry");
        return v;
    }
    const std::vector<Thing> things = things_of(map);
    const World world(map, things, false);
    const World peace(map, things, true);
    const Plan graph(t);

    // Players: a main town (the first town a player owns) and a starting hero each.
    std::map<int, const Thing*> main_town;
    std::set<int> heroes;
    for (const Thing& th : things) {
        if (!th.owner) continue;
        if (th.type == "hero") heroes.insert(*th.owner);
        else main_town.try_emplace(*th.owner, &th);
    }
    for (const int p : t.players) {
        if (!main_town.count(p)) add("players", "player " + std::to_string(p) + " has no town");
        if (!heroes.count(p)) add("players", "player " + std::to_string(p) + " has no starting hero");
    }

    std::map<int, World::Reach> on_foot, with_boats;
    std::map<int, std::set<std::string>> land_zones;  // per player: the zones joined to his by land
    for (const auto& [p, town] : main_town) {
        on_foot.emplace(p, world.reach(town->level, town->visits, false));
        with_boats.emplace(p, world.reach(town->level, town->visits, true));
        land_zones.emplace(p, graph.by_land(graph.owned_by(p)));
    }

    // Towns: every main town reaches every other, on foot where the template joins the two
    // players over land.
    for (const auto& [p, town] : main_town) {
        for (const auto& [q, other] : main_town) {
            if (p == q) continue;
            const auto home = graph.owned_by(q);
            const bool land = std::any_of(home.begin(), home.end(), [&, p = p](const std::string& z) { return land_zones.at(p).count(z); });
            const World::Reach& r = land ? on_foot.at(p) : with_boats.at(p);
            if (!world.reached(r, *other))
                add("towns", "player " + std::to_string(p) + " cannot reach the main town of player " +
                                 std::to_string(q) + (land ? " on foot" : "") + " (" + label(*other) + ")");
        }
    }

    // Links: every link of the template is built: a crossing between its two zones on their
    // level, a gateway pair between them, or a pair of gates between the levels.
    std::set<std::pair<std::string, std::string>> by_road;  // links built as a crossing with a road
    {
        // The gateway pairs and gate pairs, by the zones of their two ends.
        std::set<std::pair<std::string, std::string>> pairs;
        for (const Thing& a : things)
            for (const Thing& b : things) {
                if (&a == &b || !World::is_entrance(a) || !World::is_exit_of(a, b)) continue;
                const auto za = zone_of(a, zones), zb = zone_of(b, zones);
                if (za && zb) pairs.insert({*za, *zb});
            }
        for (const Plan::Link& c : graph.links()) {
            if (c.type == ConnectionType::FICTIVE) continue;
            const std::string& a = c.a;
            const std::string& b = c.b;
            const std::string name = "the link " + a + "-" + b;
            if (pairs.count({a, b}) || pairs.count({b, a})) continue;
            const int la = graph.level_of(a), lb = graph.level_of(b);
            if (c.type == ConnectionType::PORTAL) {
                add("links", name + " (portal) has no pair of gateways between its zones");
                continue;
            }
            if (la != lb) {
                add("links", name + " has no way between the levels");
                continue;
            }
            // A walk from zone a's open cells over its own cells and the barrier, to b's.
            std::vector<char> seen(static_cast<std::size_t>(map.geo->total_tiles), 0);
            std::vector<Cell> queue;
            for (const auto& tile : map.geo->iter_cells(la)) {
                const Cell cell{tile.row, tile.col};
                if (world.ground(la, cell) == CLOSED || zones.at(la, cell) != a) continue;
                seen[static_cast<std::size_t>(tile.index)] = 1;
                queue.push_back(cell);
            }
            bool crossed = false;
            for (std::size_t h = 0; h < queue.size() && !crossed; ++h)
                for (const Cell& d : RING) {
                    const Cell n = queue[h] + d;
                    const auto j = world.index(la, n);
                    if (!j || seen[*j] || !world.step_ok(la, queue[h], d)) continue;
                    const auto z = zones.at(la, n);
                    if (z == b) {
                        crossed = true;
                        break;
                    }
                    if (z && *z != a) continue;
                    seen[*j] = 1;
                    queue.push_back(n);
                }
            if (!crossed)
                add("links", name + " is not built: no way leads from zone " + a + " into zone " + b +
                                 (la ? " underground" : ""));
            else if (c.road)
                by_road.insert({a, b});
        }
    }

    // Peace: on foot, a player reaches only the zones that links without a guard join to his
    // own before he meets a guard: never a zone behind a guarded link or one the template does not join
    // to his, and never the town of a player whom the template puts behind guards or joins to
    // his without a guard only across a water zone (an island reached by boat).
    for (const auto& [p, town] : main_town) {
        const std::set<std::string> open = graph.unguarded(graph.owned_by(p));
        const std::set<std::string> overland = graph.unguarded(graph.owned_by(p), true);
        // On foot and through the ways between places: every zone has a shore on the sea, so
        // a boat lands anywhere by design.
        const World::Reach r = peace.reach(town->level, town->visits, false);
        struct Entered {
            int level;
            Cell first;     // the first cell entered
            int cells = 0;  // how many of the zone's cells are reached
        };
        std::map<std::string, Entered> entered;
        for (int l = 0; l < map.geo->num_levels; ++l)
            for (const auto& tile : map.geo->iter_cells(l)) {
                if (!r.at[static_cast<std::size_t>(tile.index)]) continue;
                const Cell cell{tile.row, tile.col};
                const auto z = zones.at(l, cell);
                if (z && !open.count(*z)) ++entered.try_emplace(*z, Entered{l, cell}).first->second.cells;
            }
        // A nook of a few empty cells beside a road is no way into the zone: the walk counts
        // when it takes something of the zone or more than a nook of its ground.
        constexpr int NOOK = 9;
        for (const auto& [z, at] : entered) {
            const bool takes = std::any_of(things.begin(), things.end(), [&, &z = z](const Thing& th) {
                const auto tz = zone_of(th, zones);
                return is_target(th) && tz && *tz == z && peace.reached(r, th);
            });
            if (!takes && at.cells <= NOOK) continue;
            add("peace", "player " + std::to_string(p) + " walks into zone " + z + " at " + at_text(at.first, at.level) +
                             " without meeting a guard, though no unguarded link joins it to his zones");
        }
        for (const auto& [q, other] : main_town) {
            if (q == p) continue;
            const auto home = graph.owned_by(q);
            const auto joined = [&](const std::set<std::string>& zs) {
                return std::any_of(home.begin(), home.end(), [&](const std::string& z) { return zs.count(z); });
            };
            if (!joined(overland) && peace.reached(r, *other))
                add("peace", "player " + std::to_string(p) + " walks to the main town of player " + std::to_string(q) +
                                 " (" + label(*other) + ") without meeting a guard" +
                                 (joined(open) ? ", though only a water zone joins them without one" : ""));
        }
    }

    // Roads: a road serves every town beside its door where a link brings its zone a road, and
    // the towns of the zones that links with roads join stand on one road network of their level.
    {
        const auto road_at = [&](int level, Cell c) {
            const auto i = map.geo->tile_index(c.r, c.c, level);
            if (!i) return false;
            const auto& tile = map.tiles[static_cast<std::size_t>(*i)];
            return tile.road_kind != 0 || tile.has_road != 0;
        };
        // The road cells near a town's door.
        const auto roads_near = [&](const Thing& town) {
            std::vector<Cell> out;
            for (const Cell& v : town.visits)
                for (int dr = -2; dr <= 2; ++dr)
                    for (int dc = -2; dc <= 2; ++dc)
                        if (road_at(town.level, v + Cell{dr, dc})) out.push_back(v + Cell{dr, dc});
            return out;
        };
        // A zone asks for roads when a link with its road on, one that roads cross, joins it.
        const auto road_asked = [&](const std::optional<std::string>& z) {
            return z && std::any_of(graph.links().begin(), graph.links().end(), [&](const Plan::Link& c) {
                       return c.road && c.type != ConnectionType::FICTIVE && c.type != ConnectionType::PORTAL &&
                              (c.a == *z || c.b == *z);
                   });
        };
        for (const auto& [p, town] : main_town)
            if (road_asked(zone_of(*town, zones)) && roads_near(*town).empty())
                add("roads", "no road serves the main town of player " + std::to_string(p) + " (" + label(*town) + ")");
        // Road networks: the 8-connected parts of the road cells of each level.
        std::vector<int> part(static_cast<std::size_t>(map.geo->total_tiles), -1);
        int parts = 0;
        for (int l = 0; l < map.geo->num_levels; ++l)
            for (const auto& tile : map.geo->iter_cells(l)) {
                const Cell start{tile.row, tile.col};
                if (part[static_cast<std::size_t>(tile.index)] >= 0 || !road_at(l, start)) continue;
                std::vector<Cell> queue{start};
                part[static_cast<std::size_t>(tile.index)] = parts;
                for (std::size_t h = 0; h < queue.size(); ++h)
                    for (const Cell& d : RING) {
                        const auto j = map.geo->tile_index(queue[h].r + d.r, queue[h].c + d.c, l);
                        if (!j || part[static_cast<std::size_t>(*j)] >= 0 || !road_at(l, queue[h] + d)) continue;
                        part[static_cast<std::size_t>(*j)] = parts;
                        queue.push_back(queue[h] + d);
                    }
                ++parts;
            }
        // Zones joined by built links with roads, grouped.
        std::map<std::string, std::string> group;
        const std::function<std::string(const std::string&)> root = [&](const std::string& z) {
            const auto it = group.find(z);
            return it == group.end() || it->second == z ? z : root(it->second);
        };
        for (const auto& [a, b] : by_road) {
            if (graph.is_water(a) || graph.is_water(b)) continue;
            const std::string ra = root(a), rb = root(b);
            if (ra != rb) group[std::max(ra, rb)] = std::min(ra, rb);
        }
        // The first town of each group sets the network its other towns must stand on.
        std::map<std::pair<int, std::string>, std::pair<const Thing*, std::set<int>>> first_town;
        for (const Thing& th : things) {
            if (th.type != "town" && th.type != "random_town") continue;
            const auto z = zone_of(th, zones);
            if (!z || graph.is_water(*z) || !road_asked(z)) continue;
            const auto near = roads_near(th);
            std::set<int> nets;
            for (const Cell& c : near) nets.insert(part[static_cast<std::size_t>(*map.geo->tile_index(c.r, c.c, th.level))]);
            if (nets.empty()) {
                add("roads", "no road serves the " + label(th) + " in zone " + *z);
                continue;
            }
            const auto key = std::pair{th.level, root(*z)};
            const auto it = first_town.find(key);
            if (it == first_town.end()) {
                first_town.emplace(key, std::pair{&th, nets});
                continue;
            }
            const std::set<int>& theirs = it->second.second;
            if (std::none_of(nets.begin(), nets.end(), [&](int n) { return theirs.count(n); }))
                add("roads", "the road of the " + label(th) + " in zone " + *z + " does not join the road of the " +
                                 label(*it->second.first) + ", though links with roads join their zones");
        }
    }

    // Objects: every visitable object is reached from every main town: on foot when it stands
    // on land in a zone the template joins to the player's by land, else on foot or by boat.
    std::size_t zoneless = 0;
    for (const Thing& th : things) {
        if (!is_target(th)) continue;
        ++v.targets;
        const auto z = zone_of(th, zones);
        if (!z) ++zoneless;
        for (const auto& [p, r] : with_boats) {
            // A shipyard stands on the coast, but its door is on land.
            const bool on_land = !th.water || th.type == "shipyard";
            const bool by_land = z && on_land && !graph.is_water(*z) && land_zones.at(p).count(*z);
            if (world.reached(by_land ? on_foot.at(p) : r, th)) continue;
            const bool by_boat = by_land && world.reached(r, th);
            add("objects", label(th) + (z ? " in " + zone_text(*z) : std::string()) + " is out of reach of player " +
                               std::to_string(p) + (by_boat ? " on foot (only a boat reaches it)" : ""));
        }
    }
    (void)zoneless;

    // Ground: no open ground of more than a nook lies walled off, where no player gets on
    // foot, by boat or through a gate. The parts of the unreached walkable land by the step
    // rule; a part of more than WALLED_OFF cells is named. The repair leaves pockets of fewer
    // than 12 cells alone by design (a notch in the fill), so the bound sits there and not at
    // the peace rule's nook.
    {
        constexpr std::size_t WALLED_OFF = 11;
        std::vector<char> seen(static_cast<std::size_t>(map.geo->total_tiles), 0);
        for (const auto& [p, r] : with_boats)
            for (std::size_t i = 0; i < seen.size(); ++i) seen[i] = seen[i] || r.at[i];
        for (int l = 0; l < map.geo->num_levels; ++l)
            for (const auto& tile : map.geo->iter_cells(l)) {
                const Cell start{tile.row, tile.col};
                if (seen[static_cast<std::size_t>(tile.index)] || !world.walkable(l, start)) continue;
                seen[static_cast<std::size_t>(tile.index)] = 1;
                std::vector<Cell> part{start};
                for (std::size_t h = 0; h < part.size(); ++h)
                    for (const Cell& d : RING) {
                        const auto j = world.index(l, part[h] + d);
                        if (!j || seen[*j] || !world.walkable(l, part[h] + d) || !world.step_ok(l, part[h], d)) continue;
                        seen[*j] = 1;
                        part.push_back(part[h] + d);
                    }
                if (part.size() <= WALLED_OFF) continue;
                std::map<std::string, std::size_t> by_zone;
                for (const Cell& c : part) ++by_zone[zones.at(l, c).value_or("")];
                std::string where;
                for (const auto& [z, n] : by_zone)
                    where += (where.empty() ? "" : ", ") + std::to_string(n) + (z.empty() ? " off the zones" : " in " + zone_text(z));
                add("ground", std::to_string(part.size()) + " open cells from " + at_text(*std::min_element(part.begin(), part.end()), l) +
                                  " (" + where + ") are walled off: no player reaches them on foot, by boat or through a gate");
            }
    }

    // Covered: no visit cell lies under another object's body, and no guard or hero stands
    // inside one.
    {
        std::vector<std::map<Cell, const Thing*>> owner_of(static_cast<std::size_t>(map.geo->num_levels));
        for (const Thing& th : things)
            for (const Cell& c : th.body) owner_of[static_cast<std::size_t>(th.level)].try_emplace(c, &th);
        for (const Thing& th : things) {
            if (!is_target(th)) continue;
            for (const Cell& c : th.visits) {
                const auto& m = owner_of[static_cast<std::size_t>(th.level)];
                const auto it = m.find(c);
                if (it != m.end() && it->second != &th)
                    add("covered", "the visit cell " + at_text(c, th.level) + " of " + label(th) + " lies under " +
                                       label(*it->second));
            }
        }
        for (const Thing& th : things) {
            if (th.type != "army" && th.type != "hero") continue;
            const auto& m = owner_of[static_cast<std::size_t>(th.level)];
            if (const auto it = m.find(th.anchor); it != m.end())
                add("covered", "the " + std::string(th.type == "army" ? "guard" : "hero") + " at " +
                                   at_text(th.anchor, th.level) + " stands inside " + label(*it->second));
        }
    }

    // Gates: each gate between the levels has its twin above or below it, and every end of a
    // way between places (gate or monolith) has a visit cell a hero can stand on and leads
    // somewhere on its own level: to a main town or to another such end, or, for a gateway,
    // to something to visit (a zone that only its gateway pair joins is a dead end a hero
    // leaves the way he came).
    for (const Thing& th : things) {
        if (th.type == "subterranean_gate") {
            const bool twin = std::any_of(things.begin(), things.end(), [&](const Thing& e) {
                return e.type == "subterranean_gate" && e.anchor == th.anchor && e.level != th.level;
            });
            if (!twin) add("gates", label(th) + " has no gate on the other level");
        }
        if (th.type != "subterranean_gate" && th.type != "gateway") continue;
        bool open = false;
        for (const Cell& c : th.visits) {
            if (world.walkable(th.level, c))
                open = true;
            else
                add("gates", label(th) + " has no open tile at " + at_text(c, th.level));
        }
        if (!open) continue;
        const World::Reach here = world.reach(th.level, th.visits, true, false);
        const bool leads = std::any_of(things.begin(), things.end(), [&](const Thing& e) {
            if (&e == &th || e.level != th.level) return false;
            const bool town = e.owner && e.type != "hero" && main_town.count(*e.owner) && main_town.at(*e.owner) == &e;
            const bool end = (e.type == "subterranean_gate" || e.type == "gateway") && e.anchor != th.anchor;
            const bool visit = th.type == "gateway" && is_target(e) && e.type != "gateway";
            return (town || end || visit) && world.reached(here, e);
        });
        if (!leads) add("gates", label(th) + " leads nowhere: no town and no other way out is reached from it");
    }

    // Mines: every zone holds the mines the template promises it, resource by resource.
    {
        std::map<std::pair<std::string, std::string>, int> found;  // (zone, resource)
        for (const Thing& th : things)
            if (th.type == "mine")
                if (const auto z = zone_of(th, zones)) ++found[{*z, mine_resource(th.subtype)}];
        for (const auto& [id, z] : graph.zones())
            for (const auto& [res, n] : z.record->mines) {
                const int got = found[{id, res}];
                if (got < n)
                    add("mines", zone_text(id) + " has " + std::to_string(got) + " " + res + " of the " +
                                     std::to_string(n) + " promised");
            }
    }

    // Boats: a shipyard's door is reached on foot from its zone's land, that is from most of
    // the zone's walkable cells (an island's shipyard too, which no player may walk to).
    for (const Thing& th : things) {
        if (th.type != "shipyard") continue;
        const auto z = zone_of(th, zones);
        if (!z || graph.is_water(*z)) continue;
        std::size_t land = 0, reached = 0;
        const World::Reach r = world.reach(th.level, th.visits, false, false);
        for (const auto& tile : map.geo->iter_cells(th.level)) {
            const Cell cell{tile.row, tile.col};
            if (!world.walkable(th.level, cell) || zones.at(th.level, cell) != z) continue;
            ++land;
            if (r.at[static_cast<std::size_t>(tile.index)]) ++reached;
        }
        if (2 * reached < land)
            add("boats", "the door of " + label(th) + " in " + zone_text(*z) + " is shut off from the zone's land: " +
                             "it reaches " + std::to_string(reached) + " of its " + std::to_string(land) +
                             " walkable cells on foot");
    }

    // Boats: an object out of reach on the shore of a basin that holds no boat and no shipyard.
    {
        std::set<std::size_t> named;
        for (const Thing& th : things) {
            if (!is_target(th)) continue;
            const bool missed = std::any_of(with_boats.begin(), with_boats.end(), [&](const auto& pr) { return !world.reached(pr.second, th); });
            if (!missed) continue;
            for (const Cell& c : th.visits)
                for (const Cell& d : RING) {
                    const auto b = world.basin_at(th.level, c + d);
                    if (!b || named.count(*b)) continue;
                    const auto& basin = world.basins()[*b];
                    if (!basin.boats.empty() || !basin.shipyards.empty()) continue;
                    named.insert(*b);
                    add("boats", "the basin of " + std::to_string(basin.cells.size()) + " cells beside " + label(th) +
                                     " has no boat and no shipyard");
                }
        }
    }

    // Fair: where the template gives the two players' home zones the same figures, neither
    // holds much less open land or value than the other.
    const std::vector<HomeShare> shares = shares_of(world, things, t, zones);
    if (!shares.empty()) {
        const auto figures = [&] {
            std::string text;
            for (const HomeShare& s : shares)
                text += (text.empty() ? "" : ", ") + zone_text(s.zone) + " " + std::to_string(s.land) + " cells, value " +
                        std::to_string(s.value);
            return text;
        };
        const double land = least_share(shares, [](const HomeShare& s) { return s.land; });
        const double value = least_share(shares, [](const HomeShare& s) { return s.value; });
        if (land < FAIR_LAND) add("fair", "the home zones' open land is uneven: " + figures());
        if (value < FAIR_VALUE) add("fair", "the home zones' value is uneven: " + figures());
    }

    // Grail: activated and marked where the template turns it on.
    if (t.grail && t.kind != domain::rules::TemplateKind::MIRROR) {
        const bool active = stages::grail::grail_config::_has_active_block(map.middle);
        const bool marked = std::any_of(things.begin(), things.end(), [](const Thing& th) { return th.type == "obelisk_marker"; });
        if (!active) add("grail", "the grail is not activated");
        if (!marked) add("grail", "the grail has no marker");
    }
    return v;
}

}  // namespace brimsolt::finished
