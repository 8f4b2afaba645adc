#include "stages/links/entrances.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "core/console.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "placement/placement.hpp"
#include "stages/fill/repair.hpp"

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

std::vector<ZoneId> EntranceStage::_sealed_zones(const MapState& ctx, const std::vector<Cell>& starts) const {
    const CellSet passable = _passable(ctx);
    std::vector<Cell> seeds;
    for (const Cell& s : starts)
        if (passable.contains(s)) seeds.push_back(s);
    const CellSet reached = repair::strict_reach(ctx, seeds, passable);
    // (zone, passable cells, reached ones) in the order the zones are first met; neighbouring
    // cells mostly share a zone, so the last one met is asked first.
    using Counts = std::tuple<ZoneId, std::int64_t, std::int64_t>;
    std::vector<Counts> met;
    std::size_t last = 0;
    const auto& region = ctx.region();
    for (const Cell& c : passable) {
        const auto zone = region.find(c)->second.zone();
        if (!zone) continue;
        if (met.empty() || !(std::get<0>(met[last]) == *zone)) {
            last = static_cast<std::size_t>(
                std::find_if(met.begin(), met.end(), [&](const Counts& m) { return std::get<0>(m) == *zone; }) -
                met.begin());
            if (last == met.size()) met.emplace_back(*zone, 0, 0);
        }
        ++std::get<1>(met[last]);
        if (reached.contains(c)) ++std::get<2>(met[last]);
    }
    // Zone text -> counts; the text orders the result, and the zone first met keeps its text.
    std::map<std::string, Counts> by_zone;
    for (const auto& [zone, cells, reached_cells] : met) {
        auto [it, added] = by_zone.try_emplace(zone.str(), zone, 0, 0);
        std::get<1>(it->second) += cells;
        std::get<2>(it->second) += reached_cells;
    }
    std::vector<ZoneId> out;
    for (const auto& [text, counts] : by_zone)
        if (std::get<1>(counts) >= 1 && std::get<2>(counts) == 0) out.push_back(std::get<0>(counts));
    return out;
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
    const std::vector<Cell> starts = repair::flood_starts(ctx);
    if (starts.empty()) return 0;
    std::int64_t opened = 0;
    for (std::size_t pass = 0; pass <= ctx.all_zones.size(); ++pass) {
        const std::vector<ZoneId> sealed = _sealed_zones(ctx, starts);
        if (sealed.empty()) break;
        std::int64_t did = 0;
        for (const ZoneId& zone : sealed) did += _open_crossing(ctx, zone);
        opened += did;
        if (did == 0) break;
    }
    for (const ZoneId& zone : _sealed_zones(ctx, starts))
        core::console() << "    !! entrance: zone " << zone.str()
                        << " cannot be entered on foot \u2014 its crossing could not be opened (bodies or no gate)\n";
    if (opened > 0) core::console() << "    entrance: opened " << opened << " cell(s) of sanctioned crossing\n";
    return opened;
}

void EntranceStage::run(MapState& ctx) { open(ctx); }

}  // namespace brimsolt::stages::links
