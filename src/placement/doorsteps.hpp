// The doorstep index: for every side neighbour of an object's visit cells (a doorstep), the
// objects that can be entered from it, so that the sealing steps never close an object's last
// open doorstep. The index is cached on the context and rebuilt at the first query after the
// placed objects or the guard targets changed, so objects placed later (sealing included) are
// protected too; a generation without such changes builds it once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "placement/free_space.hpp"

namespace brimsolt::placement {

// One object that owns a doorstep: its anchor and its visit cells (shared by its records).
struct DoorstepOwner {
    Cell anchor;
    std::shared_ptr<const std::vector<Cell>> visits;
};

struct DoorstepOwners {
    std::map<Cell, std::vector<DoorstepOwner>> by_cell;
    // What the index was built from: the sizes of the object and guard-target lists and their
    // last anchors.
    struct Source {
        std::size_t objects = 0;
        std::size_t targets = 0;
        std::optional<Cell> last_object;
        std::optional<Cell> last_target;
        friend bool operator==(const Source&, const Source&) = default;
    } source;
};

// The index, built afresh with `rebuild` or when the objects or guard targets changed since.
const DoorstepOwners& doorstep_owners(MapState& ctx, bool rebuild = false);

// Whether closing `cell` would leave some object (other than the one at `skip_anchor`) with no
// open doorstep: every other doorstep outside the diamond or blocking foot.
bool is_last_doorstep(MapState& ctx, Cell cell, std::optional<Cell> skip_anchor = std::nullopt);

}  // namespace brimsolt::placement
