#include "stages/fill/repair_stage.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <limits>
#include <ostream>
#include <string>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/template.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/placement.hpp"
#include "placement/reachability.hpp"
#include "placement/guard_calc.hpp"
#include "stages/water/water.hpp"
#include "data/rmg_values.hpp"
#include "placement/portal_registry.hpp"
#include <map>
#include <set>

namespace brimsolt::stages::fill::repair {

using grid::tile_map::Occ;
using domain::objects::ObjectClass;
namespace flat = placement::reachability::flat;
using placement::reachability::WalkSoFar;

namespace {

// Each player zone's town start with the land zones the template joins to it without
// crossing a water zone: a hero walks to what stands there, no boat takes him (a zone joined
// only through the sea is reached by boat).
struct OnFootZones {
    Cell start{};
    std::set<domain::ZoneId> zones;
};
std::vector<OnFootZones> on_foot_zones(const MapState& ctx) {
    using domain::rules::ConnectionType;
    using domain::rules::ZoneType;
    const auto& zones = ctx.template_.zones;
    const auto is_water = [&](const domain::ZoneId& z) {
        const auto it = zones.find(z);
        return it != zones.end() && it->second.type == ZoneType::WATER;
    };
    std::vector<OnFootZones> out;
    if (ctx.water_cells().empty()) return out;
    for (const domain::ZoneId& home : ctx.template_.player_zones()) {
        const auto towns = ctx.town_pos.find(home);
        if (towns == ctx.town_pos.end() || towns->second.empty() || is_water(home)) continue;
        const auto visit = ctx.anchor_visit().find(towns->second.front());
        const auto start = placement::reachability::_standable(
            ctx, visit == ctx.anchor_visit().end() ? towns->second.front() : visit->second);
        if (!start) continue;
        OnFootZones entry{*start, {home}};
        std::vector<domain::ZoneId> queue{home};
        for (std::size_t h = 0; h < queue.size(); ++h)
            for (const auto& link : ctx.template_.connections) {
                if (link.type == ConnectionType::FICTIVE) continue;
                const domain::ZoneId& z = queue[h];
                const auto other = link.zone_a == z ? std::optional{link.zone_b}
                                   : link.zone_b == z ? std::optional{link.zone_a}
                                                      : std::nullopt;
                if (!other || is_water(*other) || !entry.zones.insert(*other).second) continue;
                queue.push_back(*other);
            }
        out.push_back(std::move(entry));
    }
    return out;
}

constexpr int INF = std::numeric_limits<int>::max();

std::size_t at(Cell c) { return CellSet::square_index(c); }

// A double-ended queue in one ring buffer that doubles when full: the order of a
// std::deque's push_front, push_back and pop_front without its blocks.
class RingQueue {
public:
    struct Entry {
        std::int32_t at;  // square index
        int count;        // its count when queued
    };
    bool empty() const { return size_ == 0; }
    const Entry& front() const { return buf_[head_]; }
    void pop_front() {
        head_ = (head_ + 1) & mask_;
        --size_;
    }
    void push_front(Entry e) {
        if (size_ == buf_.size()) grow();
        head_ = (head_ + mask_) & mask_;
        buf_[head_] = e;
        ++size_;
    }
    void push_back(Entry e) {
        if (size_ == buf_.size()) grow();
        buf_[(head_ + size_) & mask_] = e;
        ++size_;
    }

private:
    void grow() {
        std::vector<Entry> bigger(std::max<std::size_t>(256, buf_.size() * 2));
        for (std::size_t i = 0; i < size_; ++i) bigger[i] = buf_[(head_ + i) & mask_];
        buf_.swap(bigger);
        head_ = 0;
        mask_ = buf_.size() - 1;
    }
    std::vector<Entry> buf_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::size_t mask_ = 0;
};

// One 0-1 corridor search over the side neighbours, flat over the cell square. It runs only
// as far as the cells asked about need: a free step goes to the front of the queue and a
// paid one to the back, so every step still to come costs at least the count the front cell
// was queued with, and a cell whose count is no more than that keeps it (and so do the cells
// of its way back). Asked of a cell it cannot reach, it would run out: once it has taken
// many steps it works out, row by row over the words of the square, every cell it can reach
// (the walked cells and the ground joined to them), and a cell beyond those is answered at
// once. The steps are the same whenever they are taken, so the counts and ways are too.
struct Corridor {
    std::vector<int> dist;
    std::vector<std::int32_t> prev;  // square index of the predecessor, -1 for none
    RingQueue queue;
    const std::uint8_t* ground = nullptr;  // bit 0 crossable, bit 1 seal stone, bit 2 paid
    std::uint8_t refuse = 0;
    // The words of the walked cells and of the crossable ground outside them it may enter.
    const flat::Words* walked = nullptr;
    flat::Words outside;
    Corridor()
        : dist(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, INF),
          prev(dist.size(), -1) {}
    // The count of a cell, searched as far as it needs.
    int cost(Cell c) {
        const std::size_t i = at(c);
        if (!reach_.empty() && !((reach_[i >> 6] >> (i & 63)) & 1)) return dist[i];
        while (!queue.empty() && queue.front().count < dist[i]) {
            if (reach_.empty() && ++steps_ == STEPS_BEFORE_REACH) {
                find_reach();
                if (!((reach_[i >> 6] >> (i & 63)) & 1)) return dist[i];
            }
            step();
        }
        return dist[i];
    }
    // The predecessor of a cell whose cost was asked.
    std::int32_t before(Cell c) const { return prev[at(c)]; }

private:
    static constexpr std::size_t STEPS_BEFORE_REACH = 4096;

    void find_reach() {
        flat::Words open(outside.size());
        for (std::size_t w = 0; w < open.size(); ++w) open[w] = outside[w] | (*walked)[w];
        reach_ = *walked;
        flat::fill_rows(open, reach_);
    }

    void step() {
        const std::int32_t cur = queue.front().at;
        queue.pop_front();
        const int d = dist[static_cast<std::size_t>(cur)];
        for (const std::int32_t n : flat::side_steps(cur)) {
            if (n < 0) continue;
            const std::uint8_t k = ground[static_cast<std::size_t>(n)];
            if (!(k & 1) || (k & refuse)) continue;
            const int nd = (k & 4) ? d + 1 : d;
            int& slot = dist[static_cast<std::size_t>(n)];
            if (nd >= slot) continue;
            slot = nd;
            prev[static_cast<std::size_t>(n)] = cur;
            if (nd == d)
                queue.push_front({n, nd});
            else
                queue.push_back({n, nd});
        }
    }

    std::size_t steps_ = 0;
    flat::Words reach_;  // the cells it can reach, once worked out
};

Cell cell_at(std::int32_t i) { return Cell{i / grid::cell_set::DOMAIN_COLS, i % grid::cell_set::DOMAIN_COLS}; }

using grid::cell_set::in_domain;
using flat::SQUARE;

// The cells carrying any of `bits` whose flag word passes `keep`: one scan of the store and
// one read of each member's word, instead of a scan for every flag of a set formula.
template <class Keep>
CellSet members_where(const grid::tile_map::detail::TileMapBase_& occ, std::uint32_t bits, Keep&& keep) {
    CellSet out = occ.members(bits);
    CellSet drop;
    out.for_each([&](Cell c) {
        if (!keep(occ._raw(c))) drop.insert(c);
    });
    out -= drop;
    return out;
}

// The cells whose flags block a walker now (the store's single-cell test, in bulk).
CellSet foot_blockers(const grid::tile_map::detail::TileMapBase_& occ) {
    return members_where(occ, Occ::SOLID | Occ::OBJ_BODY | Occ::OBSTACLE, grid::tile_map::detail::blocks_foot_bits);
}

// The store's body cells, (SOLID | OBJ_BODY) - VISIT_CELLS - (OBSTACLE - OBJ_BODY), from one scan.
CellSet body_cells(const grid::tile_map::detail::TileMapBase_& occ) {
    return members_where(occ, Occ::SOLID | Occ::OBJ_BODY, [](std::uint32_t f) {
        if (f & Occ::VISIT_CELLS) return false;
        return !((f & Occ::OBSTACLE) && !(f & Occ::OBJ_BODY));
    });
}

// The cells of level 0 whose tile has a base terrain (land), row by row of the diamond
// straight into the words of the square.
CellSet land_cells(const MapState& ctx) {
    const auto& geo = ctx.geo();
    const auto& tiles = ctx.map->tiles;
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<Cell> outside;  // cells beyond the square, inserted one by one
    CellSet out;
    out.assign_square([&](std::uint64_t* words) {
        std::fill(words, words + grid::cell_set::DOMAIN_WORDS, std::uint64_t{0});
        for (std::int64_t tr = 0; tr < geo.map_size; ++tr) {
            const grid::map_geometry::RowRecord& rec = geo.records[static_cast<std::size_t>(tr)];
            const int r = static_cast<int>(tr) + shift.r;
            for (std::int64_t tc = rec.col_start; tc < rec.col_end; ++tc) {
                if (tiles[static_cast<std::size_t>(rec.base + tc)].base_terrain == 0) continue;
                const Cell c{r, static_cast<int>(tc) + shift.c};
                if (!in_domain(c)) {
                    outside.push_back(c);
                    continue;
                }
                const std::size_t i = at(c);
                words[i >> 6] |= std::uint64_t{1} << (i & 63);
            }
        }
    });
    out.insert(outside.begin(), outside.end());
    return out;
}

// "(r, c), (r, c), ..." of at most `most` cells, then " ..." when there are more.
std::string list_cells(const std::vector<Cell>& cells, std::size_t most = 8) {
    std::string out;
    for (std::size_t i = 0; i < cells.size() && i < most; ++i) {
        if (i) out += ", ";
        out += "(" + std::to_string(cells[i].r) + ", " + std::to_string(cells[i].c) + ")";
    }
    if (cells.size() > most) out += " ...";
    return out;
}

// The cells of `marked` that carry no obstacle any more.
std::int64_t opened_of(const MapState& ctx, const CellSet& marked) {
    std::int64_t n = 0;
    for (const Cell& c : marked)
        if (!ctx.cells->is_obstacle(c)) ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- re-fighting carved seals

std::int64_t RepairStage::_refight_carved_seals(MapState& ctx, const CellSet& opened) {
    const auto& cells = *ctx.cells;
    std::int64_t seated = 0;
    for (const Cell& c : opened) {  // ascending (row, col): the guards draw in this order
        if (!cells.is_seal(c) || cells.is_guard(c)) continue;
        if (cells.blocks_foot(c) || cells.is_road(c)) continue;
        const auto it = ctx.region().find(c);
        if (it == ctx.region().end() || !it->second.is_zone()) continue;
        const domain::ZoneId& zone = it->second.zone_id();
        const double value = static_cast<double>(placement::guard_calc::zone_min_guarded(ctx, zone) + 1);
        if (guard_cell(ctx, c, value, zone, false)) ++seated;
    }
    if (seated != 0)
        core::console() << "    repair: " << seated << " carved seal(s) now hold a fight instead of a stone\n";
    return seated;
}

// ---------------------------------------------------------------- the stage

std::vector<Cell> RepairStage::flood_starts(const MapState& ctx) { return placement::reachability::flood_starts(ctx); }

CellSet RepairStage::strict_reach(const MapState& ctx, const std::vector<Cell>& starts, const CellSet& passable) {
    return placement::reachability::strict_reach(ctx, starts, passable);
}

void RepairStage::run(MapState& ctx) { (void)repair(ctx); }

std::int64_t RepairStage::repair(MapState& ctx, int max_iter) {
    if (const char* off = std::getenv("RMG_NO_REPAIR"); off && *off) return 0;
    const std::vector<Cell> starts = flood_starts(ctx);
    if (starts.empty()) return 0;
    // With towns, every town is flooded from the first one: a pocket that holds a town counts
    // as reached only when the others reach it, else its town is a target like any other.
    bool from_towns = false;
    for (const auto& z : ctx.zone_order)
        if (const auto it = ctx.town_pos.find(z); it != ctx.town_pos.end() && !it->second.empty()) from_towns = true;
    const std::vector<Cell> arrivals = placement::portal_registry::arrival_points(ctx);
    auto& cells = *ctx.cells;
    const auto& occ = ctx.occ();
    // Fixed for every pass: land, land off the barrier, and the object bodies (read again once
    // objects are taken off the map). The region map is walked once, for its barrier and for
    // the pinched contacts' ground.
    CellSet region_cells;
    CellSet barrier;
    region_cells.reserve_square();
    for (const auto& [c, v] : ctx.region()) {
        region_cells.insert(c);
        if (v.is_barrier()) barrier.insert(c);
    }
    const CellSet land_ok = land_cells(ctx);
    const CellSet terrain_ok = land_ok - barrier;
    CellSet body = body_cells(occ);
    const auto passable_terrain = [&](Cell c) { return terrain_ok.contains(c) && !occ.is_object_body(c); };
    const auto passable_now = [&](const CellSet& obstacles) {
        CellSet p = land_ok;
        p -= obstacles;
        p -= body;
        return p;
    };
    // The walk from the starts alone, then widened by the links (and by boat when `boats`).
    // The carves only open ground, so each walk goes on from the last one (same seeds, ground
    // no smaller) instead of walking the whole map again.
    WalkSoFar last_walk;
    const auto walk = [&](const std::vector<Cell>& seeds, const CellSet& passable) {
        return strict_reach(ctx, seeds, passable);
    };
    const auto walk_of = [&](const CellSet& passable) {
        std::vector<Cell> seeds;
        for (const Cell& s : starts)
            if (passable.contains(s)) seeds.push_back(s);
        if (from_towns && seeds.size() > 1) seeds.resize(1);
        return last_walk.walk(seeds, passable, walk);
    };
    const auto widened = [&](CellSet reached, const CellSet& passable, bool boats,
                             std::vector<std::pair<Cell, Cell>>* landings = nullptr) {
        _widen_reach(ctx, reached, passable, arrivals, landings, boats);
        return reached;
    };
    const auto reach_of = [&](const CellSet& passable, bool boats, std::vector<std::pair<Cell, Cell>>* landings = nullptr) {
        return widened(walk_of(passable), passable, boats, landings);
    };
    // The towns are joined on foot wherever land allows: a town reached only by boat is still
    // a target, and every corridor starts from what is walked to.
    const CellSet town_starts = from_towns ? CellSet(starts.begin(), starts.end()) : CellSet{};
    // The visit cells of the objects of value. The passes place and take no such object, so
    // they are read again only when the anchors of those objects (in list order) differ from
    // the last reading.
    std::vector<Cell> valued_anchors;
    std::vector<Cell> valued_visits;
    bool valued_read = false;
    const auto object_visits = [&]() -> const std::vector<Cell>& {
        std::size_t k = 0;
        bool same = valued_read;
        for (const auto& obj : ctx.objects) {
            if (!same) break;
            if (obj.object_class != ObjectClass::VISITABLE && obj.object_class != ObjectClass::PICKUP) continue;
            same = k < valued_anchors.size() && valued_anchors[k] == obj.anchor;
            ++k;
        }
        if (same && k == valued_anchors.size()) return valued_visits;
        valued_read = true;
        valued_anchors.clear();
        valued_visits.clear();
        for (const auto& obj : ctx.objects) {
            if (obj.object_class != ObjectClass::VISITABLE && obj.object_class != ObjectClass::PICKUP) continue;
            valued_anchors.push_back(obj.anchor);
            const auto list = ctx.anchor_visits().find(obj.anchor);
            if (list != ctx.anchor_visits().end() && !list->second.empty())
                valued_visits.insert(valued_visits.end(), list->second.begin(), list->second.end());
            else
                valued_visits.push_back(placement::_visit_of(ctx, obj.anchor));
        }
        return valued_visits;
    };
    const auto targets_with = [&](const CellSet& guards) {
        const std::vector<Cell>& visits = object_visits();
        CellSet targets(visits.begin(), visits.end());
        targets |= guards;
        if (from_towns) targets.insert(starts.begin(), starts.end());
        return targets;
    };
    const auto targets_now = [&] { return targets_with(cells.cells_with(Occ::GUARD)); };

    std::int64_t result = 0;
    int passes = 0;
    // The records' positions, kept across the carves of the passes and of the pinched
    // contacts (only the carves and the guards of carved seals edit the records in between).
    placement::CarveSites sites;
    for (; passes < max_iter;) {
        ++passes;
        // The obstacles, object bodies and guards of the pass, from one scan of the store
        // (nothing changes them before the carve).
        CellSet obstacles;
        CellSet bodies_now;
        CellSet guards;
        occ.members(Occ::SOLID | Occ::OBJ_BODY | Occ::OBSTACLE | Occ::GUARD).for_each([&](Cell c) {
            const std::uint32_t f = occ._raw(c);
            if (f & Occ::OBSTACLE) obstacles.insert(c);
            if (f & Occ::GUARD) guards.insert(c);
            if (grid::tile_map::detail::object_body_bits(f)) bodies_now.insert(c);
        });
        const CellSet passable = passable_now(obstacles);
        const CellSet on_foot = walk_of(passable);
        const CellSet reached = widened(on_foot, passable, true);
        const CellSet walked = widened(on_foot, passable, false);
        // What the searches read of a cell, taken once a pass (nothing changes before the
        // carve): bit 0 the ground a corridor may cross (land off the barrier, no object body),
        // bit 1 a seal stone, bit 2 an obstacle to carve.
        std::vector<std::uint8_t> ground;
        flat::Words across_bits;  // bit 0 of the ground, and the seal stones, as words
        flat::Words seal_bits;
        flat::Words walked_bits;
        const auto walked_words = [&]() -> const flat::Words& {
            if (walked_bits.empty()) walked_bits = flat::words_of(walked);
            return walked_bits;
        };
        const auto corridor_ground = [&]() -> const std::vector<std::uint8_t>& {
            if (!ground.empty()) return ground;
            ground.assign(SQUARE, 0);
            across_bits.assign(grid::cell_set::DOMAIN_WORDS, 0);
            seal_bits.assign(grid::cell_set::DOMAIN_WORDS, 0);
            CellSet across = terrain_ok;
            across -= bodies_now;
            across.for_each([&](Cell c) {
                const std::size_t i = at(c);
                ground[i] |= 1;
                across_bits[i >> 6] |= std::uint64_t{1} << (i & 63);
            });
            cells.seal_stones.for_each([&](Cell c) {
                if (!in_domain(c)) return;
                const std::size_t i = at(c);
                ground[i] |= 2;
                seal_bits[i >> 6] |= std::uint64_t{1} << (i & 63);
            });
            obstacles.for_each([&](Cell c) { ground[at(c)] |= 4; });
            return ground;
        };
        // The two 0-1 searches over 4-neighbours from the walked cells (ascending order). A
        // free step goes to the front of the queue, so they keep their own deque (Corridor).
        const auto corridor = [&](bool avoid_seals) {
            const std::vector<std::uint8_t>& g = corridor_ground();
            Corridor out;
            out.ground = g.data();
            out.refuse = avoid_seals ? 2 : 0;
            // Every walked cell starts at 0, but only one with a step to ground outside the
            // walk can lower a count: the others leave the queue with nothing done, so they
            // never enter it (the order of the rest is kept).
            walked.for_each([&](Cell c) { out.dist[at(c)] = 0; });
            const flat::Words& from = walked_words();
            out.walked = &from;
            out.outside.resize(grid::cell_set::DOMAIN_WORDS);
            for (std::size_t w = 0; w < out.outside.size(); ++w)
                out.outside[w] = across_bits[w] & ~from[w] & (avoid_seals ? ~seal_bits[w] : ~std::uint64_t{0});
            flat::each_beside(from, out.outside, false, [&](std::int32_t i) { out.queue.push_back({i, 0}); });
            return out;
        };
        // Searched when a target or a pocket first needs them: a pass with nothing out of reach
        // carves nothing and needs neither.
        std::optional<Corridor> ns_search;
        std::optional<Corridor> all_search;
        const auto ns = [&]() -> Corridor& {
            if (!ns_search) ns_search = corridor(true);
            return *ns_search;
        };
        const auto all = [&]() -> Corridor& {
            if (!all_search) all_search = corridor(false);
            return *all_search;
        };
        CellSet to_open;
        const auto carve_to = [&](Cell target) {
            Corridor& use = ns().cost(target) != INF ? ns() : all();
            if (use.cost(target) == INF) return;
            Cell cur = target;
            for (;;) {
                if (cells.is_obstacle(cur)) to_open.insert(cur);
                const int d = use.cost(cur);
                if (d == 0 || d == INF) break;
                const std::int32_t p = use.before(cur);
                if (p < 0) break;
                cur = cell_at(p);
            }
        };
        // Targets, ascending.
        for (const Cell& t : targets_with(guards)) {
            if ((town_starts.contains(t) ? walked : reached).contains(t)) continue;
            Cell end = t;
            if (!passable_terrain(t)) {
                std::optional<Cell> best;
                for (const Cell& o : data::rmg_dirs::_4NB) {
                    const Cell n = t + o;
                    if (!passable_terrain(n)) continue;
                    if (!best || ns().cost(n) < ns().cost(*best)) best = n;
                }
                if (!best) continue;
                end = *best;
            }
            carve_to(end);
        }
        // Pockets: 4-connected parts of the unreached open ground.
        // The reach is a union of parts of `passable`, so the pockets are its other parts,
        // in ascending order of their least cell.
        const placement::reachability::Parts pockets(passable - reached);
        for (std::size_t k = 0; k < pockets.size(); ++k) {
            if (pockets.part_size(k) < static_cast<std::size_t>(_MIN_POCKET)) continue;
            // The cheapest cell, the first in ascending order among equals.
            Cell end = pockets.least(k);
            int best = ns().cost(end);
            for (const Cell* c = pockets.cells_begin(k); c != pockets.cells_end(k); ++c) {
                const int d = ns().cost(*c);
                if (d < best || (d == best && *c < end)) end = *c, best = d;
            }
            carve_to(end);
        }
        placement::carve_open(ctx, to_open.to_vector(), &sites);
        // Seating a guard adds a record: the kept positions are read again at the next carve.
        const std::size_t records = ctx.map->objects.size();
        if (_refight_carved_seals(ctx, to_open) != 0 || ctx.map->objects.size() != records) sites = {};
        // Only what the carve really opened counts; marked cells no object gave up do not.
        const std::int64_t opened = opened_of(ctx, to_open);
        result += opened;
        if (opened == 0) break;
    }
    result += _open_pinched_contacts(ctx, starts, 3, &sites, &region_cells);
    // What is still out of reach is named, never passed over: an object of value that neither
    // a walk nor a boat reaches is taken off the map and its value given back to its zone.
    const std::vector<OnFootZones> foot_zones = on_foot_zones(ctx);
    // The visit cells that only a boat reaches, in zones a player walks to (set by each call).
    std::vector<Cell> boat_only;
    const auto out_of_reach = [&] {
        boat_only.clear();
        // The boats will wait where this reach boards them: those shores are kept for them.
        ctx._boat_landings.clear();
        const CellSet reached = reach_of(passable_now(cells.cells_with(Occ::OBSTACLE)), true, &ctx._boat_landings);
        for (const auto& [boat, board] : ctx._boat_landings) {
            ctx.reserve_clear(boat);
            ctx.reserve_clear(board);
        }
        const auto at_or_beside = [](const CellSet& r, Cell t) {
            if (r.contains(t)) return true;
            for (const Cell& o : data::rmg_dirs::_4NB)
                if (r.contains(t + o)) return true;
            return false;
        };
        // An object in a land zone that the template joins to a player's zone over land is
        // walked to from that player's town: a boat alone does not reach it for him.
        const CellSet passable = passable_now(cells.cells_with(Occ::OBSTACLE));
        std::vector<std::pair<const OnFootZones*, CellSet>> walks;
        for (const OnFootZones& home : foot_zones)
            walks.emplace_back(&home, widened(strict_reach(ctx, {home.start}, passable), passable, false));
        const std::vector<Cell>& visits = object_visits();
        const CellSet object_cells(visits.begin(), visits.end());
        std::vector<Cell> unreached;
        for (const Cell& t : targets_now()) {
            if (!at_or_beside(reached, t)) {
                unreached.push_back(t);
                continue;
            }
            if (walks.empty() || !object_cells.contains(t)) continue;
            const auto reg = ctx.region().find(t);
            if (reg == ctx.region().end() || !reg->second.is_zone()) continue;
            const domain::ZoneId zone = reg->second.zone_id();
            if (std::any_of(walks.begin(), walks.end(), [&](const auto& w) {
                    return w.first->zones.contains(zone) && !at_or_beside(w.second, t);
                }))
                boat_only.push_back(t);
        }
        return unreached;
    };
    std::vector<Cell> unreached = out_of_reach();
    // A few such objects (on a ledge a walker cannot step onto) go like the unreached ones;
    // more of them mean land cut off from the player's, which the run names instead.
    const bool few = boat_only.size() <= _FEW_BOAT_ONLY;
    std::vector<Cell> lost = unreached;
    if (few) lost.insert(lost.end(), boat_only.begin(), boat_only.end());
    // The bodies taken off free their cells: the walks are judged again over them.
    if (!lost.empty() && (_take_back_unreached(ctx, lost) > 0)) {
        body = body_cells(occ);
        unreached = out_of_reach();
    }
    if (!boat_only.empty()) {
        core::console() << "    WARNING: repair: " << boat_only.size()
                        << " target(s) only a boat reaches in zones a player walks to: " << list_cells(boat_only) << "\n";
        std::map<std::string, std::vector<Cell>> by_zone;
        for (const Cell& t : boat_only)
            by_zone["zone " + ctx.region().find(t)->second.zone_id().str()].push_back(t);
        for (const auto& [where, cells] : by_zone)
            ctx.faults.push_back(where + ": " + std::to_string(cells.size()) +
                                 " object(s) only a boat reaches, though the template joins the zone to a player's over land: " +
                                 list_cells(cells));
    }
    ctx._unreached_targets = unreached;
    if (!unreached.empty()) {
        core::console() << "    WARNING: repair: " << unreached.size() << " target(s) still unreachable after "
                        << passes << " pass(es): " << list_cells(unreached) << "\n";
        // One fault a zone, naming the cells no walk or boat reaches.
        std::map<std::string, std::vector<Cell>> by_zone;
        for (const Cell& t : unreached) {
            const auto it = ctx.region().find(t);
            by_zone[it != ctx.region().end() && it->second.is_zone() ? "zone " + it->second.zone_id().str()
                                                                      : std::string("outside the zones")]
                .push_back(t);
        }
        for (const auto& [where, cells] : by_zone)
            ctx.faults.push_back(where + ": " + std::to_string(cells.size()) +
                                 " object(s) no walk and no boat reaches: " + list_cells(cells));
    }
    return result;
}

void RepairStage::_widen_reach(MapState& ctx, CellSet& reached, const CellSet& passable,
                               const std::vector<Cell>& arrivals, std::vector<std::pair<Cell, Cell>>* landings,
                               bool boats) {
    const CellSet& water = ctx.water_cells();
    // The basins as the boats sail them: a pond that a road parts from the sea gets no boat.
    const std::vector<CellSet> sailed_basins = water.empty() || !boats ? std::vector<CellSet>{} : water::_sailed_basins(ctx);
    const std::vector<CellSet>* basins = water.empty() || !boats ? nullptr : &sailed_basins;
    std::vector<bool> sailed(basins ? basins->size() : 0, false);
    bool linked = arrivals.empty();
    const auto far_links = placement::reachability::far_link_ends(ctx);
    for (bool grew = true; grew;) {
        grew = false;
        // A far link's gateway pair takes a hero from a reached end to the other.
        for (const auto& [a, b] : far_links)
            for (const auto& [from, to] : {std::pair{a, b}, std::pair{b, a}}) {
                if (!placement::reachability::at_or_beside(reached, from) || placement::reachability::at_or_beside(reached, to)) continue;
                std::vector<Cell> seeds;
                for (const Cell& s : {to, to + Cell{-1, 0}, to + Cell{1, 0}, to + Cell{0, -1}, to + Cell{0, 1}})
                    if (passable.contains(s) && !reached.contains(s)) seeds.push_back(s);
                if (seeds.empty()) continue;
                reached |= strict_reach(ctx, seeds, passable);
                grew = true;
            }
        // The gates between the levels join what they stand in: the other level is one network.
        if (!linked && std::any_of(arrivals.begin(), arrivals.end(), [&](Cell a) { return reached.contains(a); })) {
            linked = true;
            std::vector<Cell> seeds;
            for (const Cell& a : arrivals)
                if (passable.contains(a) && !reached.contains(a)) seeds.push_back(a);
            reached |= strict_reach(ctx, seeds, passable);
            grew = true;
        }
        // A basin of the sea (where the boats go) takes a hero to every shore of it when a boat
        // can wait for him at reached zone land (a free sea cell of a zone, away from the map's
        // edge, with a free boarding cell beside it), or when a shipyard on it is reached.
        for (std::size_t b = 0; basins && b < basins->size(); ++b) {
            if (sailed[b]) continue;
            const CellSet& basin = (*basins)[b];
            std::optional<std::pair<Cell, Cell>> landing;
            for (const Cell& w : basin) {
                if (landing) break;
                for (const Cell& d : data::rmg_dirs::_4NB) {
                    if (reached.contains(w + d) && water::_landing_ok(ctx, w, w + d)) {
                        landing = std::pair{w, w + d};
                        break;
                    }
                }
            }
            bool yard = false;
            for (const auto& [z, dock] : ctx.shipyard_dock) {
                if (!basin.contains(dock)) continue;
                for (const Cell& d : data::rmg_dirs::_8NB) yard = yard || reached.contains(dock + d);
            }
            if (!landing && !yard) continue;
            if (landing && !yard && landings) landings->push_back(*landing);
            sailed[b] = true;
            std::vector<Cell> seeds;
            for (const Cell& w : basin)
                for (const Cell& d : data::rmg_dirs::_4NB)
                    if (passable.contains(w + d) && !reached.contains(w + d)) seeds.push_back(w + d);
            reached |= strict_reach(ctx, seeds, passable);
            grew = true;
        }
    }
}

std::int64_t RepairStage::_take_back_unreached(MapState& ctx, const std::vector<Cell>& unreached) {
    const CellSet lost(unreached.begin(), unreached.end());
    std::vector<Cell> bodies;
    std::map<Cell, double> registered;
    for (const auto& t : ctx.guard_targets) registered.emplace(t.anchor, t.value);
    std::map<Cell, std::pair<domain::ZoneId, double>> owed;
    for (const auto& obj : ctx.interactive_objects()) {
        if (placement::UNDISPLACEABLE.count(obj.kind) || obj.kind == "boat") continue;
        const auto visits = placement::_visits_of(ctx, obj.anchor);
        if (visits.empty() || std::any_of(visits.begin(), visits.end(), [&](Cell v) { return !lost.contains(v); }))
            continue;
        const auto zone = ctx.region().find(obj.anchor);
        if (zone == ctx.region().end() || !zone->second.is_zone()) continue;
        const auto reg = registered.find(obj.anchor);
        const double value = reg != registered.end()
                                 ? reg->second
                                 : static_cast<double>(data::rmg_values::object_value(obj.kind, obj.subtype));
        owed.emplace(obj.anchor, std::pair{zone->second.zone_id(), value});
        bodies.push_back(obj.anchor);
    }
    std::vector<placement::Displaced> gone =
        bodies.empty() ? std::vector<placement::Displaced>{} : placement::displace_objects(ctx, bodies);
    // A guard nobody reaches guards nothing: it goes too.
    CellSet guards;
    for (const Cell& c : unreached)
        if (ctx.cells->is_guard(c)) guards.insert(c);
    placement::remove_guards(ctx, guards);
    for (const Cell& g : guards) gone.push_back({"random_monster", "", g});
    if (gone.empty()) return 0;
    std::string names;
    for (const auto& d : gone) {
        if (const auto it = owed.find(d.anchor); it != owed.end())
            ctx.zone_value[it->second.first] -= static_cast<std::int64_t>(it->second.second);
        if (!names.empty()) names += ", ";
        names += d.kind + (d.subtype.empty() ? "" : "/" + d.subtype) + " at (" + std::to_string(d.anchor.r) + ", " +
                 std::to_string(d.anchor.c) + ")";
    }
    if (!gone.empty())
        core::console() << "    repair: took " << gone.size()
                        << " object(s) no walk and no boat reaches off the map, their value back to the zone: "
                        << names << "\n";
    return static_cast<std::int64_t>(gone.size());
}

// ---------------------------------------------------------------- pinched diagonal contacts

std::int64_t RepairStage::_open_pinched_contacts(MapState& ctx, const std::vector<Cell>& starts, int max_iter,
                                                 placement::CarveSites* sites, const CellSet* region_cells) {
    const auto& cells = *ctx.cells;
    std::int64_t count = 0;
    CellSet own_ground;
    if (!region_cells)
        for (const auto& [c, region] : ctx.region()) own_ground.insert(c);
    const CellSet& ground = region_cells ? *region_cells : own_ground;
    // Nothing but these carves edits the records between the passes.
    placement::CarveSites own_sites;
    if (!sites) sites = &own_sites;
    WalkSoFar last_walk;
    const auto walk = [&](const std::vector<Cell>& seeds, const CellSet& passable) {
        return strict_reach(ctx, seeds, passable);
    };
    for (int pass = 0; pass < max_iter; ++pass) {
        CellSet passable = ground;
        passable -= foot_blockers(ctx.occ());
        std::vector<Cell> seeds;
        for (const Cell& s : starts)
            if (passable.contains(s)) seeds.push_back(s);
        const CellSet reached = last_walk.walk(seeds, passable, walk);
        CellSet carve;
        // A barrier cell in or beside the corridor or the line of a link that does not join
        // the zone whose ground it would open to stays shut: opened, it could join that
        // ground to the link's line past the link's guard.
        const auto foreign_passage = [&](Cell c, const std::optional<domain::ZoneId>& zone) {
            return std::any_of(ctx.gate_list.begin(), ctx.gate_list.end(), [&](const generator::GateRecord& rec) {
                if (zone && (rec.near == *zone || rec.far.zone() == zone)) return false;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc) {
                        const Cell n{c.r + dr, c.c + dc};
                        if (rec.corridor.contains(n) ||
                            (rec.line && std::find(rec.line->begin(), rec.line->end(), n) != rec.line->end()))
                            return true;
                    }
                return false;
            });
        };
        // Only a cell with a reached diagonal neighbour has a contact.
        const CellSet unreached = passable - reached;
        const auto contact = [&](Cell p) {
            const auto at_p = ctx.region().find(p);
            const std::optional<domain::ZoneId> zone = at_p != ctx.region().end() && at_p->second.is_zone()
                                                           ? std::optional<domain::ZoneId>(at_p->second.zone_id())
                                                           : std::nullopt;
            const auto usable = [&](Cell c) {
                return cells.is_obstacle(c) && !cells.is_body(c) && !(cells.is_barrier(c) && foreign_passage(c, zone));
            };
            for (int dr : {-1, 1}) {
                for (int dc : {-1, 1}) {
                    if (!reached.contains(Cell{p.r + dr, p.c + dc})) continue;
                    const Cell sh1{p.r + dr, p.c};
                    const Cell sh2{p.r, p.c + dc};
                    std::optional<Cell> pick;
                    for (const Cell& sh : {sh1, sh2})
                        if (!pick && usable(sh) && !cells.is_seal(sh)) pick = sh;
                    for (const Cell& sh : {sh1, sh2})
                        if (!pick && usable(sh)) pick = sh;
                    if (pick) carve.insert(*pick);
                }
            }
        };
        std::size_t unreached_inside = 0;
        std::size_t reached_inside = 0;
        const flat::Words unreached_bits = flat::words_of(unreached, &unreached_inside);
        const flat::Words reached_bits = flat::words_of(reached, &reached_inside);
        if (unreached_inside != unreached.size() || reached_inside != reached.size())
            unreached.for_each(contact);  // cells off the square: each one asked
        else
            flat::each_beside(unreached_bits, reached_bits, true, [&](std::int32_t i) { contact(cell_at(i)); });
        if (carve.empty()) break;
        placement::carve_open(ctx, carve.to_vector(), sites);
        // Only shoulders the carve really opened count.
        const std::int64_t opened = opened_of(ctx, carve);
        count += opened;
        if (opened == 0) break;
    }
    if (count != 0) core::console() << "    repair: opened " << count << " pinched diagonal shoulder(s)\n";
    return count;
}

}  // namespace brimsolt::stages::fill::repair
