#include "finished/finished_map.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <sstream>

#include "data/catalog.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/object_scanner.hpp"
#include "mapfile/template_lib.hpp"
#include "stages/grail/grail_config.hpp"

namespace brimsolt::finished {

namespace {

using cell_set::CellSet;
using map_geometry::MapGeometry;
using mapfile::h4c_map::H4CMap;
using Json = core::Json;

const std::array<Cell, 8> RING{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

// The catalogue records by (type, name) and by (type, subtype), the first record winning.
struct Catalogue {
    std::map<std::pair<std::string, std::string>, const Json*> by_name, by_subtype;

    Catalogue() {
        for (const Json& rec : catalog::store().document().at("objects")) {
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

// Where heroes can go on one map: walkable land, sailable water, the water basins, and the
// ways between places that no walk covers (gates between the levels, monoliths, teleporters).
class World {
public:
    World(const H4CMap& map, const std::vector<Thing>& things) : geo_(*map.geo), things_(things) {
        const int levels = geo_.num_levels;
        land_.resize(static_cast<std::size_t>(levels));
        water_.resize(static_cast<std::size_t>(levels));
        blocked_.resize(static_cast<std::size_t>(levels));
        for (const Thing& t : things)
            for (const Cell& c : t.body) blocked_[static_cast<std::size_t>(t.level)].insert(c);
        for (int l = 0; l < levels; ++l) {
            for (const auto& tile : geo_.iter_cells(l)) {
                const Cell c{tile.row, tile.col};
                if (blocked_[l].contains(c)) continue;
                if (map.tiles[static_cast<std::size_t>(tile.index)].base_terrain == 0)
                    water_[l].insert(c);
                else
                    land_[l].insert(c);
            }
        }
        // Basins: the parts of the sailable water a boat crosses with the walker's step rule.
        basin_of_.resize(static_cast<std::size_t>(levels));
        for (int l = 0; l < levels; ++l) {
            for (const Cell& c : water_[l]) {
                if (basin_of_[l].count(c)) continue;
                const CellSet part = MapGeometry::flood(std::array<Cell, 1>{c}, [&](Cell x) { return water_[l].contains(x); });
                const int id = static_cast<int>(basins_.size());
                basins_.push_back({l, part, {}, {}});
                for (const Cell& x : part) basin_of_[l][x] = id;
            }
        }
        for (std::size_t i = 0; i < things.size(); ++i) {
            const Thing& t = things[i];
            if (t.type == "boat")
                if (const auto b = basin_at(t.level, t.anchor)) basins_[*b].boats.push_back(i);
            if (t.type == "shipyard") {
                std::set<int> served;
                for (const Cell& c : t.body)
                    for (const Cell& d : RING)
                        if (const auto b = basin_at(t.level, c + d)) served.insert(*b);
                for (const int b : served) basins_[static_cast<std::size_t>(b)].shipyards.push_back(i);
            }
        }
    }

    const MapGeometry& geo() const { return geo_; }
    bool walkable(int level, Cell c) const { return land_[static_cast<std::size_t>(level)].contains(c); }
    bool blocked(int level, Cell c) const { return blocked_[static_cast<std::size_t>(level)].contains(c); }
    std::optional<std::size_t> basin_at(int level, Cell c) const {
        const auto& m = basin_of_[static_cast<std::size_t>(level)];
        const auto it = m.find(c);
        return it == m.end() ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(it->second));
    }

    struct Basin {
        int level;
        CellSet cells;
        std::vector<std::size_t> boats, shipyards;  // indices into the things
    };
    const std::vector<Basin>& basins() const { return basins_; }

    struct Reach {
        std::vector<CellSet> land, water;
        bool has(int level, Cell c) const {
            return land[static_cast<std::size_t>(level)].contains(c) || water[static_cast<std::size_t>(level)].contains(c);
        }
    };

    // Everything a hero reaches from `seeds` (visit cells of one level), on foot, through the
    // ways between places when `links` is set, and by boat too when `boats` is set.
    Reach reach(int level, const std::vector<Cell>& seeds, bool boats, bool links = true) const {
        const std::size_t levels = land_.size();
        Reach r{std::vector<CellSet>(levels), std::vector<CellSet>(levels)};
        std::vector<std::vector<Cell>> pending(levels);
        pending[static_cast<std::size_t>(level)] = seeds;
        std::vector<bool> basin_used(basins_.size(), false);
        std::vector<bool> link_used(things_.size(), false);
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t l = 0; l < levels; ++l) {
                if (pending[l].empty()) continue;
                std::vector<Cell> starts;
                for (const Cell& s : pending[l])
                    if (land_[l].contains(s) && !r.land[l].contains(s)) starts.push_back(s);
                pending[l].clear();
                if (starts.empty()) continue;
                const CellSet got = MapGeometry::flood(starts, [&](Cell x) { return land_[l].contains(x); });
                r.land[l] |= got;
                grew = true;
            }
            // The ways between places: each entrance whose visit cell is reached opens its exits.
            for (std::size_t i = 0; i < things_.size(); ++i) {
                const Thing& t = things_[i];
                if (!links || link_used[i] || !is_entrance(t)) continue;
                if (std::none_of(t.visits.begin(), t.visits.end(), [&](Cell v) { return r.has(t.level, v); })) continue;
                link_used[i] = true;
                for (const Thing& e : things_) {
                    if (&e == &t || !is_exit_of(t, e)) continue;
                    for (const Cell& v : e.visits) pending[static_cast<std::size_t>(e.level)].push_back(v);
                }
                grew = true;
            }
            if (!boats) continue;
            for (std::size_t b = 0; b < basins_.size(); ++b) {
                if (basin_used[b] || !boat_at_hand(basins_[b], r)) continue;
                basin_used[b] = true;
                grew = true;
                const std::size_t l = static_cast<std::size_t>(basins_[b].level);
                r.water[l] |= basins_[b].cells;
                for (const Cell& w : basins_[b].cells)
                    for (const Cell& d : RING)
                        if (land_[l].contains(w + d)) pending[l].push_back(w + d);
            }
        }
        return r;
    }

    // Whether a hero who reached `r` can take a boat on the basin: a boat beside reached land,
    // or a shipyard whose door is reached.
    bool boat_at_hand(const Basin& b, const Reach& r) const {
        const std::size_t l = static_cast<std::size_t>(b.level);
        for (const std::size_t i : b.boats)
            for (const Cell& d : RING)
                if (r.land[l].contains(things_[i].anchor + d)) return true;
        for (const std::size_t i : b.shipyards)
            for (const Cell& v : things_[i].visits)
                if (r.land[l].contains(v)) return true;
        return false;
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
    const MapGeometry& geo_;
    const std::vector<Thing>& things_;
    std::vector<CellSet> land_, water_, blocked_;
    std::vector<std::map<Cell, int>> basin_of_;
    std::vector<Basin> basins_;
};

// Whether a target is reached: one of its visit cells, or for a boat a cell beside it.
bool reached(const World::Reach& r, const Thing& t) {
    if (std::any_of(t.visits.begin(), t.visits.end(), [&](Cell v) { return r.has(t.level, v); })) return true;
    if (t.type != "boat") return false;
    return std::any_of(RING.begin(), RING.end(), [&](Cell d) { return r.land[static_cast<std::size_t>(t.level)].contains(t.anchor + d); });
}

// Whether the template joins the zones of two players without crossing a water zone.
bool joined_by_land(const domain::template_::Template& t, int a, int b) {
    std::set<std::string> start, goal, water;
    for (const auto& [id, z] : t.zones) {
        if (z.type == domain::rules::ZoneType::WATER) water.insert(id.str());
        if (z.owner == a) start.insert(id.str());
        if (z.owner == b) goal.insert(id.str());
    }
    std::set<std::string> seen = start;
    std::deque<std::string> queue(start.begin(), start.end());
    while (!queue.empty()) {
        const std::string z = queue.front();
        queue.pop_front();
        if (goal.count(z)) return true;
        for (const auto& c : t.connections) {
            const std::string x = c.zone_a.str(), y = c.zone_b.str();
            const std::string other = x == z ? y : y == z ? x : "";
            if (other.empty() || water.count(other) || !seen.insert(other).second) continue;
            queue.push_back(other);
        }
    }
    return false;
}

}  // namespace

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
    static const std::vector<std::string> order = {"players", "towns", "roads", "objects", "covered",
                                                   "gates", "mines", "boats", "grail"};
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

CellSet reach_on_foot(const H4CMap& map, int player, int level) {
    const std::vector<Thing> things = things_of(map);
    const World world(map, things);
    for (const Thing& th : things)
        if (th.owner == player && th.type != "hero") return world.reach(th.level, th.visits, false).land[static_cast<std::size_t>(level)];
    return {};
}

Verdict judge(const H4CMap& map, const domain::template_::Template& t) {
    Verdict v;
    const auto add = [&](const char* check, std::string text) { v.problems.push_back({check, std::move(text)}); };
    if (!map.geo) {
        add("players", "the map has no geometry");
        return v;
    }
    const std::vector<Thing> things = things_of(map);
    const World world(map, things);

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
    for (const auto& [p, town] : main_town) {
        on_foot.emplace(p, world.reach(town->level, town->visits, false));
        with_boats.emplace(p, world.reach(town->level, town->visits, true));
    }

    // Towns: every main town reaches every other, on foot where the template joins the two
    // players over land.
    for (const auto& [p, town] : main_town) {
        for (const auto& [q, other] : main_town) {
            if (p == q) continue;
            const bool land = joined_by_land(t, p, q);
            const World::Reach& r = land ? on_foot.at(p) : with_boats.at(p);
            if (!reached(r, *other))
                add("towns", "player " + std::to_string(p) + " cannot reach the main town of player " +
                                 std::to_string(q) + (land ? " on foot" : "") + " (" + label(*other) + ")");
        }
    }

    // Roads: a road serves every main town, beside its door.
    for (const auto& [p, town] : main_town) {
        bool served = false;
        for (const Cell& v : town->visits)
            for (int dr = -2; dr <= 2 && !served; ++dr)
                for (int dc = -2; dc <= 2 && !served; ++dc)
                    if (const auto i = map.geo->tile_index(v.r + dr, v.c + dc, town->level)) {
                        const auto& tile = map.tiles[static_cast<std::size_t>(*i)];
                        served = tile.road_kind != 0 || tile.has_road != 0;
                    }
        if (!served) add("roads", "no road serves the main town of player " + std::to_string(p) + " (" + label(*town) + ")");
    }

    // Objects: every visitable object is reached from every main town, on foot or by boat.
    for (const Thing& th : things) {
        if (!is_target(th)) continue;
        ++v.targets;
        for (const auto& [p, r] : with_boats) {
            if (reached(r, th)) continue;
            add("objects", label(th) + " is out of reach of player " + std::to_string(p));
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
            return (town || end || visit) && reached(here, e);
        });
        if (!leads) add("gates", label(th) + " leads nowhere: no town and no other way out is reached from it");
    }

    // Mines: at least the mines the template promises, resource by resource.
    {
        std::map<std::string, int> promised, found;
        for (const auto& [id, z] : t.zones)
            for (const auto& [res, n] : z.mines) promised[res] += n;
        for (const Thing& th : things)
            if (th.type == "mine") ++found[mine_resource(th.subtype)];
        for (const auto& [res, n] : promised)
            if (found[res] < n)
                add("mines", std::to_string(found[res]) + " " + res + " of " + std::to_string(n) + " promised");
    }

    // Boats: an object out of reach on the shore of a basin that holds no boat and no shipyard.
    {
        std::set<std::size_t> named;
        for (const Thing& th : things) {
            if (!is_target(th)) continue;
            const bool missed = std::any_of(with_boats.begin(), with_boats.end(), [&](const auto& pr) { return !reached(pr.second, th); });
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

    // Grail: activated and marked where the template turns it on.
    if (t.grail && t.kind != domain::rules::TemplateKind::MIRROR) {
        const bool active = stages::grail_config::_has_active_block(map.middle);
        const bool marked = std::any_of(things.begin(), things.end(), [](const Thing& th) { return th.type == "obelisk_marker"; });
        if (!active) add("grail", "the grail is not activated");
        if (!marked) add("grail", "the grail has no marker");
    }
    return v;
}

}  // namespace brimsolt::finished
