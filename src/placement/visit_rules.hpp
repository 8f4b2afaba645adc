// Whether an interactive object may stand on a spot as far as its doors are concerned: the
// main door inside the map, free, beside the free-path net and approachable; no door next to
// the barrier; a seat left for its guard; and every spare approach closable by a wall later.
// The tests read the context only and draw nothing. The guarded-object spot search that
// applies them is declared in placers.hpp.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "placement/spots.hpp"

namespace brimsolt::placement {

// The types whose main door may lie on a free-path cell.
extern const std::vector<std::string> DOOR_ON_NET_OK_;

// Every rule in order; the first that fails answers false. Without `voff` the visit offset
// comes from the entry, then from the context's measured offsets, else (0, 0).
bool visit_rules_ok(const MapState& ctx, Cell spot, const std::string& type_name, const std::string& subtype = "",
                    const EntryPtr& entry = nullptr, std::optional<Cell> voff = std::nullopt);

// The door cells of the object at the spot: the entry's visit offsets, else the type's stored
// offsets (measured from the cell above and left of the anchor), else spot + voff.
std::vector<Cell> _all_doors(const MapState& ctx, Cell spot, const std::string& type_name,
                             const std::string& subtype, const EntryPtr& entry, Cell voff);

// Whether the guard of the object at the spot (door v) will find a cell to stand on.
bool _guard_has_a_seat(const MapState& ctx, Cell v, Cell spot, const std::string& type_name,
                       const std::string& subtype, const EntryPtr& entry);

// Whether, for every seat the guard may take, the approaches of the doors it leaves
// uncovered are closed already or may carry a wall.
bool _visits_sealable(const MapState& ctx, Cell spot, const EntryPtr& entry, const std::string& type_name,
                      const std::string& subtype);

}  // namespace brimsolt::placement
