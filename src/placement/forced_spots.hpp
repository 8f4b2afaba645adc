// Last-resort spot searches of the town and mine stages: the town body test, the forced town
// and mine spots (the first cell of the zone's placeable pool that passes a relaxed test) and
// the footprint scan over every cell of a zone. They only read the map; the forced mine spot
// joins the visit cell it returns to the free-path skeleton, and the footprint scan draws one
// number when it has candidates.
#pragma once

#include <optional>

#include "placement/spots.hpp"

namespace brimsolt::placement {

// Whether a town anchored at (row, col) would stand on a gate line of a zone passage, or on or
// near a gate-clear cell (its 6 x 6 body, or the box of the town's largest footprint radius
// around the middle of the body: town_near_gate_clear).
bool town_body_blocked(const MapState& ctx, int row, int col);

// The first cell of the zone's placeable pool that passes the free-space test (skeleton cells
// allowed) and the town body test; absent when none does.
std::optional<Cell> force_town_spot(MapState& ctx, const ZoneId& zone, int town_fp, std::optional<Cell> visit,
                                    int pad);

// The first cell of the zone's placeable pool at which the anchor and the visit cell pass the
// free-space test without pad, the mine body touches no road, placed object, visit cell or
// gate-clear cell, and the visit cell can be grafted onto the skeleton (the graft of the
// returned cell stays).
std::optional<Cell> force_mine_spot(MapState& ctx, const ZoneId& zone, const EntryPtr& entry, Cell voff);

// Any cell of the zone at which the entry's catalogue footprint is clear and, with a visit
// offset, the visit cell has a walkable side; cells beside the free-path net are preferred.
// One randrange over the candidates, none without candidates.
std::optional<Cell> _any_footprint_spot(MapState& ctx, const ZoneId& z, const EntryPtr& entry,
                                        std::optional<Cell> voff = std::nullopt);

}  // namespace brimsolt::placement
