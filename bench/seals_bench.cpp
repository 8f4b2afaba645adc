// Gate bypass sealing on the largest map: four guarded gates in a barrier row that is open on
// both sides of each gate, so that every gate walls cell after cell until the iteration cap.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "placement/context_services.hpp"
#include "grid/map_cells.hpp"
#include "stages/seals/seals.hpp"

using namespace brimsolt;
using brimsolt::core::Cell;
using generator::MapState;
using grid::tile_map::Occ;

namespace {

domain::template_::Template& xl_template() {
    static domain::template_::Template t = [] {
        domain::template_::Template t;
        t.map_size = 304;
        for (int i = 1; i <= 2; ++i) {
            domain::zone::Zone z;
            z.id = domain::ZoneId(i);
            z.type = domain::rules::ZoneType::NEUTRAL;
            z.base_size = 30;
            t.zones[z.id] = z;
        }
        domain::connection::Connection c;
        c.zone_a = domain::ZoneId(1);
        c.zone_b = domain::ZoneId(2);
        t.connections.push_back(c);
        return t;
    }();
    return t;
}

constexpr int MID = 152;
constexpr int GATE_COLS[] = {90, 130, 170, 210};

// Zone 1 above the middle row, the barrier on it, zone 2 below; everything is filled except
// a corridor of three columns down to each gate, the barrier beside the gates and zone 2
// under them. The gates carry their guards.
std::unique_ptr<MapState> xl_context() {
    auto s = driver::make_context(xl_template(), generator::MapStateOptions{.seed = 7, .library = generator::NO_LIBRARY});
    placement::install_cell_services(*s);
    s->cells->occ = std::make_unique<grid::tile_map::detail::PyTileMap_>(s->geo());
    s->cells->free_paths = grid::map_cells::detail::Skeleton_(*s->cells->occ);
    s->region().clear();
    for (const auto& t : s->geo().iter_cells()) {
        const Cell c{t.row, t.col};
        if (t.row == MID)
            s->region().insert_or_assign(c, domain::BarrierRegion{});
        else
            s->region().insert_or_assign(c, domain::ZoneId(t.row < MID ? 1 : 2));
        bool open = false;
        for (int g : GATE_COLS) {
            if (t.row < MID && t.row >= MID - 12 && std::abs(t.col - g) <= 1) open = true;
            if (t.row >= MID && t.row <= MID + 8 && std::abs(t.col - g) <= 12) open = true;
        }
        if (!open) s->occ().add_flag(c, Occ::PLACED | Occ::OBSTACLE);
    }
    for (int g : GATE_COLS) {
        s->occ().add_flag(Cell{MID, g}, Occ::GUARD);
        generator::GateRecord rec;
        rec.near = domain::ZoneId(1);
        rec.far = domain::ZoneId(2);
        rec.cell = {MID, g};
        rec.dir = {1, 0};
        s->gate_list.push_back(rec);
    }
    s->occ().sync_aux(*s);
    return s;
}

// The sealing with stand-ins for the selection and the guard writer: every wall a named
// blocker, no last doorsteps, no guard ever seated.
struct Stubbed : stages::seals::Sealing {
protected:
    std::optional<std::string> pick_walk_blocker(MapState&, int) override { return std::string(12, '\0') + "blocker"; }
    std::optional<std::string> pick_1x1_mountain(MapState& ctx, int soil) override {
        return pick_walk_blocker(ctx, soil);
    }
    bool is_last_doorstep(MapState&, Cell, std::optional<Cell>) override { return false; }
    stages::seals::GuardStacks guard_stacks(MapState&, double, const domain::ZoneId&) override { return {{}, 1}; }
    bool place_guard(MapState&, Cell, const std::string&, const stages::seals::GuardStacks&, bool) override {
        return false;
    }
};

void BM_SealGateBypassXL(benchmark::State& state) {
    Stubbed sealing;
    std::int64_t walls = 0;
    core::ConsoleRedirect quiet(core::null_stream());
    for (auto _ : state) {
        state.PauseTiming();
        auto ctx = xl_context();
        state.ResumeTiming();
        walls += sealing._seal_gate_bypass(*ctx, stages::seals::MAX_ITER);
    }
    state.counters["iterations/run"] = benchmark::Counter(static_cast<double>(walls) / state.iterations());
}
BENCHMARK(BM_SealGateBypassXL)->Unit(benchmark::kMillisecond);

}  // namespace
