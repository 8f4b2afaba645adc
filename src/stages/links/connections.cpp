/*
 * Walks the gate list and puts a guard army on the crossing of each gate whose connection type and
 * guard value call for one. _guard_seat orders the crossing's cells from the near side to the far
 * side, cuts out the stretch between the two zones and draws a seat from it. It leaves the
 * candidates in _window, where run looks for a substitute if the drawn seat is taken; the next
 * gate overwrites them. Seat draws and army picks share ctx.rng, so changing the number or order
 * of draws changes later gates too. A gate whose guard finds no seat is noted in ctx.faults and
 * the loop goes on.
 */
#include "stages/links/connections.hpp"

#include <algorithm>

#include "core/cell_text.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "data/rmg_dirs.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"

namespace brimsolt::stages::links {

namespace {

using domain::RegionValue;

constexpr std::int64_t NO_GUARD_VALUE = 0;

// Whether one of the eight neighbours of the cell lies in the region.
bool touches(const MapState& ctx, Cell c, const RegionValue& region) {
    const auto& map = ctx.region();
    for (const Cell& d : data::rmg_dirs::_8NB) {
        const auto it = map.find(c + d);
        if (it != map.end() && it->second == region) return true;
    }
    return false;
}

bool seatable(const MapState& ctx, Cell c) {
    return ctx.geo().in_diamond(c.r, c.c) && !ctx.cells->is_occupied(c);
}

std::string connection_text(const domain::connection::Connection& conn) {
    return conn.zone_a.str() + "-" + conn.zone_b.str();
}

}  // namespace

Cell ConnectionsStage::_guard_seat(MapState& ctx, const generator::GateRecord& rec) {
    const Cell cell = rec.cell;
    // The early returns below leave the gate cell as the only candidate.
    _window = {cell};
    if (!rec.line || rec.line->empty() || !rec.near_door) return cell;
    const Cell nd = *rec.near_door;
    const Cell gdir = rec.dir;
    std::vector<Cell> ordered = *rec.line;
    // Counts the steps from the near door along the gate's direction: with direction (0,1) and
    // door (10,5), cell (10,8) gets 3. The stable sort keeps cells of equal rank in the order of
    // the line.
    const auto key = [&](Cell c) { return (c.r - nd.r) * gdir.r + (c.c - nd.c) * gdir.c; };
    std::stable_sort(ordered.begin(), ordered.end(), [&](Cell a, Cell b) { return key(a) < key(b); });
    // The size stands for "not found"; a line with no cell beside the far region falls back to the
    // gate cell.
    std::size_t last = ordered.size();
    for (std::size_t i = 0; i < ordered.size(); ++i)
        if (touches(ctx, ordered[i], rec.far)) {
            last = i;
            break;
        }
    if (last == ordered.size()) return cell;
    std::size_t first = last;
    // Searches backwards from the far end, index 0 included, for the last cell that still touches
    // the near zone. If cells 0 and 1 touch the near zone and 3 and 4 the far one, the window is 1
    // to 3. Without a match it is the single cell at last.
    for (std::size_t i = last + 1; i-- > 0;)
        if (touches(ctx, ordered[i], RegionValue(rec.near))) {
            first = i;
            break;
        }
    _window.assign(ordered.begin() + static_cast<std::ptrdiff_t>(first),
                   ordered.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    const CellSet line(rec.line->begin(), rec.line->end());
    const auto& region = ctx.region();
    // Barrier cells count as walls unless the gate clearance or the crossing's own line holds
    // them, since a wide crossing would otherwise seem walled by its own cells.
    const auto solid = [&](Cell c) {
        if (ctx.cells->blocks_foot(c)) return true;
        const auto it = region.find(c);
        return it != region.end() && it->second.is_barrier() && !(ctx._gate_clear && ctx._gate_clear->contains(c)) &&
               !line.contains(c);
    };
    // The two neighbours at right angles to the gate's direction: above and below for a crossing
    // along the columns, left and right otherwise.
    const std::array<Cell, 2> across = gdir.c != 0 ? std::array<Cell, 2>{{{-1, 0}, {1, 0}}}
                                                   : std::array<Cell, 2>{{{0, -1}, {0, 1}}};
    std::vector<Cell> narrow;
    for (const Cell& c : _window)
        if (solid(c + across[0]) && solid(c + across[1])) narrow.push_back(c);
    if (!narrow.empty()) {
        // run then looks for a substitute among the narrow cells alone, not in the rest of the
        // stretch.
        _window = narrow;
        const auto i = ctx.rng.randint(0, static_cast<std::int64_t>(narrow.size()) - 1);
        return narrow[static_cast<std::size_t>(i)];
    }
    const auto i = ctx.rng.randint(static_cast<std::int64_t>(first), static_cast<std::int64_t>(last));
    return ordered[static_cast<std::size_t>(i)];
}

void ConnectionsStage::run(MapState& ctx) {
    using domain::rules::ConnectionType;
    for (const generator::GateRecord& rec : ctx.gate_list) {
        const auto& conn = rec.conn;
        // Called before the type and value tests, so a gate that gets no guard can still use up a
        // random draw; moving the call down would shift the draws of later gates.
        Cell gate = _guard_seat(ctx, rec);
        const ZoneId& zone_name = rec.near;
        if (conn.type != ConnectionType::GUARDED && conn.type != ConnectionType::STANDARD) continue;
        if (!seatable(ctx, gate)) {
            // Takes the first free candidate without another draw.
            const auto it = std::find_if(_window.begin(), _window.end(), [&](Cell c) { return seatable(ctx, c); });
            if (it == _window.end()) {
                core::console() << "    WARNING: gate \u0413\u041e has NO free seat on its crossing " << cell_text(rec.cell)
                                << " (near=" << zone_name.str() << ") \u2014 gate left UNGUARDED\n";
                ctx.faults.push_back("link " + connection_text(conn) + ": no free seat for the guard of the gate at " +
                                     cell_text(rec.cell));
                continue;
            }
            gate = *it;
        }
        const std::int64_t target = conn.guard_value.value_or(NO_GUARD_VALUE);
        if (target <= 0) continue;
        // A level given by the connection wins over the one derived from the value. The derivation
        // uses the target before jitter, so the random change cannot move it to another level.
        int level = conn.guard ? *conn.guard : placement::guard_calc::level_from_value(static_cast<double>(target));
        if (level < 1 || level > 4)
            throw core::LookupError("connection " + connection_text(conn) + ": guard level " + std::to_string(level) +
                                    " is not one of the guard levels 1 to 4");
        const std::int64_t guard_value = placement::guard_calc::jitter_value(ctx, static_cast<double>(target));
        const bool is_water = ctx.water_cells().contains(gate);
        placement::guard_calc::Army army;
        if (MapState::DEBUG_ALL_HALFLINGS) {
            army = placement::guard_calc::halfling_army(static_cast<double>(guard_value));
        } else if (is_water) {
            // On water the level returned with the stacks replaces the one chosen above.
            std::tie(army, level) = placement::guard_calc::stacks(ctx, static_cast<double>(guard_value), zone_name, true);
        } else {
            placement::creature_data::GuardOptions options;
            // The army is picked for the jittered value, while the unchanged target is passed
            // along as the nominal one.
            options.nominal_value = static_cast<double>(target);
            army = placement::creature_data::pick_guard(static_cast<double>(guard_value), ctx.rng, options).stacks;
        }
        if (!place_monster(ctx, gate, level, army, is_water, true)) {
            core::console() << "    WARNING: gate \u0413\u041e FAILED to seat at " << cell_text(gate)
                            << " (near=" << zone_name.str() << ") \u2014 gate left UNGUARDED\n";
            ctx.faults.push_back("link " + connection_text(conn) + ": the guard of the gate at " + cell_text(rec.cell) +
                                 " could not be seated");
        }
        ctx.zone_value[zone_name] += 1;
    }
}

}  // namespace brimsolt::stages::links

namespace brimsolt::stages::links {

void stage_connections(generator::MapState& ctx) { generator::run_fresh<ConnectionsStage>(ctx); }

}  // namespace brimsolt::stages::links
