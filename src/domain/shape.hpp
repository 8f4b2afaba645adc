// The fixed geometry of one map object as model-frame offsets from its anchor: body, visit
// cells (the first is the entrance), guard seats and picture cells, whether it blocks flying
// and whether a hero steps onto it. Queries give absolute model-frame cells for an anchor.
#pragma once

#include <cstddef>
#include <set>
#include <string_view>
#include <vector>

#include "core/cell.hpp"
#include "core/json_fwd.hpp"

namespace brimsolt::data::catalog {
class CatalogObject;
}

namespace brimsolt::domain::shape {

using Offsets = std::vector<core::Cell>;
using Cells = std::set<core::Cell>;

struct Shape {
    Offsets body{};
    Offsets visits{};
    Offsets guards{};
    Offsets sprite{};
    bool blocks_fly = false;
    bool walk_onto = false;

    // From the object's footprint, its catalogue view (visits, guards and sprite; none
    // without one) and whether its kind is stepped onto.
    static Shape of(std::string_view kind, const core::Json* entry,
                    const data::catalog::CatalogObject* cat = nullptr);
    // Render-frame offsets moved back by RENDER_SHIFT, in input order.
    static Offsets _to_model(const Offsets& render_offsets);

    // True when it has a body, visit or sprite offset.
    explicit operator bool() const { return !body.empty() || !visits.empty() || !sprite.empty(); }

    Cells body_at(core::Cell anchor) const;
    Cells visits_at(core::Cell anchor) const;
    Cells guards_at(core::Cell anchor) const;
    Cells sprite_at(core::Cell anchor) const;
    // Guard seats within one cell of the entrance, else all seats.
    Cells entrance_guards_at(core::Cell anchor) const;
    // Visit cells for a walk-onto object; otherwise the 4-neighbours of the visit cells that
    // are neither visit nor body cells.
    Cells accessible_at(core::Cell anchor) const;
    Cells blocking_at(core::Cell anchor) const;
    Cells claimed_at(core::Cell anchor) const;
    // Body offsets, with the visit offsets unless walk-onto; sorted, no duplicates.
    Offsets blocking_offsets() const;

    friend bool operator==(const Shape&, const Shape&) = default;
};

// Neighbour offsets in the order up, down, left, right.
inline constexpr core::Cell _4NB[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

}  // namespace brimsolt::domain::shape

template <>
struct std::hash<brimsolt::domain::shape::Shape> {
    std::size_t operator()(const brimsolt::domain::shape::Shape& s) const noexcept;
};
