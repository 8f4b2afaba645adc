#include "stages/links/entrances.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/console.hpp"
#include "grid/cell_set.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement.hpp"
#include "placement/reachability.hpp"

namespace brimsolt::stages::links {

CellSet _passable(const MapState& ctx) {
    CellSet out;
    const CellSet& water = ctx.water_cells();
    for (const auto& [cell, value] : ctx.region())
        if (!water.contains(cell) && !ctx.cells->blocks_foot(cell)) out.insert(cell);
    return out;
}

bool _openable(const MapState& ctx, Cell cell) {
    const auto& cells = *ctx.cells;
    return cells.is_obstacle(cell) && !cells.is_body(cell) && !cells.is_guard(cell);
}

std::vector<std::pair<const GateRecord*, int>> _gates_of(const MapState& ctx, const ZoneId& zone) {
    std::vector<std::pair<const GateRecord*, int>> out;
    for (const GateRecord& rec : ctx.gate_list) {
        if (rec.near == zone)
            out.emplace_back(&rec, -1);
        else if (rec.far == zone)
            out.emplace_back(&rec, 1);
    }
    return out;
}

std::optional<std::vector<Cell>> _line_toward(const MapState& ctx, const GateRecord& rec, int sign, const ZoneId& zone) {
    std::vector<Cell> walk;
    const auto& region = ctx.region();
    for (int t = 1; t <= _EXTEND_CAP; ++t) {
        const Cell cell{rec.cell.r + sign * rec.dir.r * t, rec.cell.c + sign * rec.dir.c * t};
        if (!ctx.geo().in_diamond(cell.r, cell.c)) return std::nullopt;
        const auto it = region.find(cell);
        if (it != region.end() && !it->second.is_barrier() && !(it->second == zone)) return std::nullopt;
        if (it != region.end() && it->second == zone && !ctx.cells->blocks_foot(cell)) return walk;
        walk.push_back(cell);
    }
    return std::nullopt;
}

namespace {

// The land of the region map off the water and the zone of each of its cells, read once a
// step: carving changes which cells block, never the regions or the water.
struct ZoneGround {
    CellSet land;
    std::vector<ZoneId> zones;  // distinct zones, in the order the region map holds them
    std::vector<std::int32_t> slot;  // over the dense square: index into zones, -1 for none
    std::map<Cell, std::int32_t> spill_slot;  // cells outside the square

    explicit ZoneGround(const MapState& ctx) : slot(static_cast<std::size_t>(grid::cell_set::DOMAIN_ROWS) * grid::cell_set::DOMAIN_COLS, -1) {
        const CellSet& water = ctx.water_cells();
        std::size_t last = 0;
        for (const auto& [cell, value] : ctx.region()) {
            if (water.contains(cell)) continue;
            land.insert(cell);
            if (!value.is_zone()) continue;
            const ZoneId& zone = value.zone_id();
            // Neighbouring cells mostly share a zone, so the last one met is asked first.
            if (zones.empty() || !(zones[last] == zone)) {
                last = static_cast<std::size_t>(std::find(zones.begin(), zones.end(), zone) - zones.begin());
                if (last == zones.size()) zones.push_back(zone);
            }
            if (grid::cell_set::in_domain(cell))
                slot[CellSet::square_index(cell)] = static_cast<std::int32_t>(last);
            else
                spill_slot.emplace(cell, static_cast<std::int32_t>(last));
        }
    }
    std::int32_t slot_of(Cell c) const {
        if (grid::cell_set::in_domain(c)) return slot[CellSet::square_index(c)];
        const auto it = spill_slot.find(c);
        return it == spill_slot.end() ? -1 : it->second;
    }
    // The cells of the land a walker may stand on now: _passable.
    CellSet passable(const MapState& ctx) const {
        CellSet out = land;
        CellSet blocked;
        land.for_each([&](Cell c) {
            if (ctx.cells->blocks_foot(c)) blocked.insert(c);
        });
        out -= blocked;
        return out;
    }
};

std::vector<ZoneId> sealed_zones(const MapState& ctx, const std::vector<Cell>& starts, const ZoneGround& ground) {
    const CellSet passable = ground.passable(ctx);
    std::vector<Cell> seeds;
    for (const Cell& s : starts)
        if (passable.contains(s)) seeds.push_back(s);
    const CellSet reached = placement::reachability::strict_reach(ctx, seeds, passable);
    // Per zone: passable cells, reached ones, and the rank of its first passable cell.
    const std::size_t n = ground.zones.size();
    std::vector<std::int64_t> cells(n, 0), reached_cells(n, 0);
    std::vector<std::int64_t> first(n, -1);
    std::int64_t rank = 0;
    passable.for_each([&](Cell c) {
        const std::int32_t k = ground.slot_of(c);
        if (k < 0) return;
        const auto i = static_cast<std::size_t>(k);
        if (first[i] < 0) first[i] = rank++;
        ++cells[i];
        if (reached.contains(c)) ++reached_cells[i];
    });
    // Zone text -> counts; the text orders the result, and of the zones of one text the one
    // whose passable cells come first keeps its text.
    using Counts = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::size_t>;  // first, cells, reached, zone
    std::map<std::string, Counts> by_zone;
    for (std::size_t i = 0; i < n; ++i) {
        if (first[i] < 0) continue;
        auto [it, added] = by_zone.try_emplace(ground.zones[i].str(), first[i], 0, 0, i);
        auto& [at, total, got, zone] = it->second;
        if (first[i] < at) at = first[i], zone = i;
        total += cells[i];
        got += reached_cells[i];
    }
    std::vector<ZoneId> out;
    for (const auto& [text, counts] : by_zone)
        if (std::get<1>(counts) >= 1 && std::get<2>(counts) == 0) out.push_back(ground.zones[std::get<3>(counts)]);
    return out;
}

}  // namespace

std::vector<ZoneId> EntranceStage::_sealed_zones(const MapState& ctx, const std::vector<Cell>& starts) const {
    return sealed_zones(ctx, starts, ZoneGround(ctx));
}

std::int64_t EntranceStage::_open_crossing(MapState& ctx, const ZoneId& zone) const {
    CellSet to_open;
    for (const auto& [rec, sign] : _gates_of(ctx, zone)) {
        const auto walk = _line_toward(ctx, *rec, sign, zone);
        if (!walk) continue;
        for (const Cell& c : *walk)
            if (_openable(ctx, c)) to_open.insert(c);
        if (_openable(ctx, rec->cell)) to_open.insert(rec->cell);
    }
    if (to_open.empty()) return 0;
    placement::carve_open(ctx, std::vector<Cell>(to_open.begin(), to_open.end()));
    return static_cast<std::int64_t>(to_open.size());
}

std::int64_t EntranceStage::open(MapState& ctx) {
    const std::vector<Cell> starts = placement::reachability::flood_starts(ctx);
    if (starts.empty()) return 0;
    const ZoneGround ground(ctx);
    std::int64_t opened = 0;
    for (std::size_t pass = 0; pass <= ctx.all_zones.size(); ++pass) {
        const std::vector<ZoneId> sealed = sealed_zones(ctx, starts, ground);
        if (sealed.empty()) break;
        std::int64_t did = 0;
        for (const ZoneId& zone : sealed) did += _open_crossing(ctx, zone);
        opened += did;
        if (did == 0) break;
    }
    // Only a note: a zone of the sea is reached by boat, and the reachability repair names
    // whatever neither a walk nor a boat reaches.
    for (const ZoneId& zone : sealed_zones(ctx, starts, ground))
        core::console() << "    entrance: zone " << zone.str()
                        << " has no way in on foot (its crossing could not be opened: bodies or no gate);"
                           " the reachability repair still looks for a walk or a boat to it\n";
    if (opened > 0) core::console() << "    entrance: opened " << opened << " cell(s) of sanctioned crossing\n";
    return opened;
}

void EntranceStage::run(MapState& ctx) { open(ctx); }

}  // namespace brimsolt::stages::links
