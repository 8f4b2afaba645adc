/*
 * Lays loose pickups on the map and finds the cells that loot pockets are built from. The placing
 * functions follow one path: list the cells that pass the flag tests, shuffle them with the
 * context's generator, then draw a kind and hand it to the placement functions cell by cell. They
 * share the occupancy flags of the context, so a list made before the first placement is tested
 * again as cells are used. Since shuffles and library lookups take the same generator, adding,
 * dropping or moving one draw changes what follows it. The pocket functions mostly answer
 * questions about cells; only the spur and the walls write to the map.
 */
#include "stages/treasure/loot.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/cell_distance.hpp"
#include "core/random.hpp"
#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "data/rmg_values.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "grid/render_occupancy.hpp"
#include "layout/region_grid.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/selection.hpp"

namespace brimsolt::stages::treasure::loot {

namespace tl = mapfile::template_lib;
using data::rmg_dirs::_4NB;
using layout::geometry_regions::detail::on_barrier;
using data::rmg_dirs::_8NB;
using grid::tile_map::Occ;

namespace {

// The cell's region, absent off every region.
std::optional<domain::RegionValue> region_at(const MapState& ctx, Cell c) {
    const auto& region = ctx.region();
    auto it = region.find(c);
    if (it == region.end()) return std::nullopt;
    return it->second;
}

bool in_zone(const MapState& ctx, Cell c, const ZoneId& z) {
    const auto& region = ctx.region();
    auto it = region.find(c);
    return it != region.end() && it->second == z;
}

bool in_diamond(const MapState& ctx, Cell c) { return ctx.geo().in_diamond(c.r, c.c); }

// in_zone for one zone: the code of the region snapshot in force, else the region map.
class ZoneTest {
public:
    // Looks up the zone's code once, so that a test inside the snapshot's square is a comparison
    // of integers. The 0 used without a snapshot is never compared, because both tests check the
    // snapshot first.
    ZoneTest(const MapState& ctx, const ZoneId& z)
        : ctx_(ctx), z_(z), snapshot_(layout::geometry_regions::detail::region_snapshot(ctx)),
          code_(snapshot_ ? snapshot_->code_of(z) : 0) {}
    bool operator()(Cell c) const {
        // A cell outside the snapshot's square has no code to read, so it falls through to the
        // region map.
        if (snapshot_ && snapshot_->in_square(c)) return snapshot_->code(c) == code_;
        return in_zone(ctx_, c, z_);
    }
    // on_barrier, with the snapshot it reads found once.
    bool barrier(Cell c) const {
        if (snapshot_ && snapshot_->in_square(c)) return snapshot_->is_barrier(c);
        return on_barrier(ctx_, c);
    }

private:
    const MapState& ctx_;
    // Held by reference: the zone id passed in must outlive the test, so don't construct one from
    // a temporary.
    const ZoneId& z_;
    const layout::geometry_regions::detail::RegionGrid* snapshot_;
    int code_;
};

}  // namespace

// ====================================================================== piles beside mines

const core::OrderedMap<std::string, std::string>& MINE_PILE() {
    static const core::OrderedMap<std::string, std::string> table = [] {
        core::OrderedMap<std::string, std::string> t;
        for (const auto& [res, pile] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"wood_mine", "wood_pile"},
                 {"ore_mine", "ore_pile"},
                 {"crystal_mine", "crystal_pile"},
                 {"sulfur_mine", "sulfur_pile"},
                 {"gem_mine", "gem_pile"},
                 {"alchemists_lab", "pot_of_mecury"},
                 {"gold_mine", "gold_pile"},
             })
            t.insert_or_assign(res, pile);
        return t;
    }();
    return table;
}

namespace {

// The rings around a mine without recorded pile offsets: the adjacent one in neighbour
// order, then the cells at distance two, rows outer.
const std::vector<Cell>& outer_ring() {
    // Keeps the 16 cells of the 5 x 5 block that are not in its inner 3 x 3 block: (-2, 1) and (0,
    // 2) belong, (1, 1) does not. Built on the first call and shared afterwards.
    static const std::vector<Cell> ring = [] {
        std::vector<Cell> out;
        for (int dr = -2; dr <= 2; ++dr)
            for (int dc = -2; dc <= 2; ++dc)
                if (core::chebyshev(Cell{dr, dc}, Cell{0, 0}) == 2) out.push_back({dr, dc});
        return out;
    }();
    return ring;
}

}  // namespace

// Recorded offsets and rings are alternatives: when a mine has recorded offsets but none of their
// cells passes, the result is empty and the rings are not tried.
std::vector<Cell> _mine_pile_cells(MapState& ctx, const ZoneId& z, Cell mine_spot) {
    const grid::map_cells::MapCells& cells = *ctx.cells;
    const std::vector<Cell> guards = placement::guard_calc::obj_guard_cells(ctx, mine_spot);
    const CellSet guard_cells(guards.begin(), guards.end());
    const auto pile_ok = [&](Cell c) {
        return in_diamond(ctx, c) && in_zone(ctx, c, z) && !guard_cells.contains(c) &&
               !cells.has_any(c, Occ::PLACED | Occ::VISIT_CELLS | Occ::ROAD | Occ::SOLID);
    };
    // Filters first and shuffles after, so each call spends its shuffle on the passing cells only.
    // Calls must stay in their order to keep the sequence of draws.
    const auto passing = [&](auto&& offsets, Cell origin) {
        std::vector<Cell> out;
        for (const Cell& d : offsets)
            if (pile_ok(origin + d)) out.push_back(origin + d);
        ctx.rng.shuffle(out);
        return out;
    };

    const auto& recorded = ctx.cell_pilecells();
    // Offsets count from the cell up and left of the anchor: for a mine at (10, 10) the offset (0,
    // 2) means cell (9, 11). A recorded but empty list is treated as no record.
    if (auto it = recorded.find(mine_spot); it != recorded.end() && !it->second.empty())
        return passing(it->second, mine_spot - Cell{1, 1});
    std::vector<Cell> out = passing(_8NB, mine_spot);
    const std::vector<Cell> outer = passing(outer_ring(), mine_spot);
    // The outer ring is appended and not mixed in, so a caller that cuts the list short uses
    // adjacent cells before distant ones.
    out.insert(out.end(), outer.begin(), outer.end());
    return out;
}

void resources_near_mine(MapState& ctx, const ZoneId& z, Cell mine_spot, std::string_view res) {
    const auto& piles = MINE_PILE();
    auto it = piles.find(std::string(res));
    if (it == piles.end()) return;
    const std::string& sub = it->second;
    // The drawn index is itself the number of piles: 0, 1 or 2, with two piles in 40 draws of 100.
    const std::size_t n = ctx.rng.choices_index({30, 30, 40}, 1).front();
    // Leaves before the candidate cells are listed, so a mine without piles costs one draw and no
    // shuffles.
    if (n == 0) return;
    std::vector<Cell> spots = _mine_pile_cells(ctx, z, mine_spot);
    // Cutting from the end keeps the best cells. With fewer candidates than piles, each candidate
    // is used once and the rest of the piles are dropped.
    if (spots.size() > n) spots.resize(n);
    for (const Cell& c : spots) {
        tl::Filter filter;
        filter.subtype = sub;
        filter.soil = ctx._cell_soil(c.r, c.c);
        tl::EntryPtr e = ctx.lib->get("material_pile", ctx.rng, filter);
        // The soil is a preference: when the library has no pile for this cell's soil, the second
        // lookup asks for the subtype alone. If that fails too, the cell is skipped and no other
        // cell takes its place.
        filter.soil.reset();
        if (!e) e = ctx.lib->get("material_pile", ctx.rng, filter);
        if (e) placement::_place_blob(ctx, e->blob, c.r, c.c, {.fp = 0, .kind = "material_pile", .subtype = sub});
    }
}

// ====================================================================== free pickups

std::vector<LootKind> free_loot_kinds(const MapState& ctx) {
    // Gathers the pairs the library holds, so that the catalogue loop can test each key exactly
    // instead of searching the entries again.
    std::set<std::pair<std::string, std::string>> lib_ts;
    for (const auto& [type, entries] : ctx.lib->by_type)
        for (const tl::EntryPtr& e : entries) lib_ts.emplace(e->type, e->subtype);

    const std::set<std::string>& loot_types = ctx.FREE_LOOT_TYPES();
    std::vector<LootKind> out;
    for (const auto& [key, rec] : data::catalog::SELECTION()) {
        const std::size_t bar = key.find('|');
        // Splits the key at its first bar: "a|b" gives type "a" and subtype "b". A key without a
        // bar is all type, with an empty subtype.
        LootKind kind{key.substr(0, bar), bar == std::string::npos ? std::string() : key.substr(bar + 1)};
        if (!loot_types.contains(kind.type) || !lib_ts.contains({kind.type, kind.subtype})) continue;
        // Only an explicit boolean false switches a kind off; a record with no boolean here stays
        // in.
        if (rec.enabled.is_boolean() && !rec.enabled.get<bool>()) continue;
        // The sea test takes a library entry, so a blank one is filled with just the type and
        // subtype.
        tl::LibEntry probe;
        probe.type = kind.type;
        probe.subtype = kind.subtype;
        if (tl::is_sea(probe)) continue;
        if (rec.frequency.is_number() && rec.frequency.get<double>() != 0) kind.weight = rec.frequency.get<double>();
        out.push_back(std::move(kind));
    }
    return out;
}

namespace {

// A cell of zone `z` that may take a pickup: none of the taken flags, and its 3 x 3 block
// inside the diamond and off the barrier.
bool pickup_cell_ok(const MapState& ctx, const ZoneTest& in_z, Cell c) {
    constexpr std::uint32_t taken = Occ::PLACED | Occ::CLEAR | Occ::VISIT_CELLS | Occ::ROAD | Occ::GUARD;
    if (!in_z(c) || ctx.cells->has_any(c, taken)) return false;
    const auto& geo = ctx.geo();
    // The loop includes the cell itself, so its own diamond and barrier tests are made here too.
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc) {
            const Cell n{c.r + dr, c.c + dc};
            if (!geo.in_diamond(n.r, n.c) || in_z.barrier(n)) return false;
        }
    return true;
}

// A skeleton cell: FREE_PATHS set and not blocking foot.
bool on_skeleton(const MapState& ctx, Cell c) {
    const std::uint32_t f = ctx.cells->occ->_raw(c);
    return (f & Occ::FREE_PATHS) && !grid::tile_map::detail::blocks_foot_bits(f);
}

// A walkable cell a pickup may touch: the skeleton, roads and visit cells.
bool walkable_now(const MapState& ctx, Cell c) {
    // Roads and visit cells count at once, without the foot test; only a plain skeleton cell must
    // also be free to walk on.
    const std::uint32_t f = ctx.cells->occ->_raw(c);
    if (f & (Occ::ROAD | Occ::VISIT_CELLS)) return true;
    return (f & Occ::FREE_PATHS) && !grid::tile_map::detail::blocks_foot_bits(f);
}

// Looks at the four side neighbours only, so a pickup with walkable ground just at its corners
// does not pass.
bool touches_walkable(const MapState& ctx, Cell c) {
    return std::any_of(_4NB.begin(), _4NB.end(), [&](Cell d) { return walkable_now(ctx, c + d); });
}

// One weighted draw among the kinds whose index `usable` accepts; none, without a draw, when
// it accepts none.
template <class Usable>
std::optional<std::size_t> draw_kind(MapState& ctx, const std::vector<LootKind>& kinds, Usable&& usable) {
    // The draw is made over the accepted kinds only, and this list maps its position back to the
    // full list: with kinds 0, 2 and 5 accepted, a draw of 1 returns kind 2.
    std::vector<std::size_t> index;
    std::vector<double> weights;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (usable(i)) index.push_back(i), weights.push_back(kinds[i].weight);
    if (index.empty()) return std::nullopt;
    return index[ctx.rng.choices_index(weights, 1).front()];
}

// A kind without a subtype leaves the filter unset instead of asking for an empty string.
placement::PlaceOptions pickup_options(const LootKind& kind) {
    placement::PlaceOptions options;
    if (!kind.subtype.empty()) options.filter.subtype = kind.subtype;
    return options;
}

}  // namespace

const std::vector<Cell>& LootScope::cells_of(const ZoneId& z) const {
    // An empty list that lives for the whole program, so a reference can be returned for a zone
    // without cells.
    static const std::vector<Cell> none;
    const auto it = zone_cells.find(z);
    return it == zone_cells.end() ? none : it->second;
}

generator::ZoneMap<std::vector<Cell>> cells_by_zone(const MapState& ctx) {
    generator::ZoneMap<std::vector<Cell>> out;
    // Runs of one zone's cells share their list (looked up again when the zone changes, so
    // that no list is held across an insertion).
    std::optional<ZoneId> last;
    std::vector<Cell>* cells_of_last = nullptr;
    for (const auto& [c, value] : ctx.region()) {
        if (!value.is_zone()) continue;
        if (!last || !(*last == value.zone_id())) {
            last = value.zone_id();
            // Creates the zone's list on first meeting and finds the existing one when the walk
            // comes back to that zone later.
            cells_of_last = &out[*last];
        }
        cells_of_last->push_back(c);
    }
    return out;
}

LootScope loot_scope(const MapState& ctx) {
    LootScope scope;
    scope.kinds = free_loot_kinds(ctx);
    scope.zone_cells = cells_by_zone(ctx);
    // A list met in order needs no sort.
    for (auto& [z, cells] : scope.zone_cells)
        if (!std::is_sorted(cells.begin(), cells.end())) std::sort(cells.begin(), cells.end());
    return scope;
}

// Builds a whole scope, with a walk over the region map, for one call. A caller that handles
// several zones should build the scope once and pass it to the other overload.
int scatter_resources(MapState& ctx, const ZoneId& z, int count) {
    return scatter_resources(ctx, z, count, loot_scope(ctx));
}

int scatter_resources(MapState& ctx, const ZoneId& z, int count, const LootScope& scope) {
    const std::vector<LootKind>& kinds = scope.kinds;
    if (kinds.empty()) return 0;
    // The zone's skeleton cells in ascending order, as a walk of the whole skeleton meets them.
    std::vector<Cell> walk;
    const ZoneTest in_z(ctx, z);
    // These tests see the map before any pickup of this call is laid; the loop below repeats only
    // the occupancy part.
    for (const Cell& c : scope.cells_of(z))
        if (on_skeleton(ctx, c) && pickup_cell_ok(ctx, in_z, c) && touches_walkable(ctx, c)) walk.push_back(c);
    ctx.rng.shuffle(walk);

    const grid::map_cells::MapCells& cells = *ctx.cells;
    // Holds the kinds laid by this call only, so pickups that stood earlier do not limit the
    // choice of kind.
    std::map<Cell, std::size_t> kind_at;
    int n = 0;
    for (const Cell& c : walk) {
        if (n >= count) break;
        // An earlier placement may have covered this cell since it was listed. Row 0 and column 0
        // are also left out.
        if (c.r < 1 || c.c < 1 || cells.is_occupied(c) || cells.is_body(c)) continue;
        std::set<std::size_t> near;
        for (const Cell& d : _8NB)
            if (auto it = kind_at.find(c + d); it != kind_at.end()) near.insert(it->second);
        // Kinds on the eight neighbours are barred and the others keep their weights: next to
        // kinds 0 and 3, a list of five leaves 1, 2 and 4. When all are barred, the cell stays
        // empty.
        const auto pick = draw_kind(ctx, kinds, [&](std::size_t i) { return !near.contains(i); });
        if (!pick) continue;
        // A refused placement is neither recorded nor counted, so the walk goes on to another
        // cell, though its draws are spent.
        if (placement::_place(ctx, kinds[*pick].type, c.r, c.c, pickup_options(kinds[*pick]))) {
            kind_at.insert_or_assign(c, *pick);
            ++n;
        }
    }
    return n;
}

std::pair<int, int> place_loose_clusters(MapState& ctx, const ZoneId& z, int n, double gmin) {
    return place_loose_clusters(ctx, z, n, gmin, loot_scope(ctx));
}

std::pair<int, int> place_loose_clusters(MapState& ctx, const ZoneId& z, int n, double gmin,
                                         const LootScope& scope) {
    const std::vector<LootKind>& kinds = scope.kinds;
    if (kinds.empty()) return {0, 0};
    // Runs parallel to the kinds, so the index drawn for a pickup also finds its worth.
    std::vector<double> values;
    for (const LootKind& k : kinds) values.push_back(data::rmg_values::object_value(k.type, k.subtype));

    const ZoneTest in_z(ctx, z);
    // Run again for each centre and neighbour as it is reached, because earlier clusters change
    // the flags it reads.
    const auto elig = [&](Cell c) { return c.r >= 1 && c.c >= 1 && pickup_cell_ok(ctx, in_z, c); };
    std::vector<Cell> walk;
    for (const Cell& c : scope.cells_of(z))
        if (on_skeleton(ctx, c) && elig(c)) walk.push_back(c);
    // The walkable cells as they stand before the first cluster, kept for the neighbours of the
    // candidate centres (the only cells asked).
    CellSet walk_set;
    for (const Cell& c : walk)
        for (const Cell& d : _4NB)
            if (walkable_now(ctx, c + d)) walk_set.insert(c + d);
    ctx.rng.shuffle(walk);

    int clusters = 0;
    int placed = 0;
    for (const Cell& center : walk) {
        if (clusters >= n) break;
        if (!elig(center)) continue;
        std::vector<Cell> free_nb;
        for (const Cell& d : _4NB)
            if (walk_set.contains(center + d) && elig(center + d)) free_nb.push_back(center + d);
        // Two free neighbours are the least that works: one takes the second pickup, the other is
        // held for the monster.
        if (free_nb.size() < 2) continue;
        ctx.rng.shuffle(free_nb);
        // Capped so that one neighbour is always left over. With 2 free neighbours there is 1
        // further pickup whatever is drawn; with 4 free and a draw of 2, entries 0 and 1 take
        // pickups and entry 2 is the guard's.
        const std::size_t n_loot =
            std::min<std::size_t>(free_nb.size() - 1, static_cast<std::size_t>(ctx.rng.randint(1, 2)));
        std::vector<Cell> loot_cells{center};
        loot_cells.insert(loot_cells.end(), free_nb.begin(), free_nb.begin() + static_cast<std::ptrdiff_t>(n_loot));
        const Cell guard_cell = free_nb[n_loot];

        std::set<std::size_t> used;
        double total = 0;
        int ok = 0;
        for (const Cell& c : loot_cells) {
            const auto pick = draw_kind(ctx, kinds, [&](std::size_t i) { return !used.contains(i); });
            if (!pick) break;
            // A kind that could not be placed is not marked as used, so the next cell of the
            // cluster may draw it again.
            if (!placement::_place(ctx, kinds[*pick].type, c.r, c.c, pickup_options(kinds[*pick]))) continue;
            used.insert(*pick);
            total += values[*pick];
            ++ok;
            ++placed;
        }
        // Pickups already laid stay when the cluster gets no monster. The limit itself is
        // unguarded: with gmin 2000, pickups of 1500 and 500 stand alone. Such a cluster does not
        // count towards n, so the walk continues.
        if (ok < 2 || total <= gmin) continue;
        auto [stacks, level] = placement::guard_calc::stacks(ctx, total, z);
        placement::PlaceOptions guard;
        for (const auto& stack : stacks) guard.army.push_back({stack.creature, stack.count});
        guard.filter.subtype = "level_" + std::to_string(level);
        if (placement::_place(ctx, "random_monster", guard_cell.r, guard_cell.c, guard)) ++clusters;
    }
    return {clusters, placed};
}

// ====================================================================== loot-pocket geometry

std::vector<Cell> zone_deep_cells(MapState& ctx, const ZoneId& z) {
    std::vector<Cell> zone_cells;
    for (const auto& [c, value] : ctx.region())
        if (value == z) zone_cells.push_back(c);
    return zone_deep_cells(ctx, zone_cells);
}

std::vector<Cell> zone_deep_cells(MapState& ctx, const std::vector<Cell>& zone_cells) {
    const grid::map_cells::MapCells& cells = *ctx.cells;
    const CellSet& water = ctx.water_cells();
    constexpr std::uint32_t taken = Occ::FREE_PATHS | Occ::PLACED | Occ::ROAD | Occ::CLEAR | Occ::VISIT_CELLS;
    std::vector<Cell> out;
    for (const Cell& c : zone_cells) {
        // Reserved cells are refused as well as occupied ones, so a pocket does not start inside
        // the clear disc of another object.
        if (water.contains(c) || cells.has_any(c, taken)) continue;
        // The raw flag of the eight neighbours, blocked cells included.
        if (!cells.occ->any_flag_8nb(c, Occ::FREE_PATHS)) out.push_back(c);
    }
    ctx.rng.shuffle(out);
    return out;
}

std::vector<Cell> carve_straight_spur(MapState& ctx, Cell loot, int max_len, std::optional<Cell> prefer) {
    std::vector<Cell> dirs;
    // The preferred direction goes first and is skipped in the loop below, so it is not tried
    // twice.
    if (prefer) dirs.push_back(*prefer);
    for (const Cell& d : _4NB)
        if (!prefer || d != *prefer) dirs.push_back(d);

    const grid::map_cells::MapCells& cells = *ctx.cells;
    const auto home = region_at(ctx, loot);
    for (const Cell& d : dirs) {
        std::vector<Cell> run;
        for (int k = 1; k <= max_len; ++k) {
            const Cell cell{loot.r + d.r * k, loot.c + d.c * k};
            // Tested before the region and occupancy checks, so reaching the skeleton ends the run
            // even where it lies in another region. From a pile at (5, 5) heading (0, 1) with
            // skeleton at (5, 8), the corridor is (5, 6), (5, 7).
            if (cells.is_skeleton(cell)) {
                // The answer of the skeleton is not needed: a cell that blocks foot stays
                // listed all the same.
                for (const Cell& c : run) ctx.add_free_path(c);
                return run;
            }
            // The corridor must stay in the pile's own region and on unused cells; the first cell
            // that fails ends this direction and the next one starts afresh.
            if (region_at(ctx, cell) != home || cells.is_occupied(cell) || cells.is_road(cell) ||
                cells.is_visit(cell) || !in_diamond(ctx, cell))
                break;
            run.push_back(cell);
        }
    }
    return {};
}

// Only reads the map and returns a plan; the seat and its walls are not reserved, so the caller
// must use them before the flags change.
std::optional<Mate> wallable_mate(const MapState& ctx, const std::vector<Cell>& cluster, const ZoneId& z,
                                  const CellSet& forbid) {
    // The same five flags under two names: a seat that is taken, a neighbour that is open.
    constexpr std::uint32_t SEAT_TAKEN = Occ::PLACED | Occ::FREE_PATHS | Occ::ROAD | Occ::VISIT_CELLS | Occ::GUARD;
    constexpr std::uint32_t OPEN = Occ::FREE_PATHS | Occ::ROAD | Occ::GUARD | Occ::VISIT_CELLS | Occ::PLACED;

    const grid::map_cells::MapCells& cells = *ctx.cells;
    const CellSet group(cluster.begin(), cluster.end());
    for (const Cell& anchor : cluster) {
        for (const Cell& d : _4NB) {
            const Cell c = anchor + d;
            if (group.contains(c) || forbid.contains(c) || !in_diamond(ctx, c)) continue;
            if (!in_zone(ctx, c, z) || cells.has_any(c, SEAT_TAKEN)) continue;
            if (!grid::render_occupancy::is_walkable(ctx, c.r, c.c)) continue;
            std::vector<Cell> wall;
            bool rejected = false;
            for (int dr = -1; dr <= 1 && !rejected; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    const Cell n{c.r + dr, c.c + dc};
                    // These neighbours need no wall. The test must precede the next one: an
                    // occupied cell that blocks foot already closes its side, and would otherwise
                    // reject the seat.
                    if (group.contains(n) || !in_diamond(ctx, n) || cells.blocks_foot(n)) continue;
                    // One neighbour that is on the barrier or in use spoils the seat, since no
                    // wall may go there; the flag then ends both loops.
                    if (on_barrier(ctx, n) || cells.has_any(n, OPEN)) {
                        rejected = true;
                        break;
                    }
                    wall.push_back(n);
                }
            }
            // The wall list may be empty, when the surroundings already close the seat.
            if (!rejected) return Mate{c, std::move(wall)};
        }
    }
    return std::nullopt;
}

bool wall_cells(MapState& ctx, const std::vector<Cell>& cells, const ZoneId&) {
    bool all = true;
    // Goes on after a failure, so the remaining cells are still walled, and walls already set are
    // not taken back on a false result. An empty list gives true.
    for (const Cell& c : cells) {
        const int soil = ctx._cell_soil(c.r, c.c);
        std::optional<std::string> blob = placement::selection::_pick_1x1_mountain(ctx, soil);
        if (!blob) blob = placement::selection::_pick_walk_blocker(ctx, soil);
        if (!blob || !placement::_place_blob(ctx, *blob, c.r, c.c, {.obstacle = true, .kind = "landmark"}))
            all = false;
    }
    return all;
}

}  // namespace brimsolt::stages::treasure::loot
