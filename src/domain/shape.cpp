/*
 * Gathers an object's offsets from its footprint and catalogue view once, then answers placement
 * questions by adding an anchor to the stored lists. The answers are sets, so cells shared by
 * body, visits and sprite appear once. The walk_onto flag decides whether visit cells count as
 * standing room or as obstacles.
 */
#include "domain/shape.hpp"

#include <cstdlib>

#include "core/json.hpp"
#include "data/catalog.hpp"
#include "domain/coords.hpp"
#include "domain/footprint.hpp"
#include "domain/objects.hpp"

namespace brimsolt::domain::shape {

namespace {

Cells at(core::Cell anchor, const Offsets& offsets) {
    Cells out;
    for (const auto& o : offsets) out.insert(anchor + o);
    return out;
}

}  // namespace

Offsets Shape::_to_model(const Offsets& render_offsets) {
    Offsets out;
    out.reserve(render_offsets.size());
    for (const auto& o : render_offsets) out.push_back(o - coords::RENDER_SHIFT);
    return out;
}

Shape Shape::of(std::string_view kind, const core::Json* entry, const data::catalog::CatalogObject* cat) {
    Shape s;
    if (auto fp = footprint::Footprint::of(kind, entry)) {
        s.body = _to_model(fp->render_offsets);
        s.blocks_fly = fp->blocks_fly;
    }
    if (cat) {
        // Visit offsets are stored as they come, without the shift that guards and sprite get;
        // shifting them too would move them against the body.
        s.visits = cat->visit_offsets();
        if (auto g = cat->guard_cells()) s.guards = _to_model(*g);
        s.sprite = _to_model(cat->sprite_cells());
    }
    s.walk_onto = objects::is_walk_onto(kind);
    return s;
}

Cells Shape::body_at(core::Cell anchor) const { return at(anchor, body); }
Cells Shape::visits_at(core::Cell anchor) const { return at(anchor, visits); }
Cells Shape::guards_at(core::Cell anchor) const { return at(anchor, guards); }
Cells Shape::sprite_at(core::Cell anchor) const { return at(anchor, sprite); }

Cells Shape::entrance_guards_at(core::Cell anchor) const {
    Cells seats = guards_at(anchor);
    if (visits.empty()) return seats;
    // Read from the offset list, not from visits_at, because the set is sorted and loses which
    // visit cell came first.
    const core::Cell entrance = anchor + visits.front();
    Cells near;
    // Diagonals count: for an entrance at (5, 5) a seat at (6, 6) is near and one at (5, 7) is
    // not.
    for (const auto& s : seats)
        if (std::abs(s.r - entrance.r) <= 1 && std::abs(s.c - entrance.c) <= 1) near.insert(s);
    return near.empty() ? seats : near;
}

Cells Shape::accessible_at(core::Cell anchor) const {
    Cells v = visits_at(anchor);
    if (walk_onto) return v;
    Cells own = v;
    for (const auto& b : body_at(anchor)) own.insert(b);
    Cells out;
    for (const auto& cell : v)
        for (const auto& d : _4NB) {
            const core::Cell n = cell + d;
            // A visit cell at (0, 0) with a body cell at (-1, 0) yields (1, 0), (0, -1) and (0,
            // 1).
            if (!own.count(n)) out.insert(n);
        }
    return out;
}

Cells Shape::blocking_at(core::Cell anchor) const {
    Cells out = body_at(anchor);
    if (!walk_onto)
        for (const auto& c : visits_at(anchor)) out.insert(c);
    return out;
}

// Visit cells are claimed even for a walk-onto object, unlike in blocking_at; guard seats are not
// included.
Cells Shape::claimed_at(core::Cell anchor) const {
    Cells out = body_at(anchor);
    for (const auto& c : visits_at(anchor)) out.insert(c);
    for (const auto& c : sprite_at(anchor)) out.insert(c);
    return out;
}

Offsets Shape::blocking_offsets() const {
    Cells all(body.begin(), body.end());
    if (!walk_onto) all.insert(visits.begin(), visits.end());
    return Offsets(all.begin(), all.end());
}

}  // namespace brimsolt::domain::shape

std::size_t std::hash<brimsolt::domain::shape::Shape>::operator()(
    const brimsolt::domain::shape::Shape& s) const noexcept {
    std::size_t h = 0;
    auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (const auto* list : {&s.body, &s.visits, &s.guards, &s.sprite}) {
        // Mixing in the length keeps list boundaries in the hash, so moving a cell from body to
        // visits changes what is mixed.
        mix(list->size());
        for (const auto& c : *list) mix(brimsolt::core::CellHash{}(c));
    }
    mix(s.blocks_fly);
    mix(s.walk_onto);
    return h;
}
