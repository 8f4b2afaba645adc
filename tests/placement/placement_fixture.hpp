// Contexts for the placement tests: a generation context on a map of a given size whose
// region map is our own (three zones in bands, a barrier line between two of them), over
// the portable or the native flag store.
#pragma once

#include <array>
#include <memory>

#include "core/random.hpp"
#include "generator/context_fixture.hpp"
#include "generator/map_state.hpp"
#include "grid/map_cells.hpp"
#include "grid/tile_map.hpp"
#include "placement/services_fixture.hpp"

namespace brimsolt::placement::testing {

using core::Cell;
using generator::MapState;
using grid::tile_map::Occ;
using grid::cell_set::CellSet;
using grid::tile_map::detail::NativeTileMap_;
using grid::tile_map::detail::PyTileMap_;

struct Context {
    std::unique_ptr<domain::template_::Template> tmpl;
    std::unique_ptr<MapState> state;
    MapState& operator*() { return *state; }
    MapState* operator->() { return state.get(); }
};

// Puts a fresh store of the wanted kind under the context.
inline void use_store(MapState& s, bool native) {
    if (native)
        s.cells->occ = std::make_unique<NativeTileMap_>(s.geo());
    else
        s.cells->occ = std::make_unique<PyTileMap_>(s.geo());
    s.cells->free_paths = grid::map_cells::detail::Skeleton_(*s.cells->occ);
}

// Zone 1 above the middle row, zone 2 below it, zone 3 in the right quarter; the barrier
// runs along the middle row. Written in ascending (row, col) order.
inline void band_regions(MapState& s) {
    s.region().clear();
    const int mid = s.geo().map_size / 2;
    for (const auto& t : s.geo().iter_cells()) {
        const Cell c{t.row, t.col};
        if (t.row == mid)
            s.region().insert_or_assign(c, domain::BarrierRegion{});
        else if (t.col > s.geo().map_size * 3 / 4)
            s.region().insert_or_assign(c, domain::ZoneId(3));
        else
            s.region().insert_or_assign(c, domain::ZoneId(t.row < mid ? 1 : 2));
    }
}

// Whether two generators are in the same state (their next outputs agree).
inline bool same_state(core::Random a, core::Random b) {
    for (int i = 0; i < 8; ++i)
        if (a.next_u32() != b.next_u32()) return false;
    return true;
}

// `before` after the draws of shuffling lists of these lengths.
inline core::Random after_shuffles(core::Random before, std::initializer_list<std::size_t> lengths) {
    for (std::size_t n : lengths) {
        std::vector<int> dummy(n);
        before.shuffle(dummy);
    }
    return before;
}

// Random flags, water and gate-clear cells over a context (the same draws give the same
// grid on either store); the native mirrors are synchronised afterwards.
inline void scatter_grid(MapState& s, std::uint64_t seed) {
    core::Random rng(static_cast<std::int64_t>(seed));
    const std::array<std::uint32_t, 9> bits{Occ::PLACED, Occ::SOLID,   Occ::OBSTACLE, Occ::ROAD,     Occ::FREE_PATHS,
                                            Occ::CLEAR,  Occ::WALK_ONTO, Occ::OBJ_BODY, Occ::VISIT_CELLS};
    grid::cell_set::CellSet gate_clear;
    for (const auto& t : s.geo().iter_cells()) {
        const Cell c{t.row, t.col};
        const double u = rng.random();
        if (u < 0.12) s.occ().add_flag(c, bits[static_cast<std::size_t>(rng.randrange(9))]);
        else if (u < 0.14) s.water_cells().insert(c);
        else if (u < 0.15) gate_clear.insert(c);
        else if (u < 0.16) s.region().erase(c);
    }
    s._gate_clear = gate_clear;
    s.occ().sync_aux(s);
}

inline Context make_context(int map_size = 76, bool native = false) {
    Context ctx{std::make_unique<domain::template_::Template>(generator::testing::cross(map_size)), nullptr};
    ctx.state = brimsolt::placement::testing::serviced(generator::testing::make_state(*ctx.tmpl));
    use_store(*ctx.state, native);
    band_regions(*ctx.state);
    ctx.state->occ().sync_aux(*ctx.state);
    return ctx;
}

}  // namespace brimsolt::placement::testing
