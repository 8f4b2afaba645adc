#include "layout/geometry_regions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "grid/map_geometry.hpp"
#include "grid/tile_map.hpp"
#include "layout/layout_fixture.hpp"
#include "native/bc_calibrate.h"
#include "layout/state.hpp"

using brimsolt::core::Cell;
using brimsolt::domain::BarrierRegion;
using brimsolt::domain::RegionValue;
namespace gr = brimsolt::layout::geometry_regions;
using namespace layout_test;

namespace {

// Every cell of the diamond holds a region; no two edge neighbours hold different zones; the
// barrier side map holds exactly the barrier cells.
void expect_partition_invariants(const MapState& ctx) {
    const auto& region = ctx.region();
    std::size_t cells = 0;
    for (const auto& cell : ctx.geo().iter_cells()) {
        ++cells;
        ASSERT_TRUE(region.contains({cell.row, cell.col}));
    }
    EXPECT_EQ(region.size(), cells);
    std::size_t barrier = 0;
    for (const auto& [cell, value] : region) {
        if (value.is_barrier()) {
            ++barrier;
            EXPECT_TRUE(ctx.barrier_side->contains(cell));
            continue;
        }
        ASSERT_TRUE(value.is_zone());
        for (Cell step : {Cell{1, 0}, Cell{0, 1}}) {
            auto it = region.find(cell + step);
            if (it == region.end() || !it->second.is_zone()) continue;
            EXPECT_EQ(it->second.zone_id(), value.zone_id()) << cell.r << "," << cell.c;
        }
    }
    EXPECT_EQ(ctx.barrier_side->size(), barrier);
}

// The first zone of least score at a cell (below 1e18), scoring every zone.
std::optional<ZoneId> first_least_score(MapState& ctx, Cell cell) {
    std::optional<ZoneId> want;
    double best = 1e18;
    for (const auto& [zone, centre] : ctx.zc) {
        const double s = gr::_voronoi_score(ctx, zone, cell.r, cell.c);
        if (s < best) {
            best = s;
            want = zone;
        }
    }
    return want;
}

// Zone -> number of cells it owns in the region or the barrier side map.
std::map<std::string, std::size_t> zone_areas(const MapState& ctx) {
    std::map<std::string, std::size_t> out;
    for (const auto& [cell, value] : ctx.region()) {
        if (value.is_zone()) out[value.str()]++;
        else out[ctx.barrier_side->find(cell)->str()]++;
    }
    return out;
}

}  // namespace

TEST(ZoneDistance, KnownValues) {
    EXPECT_EQ(gr::_ang(0, 5), 0.0);
    EXPECT_EQ(gr::_ang(5, 0), 90.0);
    EXPECT_EQ(gr::_ang(0, -5), 180.0);
    EXPECT_EQ(gr::_ang(-5, 0), 270.0);
    EXPECT_EQ(gr::_ang(-1, -1), 225.0);
    EXPECT_FALSE(std::signbit(gr::_ang(0, 0)));

    Template t = cross_template();
    auto ctx = make_ctx(t);
    ctx->wavy[2] = {0.0, 0.0, 0.15, 0.05};
    const Cell c2 = ctx->zc.at(2);
    EXPECT_EQ(gr::_wavy_dist(*ctx, 2, c2.r, c2.c), 0.0);
    EXPECT_DOUBLE_EQ(gr::_wavy_dist(*ctx, 2, c2.r, c2.c + 10), 10.0);
    EXPECT_DOUBLE_EQ(gr::_zone_radius_at(*ctx, 2, 0.0), 0.76 * ctx->R_outer);
    EXPECT_EQ(gr::_barrier_halfwidth_at(*ctx, 0, 0), 2.7950991252045716);
    EXPECT_EQ(gr::_barrier_halfwidth_at(*ctx, 10, 20), 1.4209450026400807);
}

// The barrier wall is as wide on either side of the map's middle lines: on the 76 map (cells 1
// to 76, the middle at 38.5) a cell and its mirror images across either line, or both, get the
// same half width, the rows and columns of the square's border included.
TEST(ZoneDistance, BarrierWidthIsMirroredAcrossTheMiddleLines) {
    Template t = cross_template();
    auto ctx = make_ctx(t);
    const int n = ctx->geo().map_size;
    for (const Cell c : {Cell{0, 0}, Cell{10, 20}, Cell{38, 39}, Cell{1, 76}, Cell{30, 77}}) {
        const double w = gr::_barrier_halfwidth_at(*ctx, c.r, c.c);
        EXPECT_EQ(gr::_barrier_halfwidth_at(*ctx, n + 1 - c.r, c.c), w) << c.r << ", " << c.c;
        EXPECT_EQ(gr::_barrier_halfwidth_at(*ctx, c.r, n + 1 - c.c), w) << c.r << ", " << c.c;
        EXPECT_EQ(gr::_barrier_halfwidth_at(*ctx, n + 1 - c.r, n + 1 - c.c), w) << c.r << ", " << c.c;
    }
}

// On both routes the remembered distances follow the centres: after a zone moves (and moves
// back), after a nearest-zone query has loaded every centre, and after a zone leaves the zones
// and comes back last with a new centre, each distance is that of a context that remembers
// nothing.
TEST(ZoneDistance, MemoFollowsTheCentre) {
    Template t = cross_template();
    const auto expect_fresh = [&](MapState& ctx, const char* step) {
        SCOPED_TRACE(step);
        auto clean = make_ctx(t);  // the same seed: the same wave phases
        brimsolt::layout::caches(*clean).vfield_ok = false;
        clean->zc.clear();
        for (const auto& [zone, centre] : ctx.zc) clean->zc.insert_or_assign(zone, centre);
        for (const auto& [zone, centre] : ctx.zc)
            for (const Cell cell : {Cell{20, 20}, Cell{31, 44}, centre + Cell{0, 3}})
                EXPECT_EQ(gr::_wavy_dist(ctx, zone, cell.r, cell.c), gr::_wavy_dist(*clean, zone, cell.r, cell.c))
                    << "zone " << zone.str() << " at " << cell.r << "," << cell.c;
    };
    for (const bool portable : {true, false}) {
        if (!portable && !brimsolt::grid::tile_map::detail::_core()) continue;
        SCOPED_TRACE(portable ? "portable" : "native");
        brimsolt::grid::tile_map::detail::override_native(!portable);
        auto ctx = make_ctx(t);
        expect_fresh(*ctx, "first");
        ctx->zc[3] = ctx->zc.at(3) + Cell{2, 0};
        expect_fresh(*ctx, "zone 3 moved");
        gr::_nearest_zone(*ctx, 30, 30);
        ctx->zc[3] = ctx->zc.at(3) - Cell{2, 0};
        expect_fresh(*ctx, "zone 3 back");
        const Cell four = ctx->zc.at(4);
        ctx->zc.erase(ZoneId(4));
        gr::_nearest_zone(*ctx, 30, 30);
        ctx->zc.insert_or_assign(ZoneId(4), four + Cell{1, -1});
        expect_fresh(*ctx, "zone 4 last, moved");
        brimsolt::grid::tile_map::detail::override_native(std::nullopt);
    }
    auto ctx = make_ctx(t);
    // Equal scores: the nearest zone is the first of zc, the seam test says barrier.
    ctx->zc[4] = ctx->zc.at(3);
    ctx->wavy[4] = ctx->wavy.at(3);
    ctx->ZONE_WEIGHT[4] = ctx->ZONE_WEIGHT.at(3);
    const Cell at = ctx->zc.at(3) + Cell{1, 1};
    EXPECT_EQ(gr::_nearest_zone(*ctx, at.r, at.c), std::optional<ZoneId>(3));
    EXPECT_TRUE(gr::zone_of(*ctx, at.r, at.c).is_barrier());
    ctx->zc.clear();
    EXPECT_EQ(gr::_nearest_zone(*ctx, 10, 10), std::nullopt);
}

TEST(RegionPlacers, ChoiceRules) {
    struct Case {
        std::string mode;
        bool center_round;
        bool with_center;
        int outers;
        bool penrose;
        std::string placer;
    };
    const std::vector<Case> cases = {
        {"boxes", true, true, 4, true, "BoxPlacer"},
        {"graph", false, false, 2, true, "GraphPlacer"},
        {"arrangement", false, false, 2, false, "GraphPlacer"},
        {"voronoi", true, true, 4, true, "RoundCenterPlacer"},
        {"penrose", false, false, 2, true, "SplitTwoPlacer"},
        {"voronoi", false, true, 2, false, "VoronoiPlacer"},
        {"split_two", false, true, 2, false, "SplitTwoPlacer"},
        {"penrose", false, true, 4, false, "PenrosePlacer"},
        {"voronoi", false, true, 4, true, "PenrosePlacer"},
        {"unknown", false, true, 4, false, "VoronoiPlacer"},
        {"center_round", false, true, 4, false, "RoundCenterPlacer"},
    };
    for (const Case& c : cases) {
        std::vector<ZoneSpec> zones;
        if (c.with_center) zones.push_back({1, ZoneType::TREASURE, "center"});
        const char* slots[] = {"north", "south", "east", "west"};
        for (int i = 0; i < c.outers; ++i) zones.push_back({10 + i, ZoneType::NEUTRAL, slots[i]});
        Template t = make_template(zones, c.mode);
        t.center_round = c.center_round;
        auto ctx = make_ctx(t, 3, c.penrose);
        EXPECT_EQ(gr::_resolve_placer(*ctx)->name(), c.placer)
            << c.mode << " round=" << c.center_round << " centre=" << c.with_center
            << " outers=" << c.outers << " penrose=" << c.penrose;
    }
}

TEST(RegionPlacers, EveryModePartitionsTheDiamond) {
    struct Case {
        std::string name;
        std::function<Template()> make;
        bool penrose = false;
    };
    auto boxed = [] {
        Template t = make_template({{1, ZoneType::PLAYER, ""}, {2, ZoneType::PLAYER, ""}, {3, ZoneType::NEUTRAL, ""}},
                                   "boxes");
        t.zones.at(1).box = brimsolt::core::Json::parse("[0.0, 0.5, 0.0, 1.0]");
        t.zones.at(2).box = brimsolt::core::Json::parse("[0.5, 1.0, 0.0, 1.0]");
        return t;
    };
    auto graph = [](const std::string& mode) {
        Template t = cross_template(mode);
        t.connections = {link(1, 2, "north", "south"), link(1, 3, "south", "north"),
                         link(1, 4, "east", "west"), link(1, 5, "west", "east")};
        t.zones.at(3).shape = "circle";
        return t;
    };
    const std::vector<Case> cases = {
        {"voronoi", [] { return cross_template(); }},
        {"round centre", [] { Template t = cross_template(); t.center_round = true; return t; }},
        {"split two", [] { return make_template({{1, ZoneType::PLAYER, "north"}, {2, ZoneType::PLAYER, "south"}}); }},
        {"penrose", [] { return cross_template(); }, true},
        {"boxes", boxed},
        {"graph", [&] { return graph("graph"); }},
        {"arrangement", [&] { return graph("arrangement"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template t = c.make();
        auto ctx = make_ctx(t, 11, c.penrose);
        gr::assign_regions(*ctx);
        expect_partition_invariants(*ctx);
        const auto areas = zone_areas(*ctx);
        std::size_t total = 0;
        for (const auto& [zone, n] : areas) total += n;
        if (c.name == "split two") {
            EXPECT_EQ(areas.at("2"), total / 2);
            EXPECT_EQ(areas.at("1"), total - total / 2);
        }
        if (c.name == "boxes") EXPECT_FALSE(areas.contains("3"));
        if (c.name == "round centre") {
            EXPECT_EQ(areas.at("1"),
                      static_cast<std::size_t>(std::max<std::int64_t>(
                          1, brimsolt::core::round_half_even(*ctx->center_area_frac * total))));
            EXPECT_EQ(areas.size(), 3u);  // only the first two outer zones
        }
        if (c.name == "arrangement") {
            EXPECT_TRUE(brimsolt::layout::caches(*ctx)._power_diagram.value_or(false));
            EXPECT_EQ(ctx->ZONE_WEIGHT.at(3), -1e18);  // the disc zone
        }
        // A second call with the same context gives the same map.
        const auto first = ctx->region();
        const auto side = *ctx->barrier_side;
        if (c.name != "penrose" && c.name != "graph" && c.name != "arrangement") {
            gr::assign_regions(*ctx);
            EXPECT_TRUE(ctx->region() == first);
            EXPECT_TRUE(*ctx->barrier_side == side);
        }
    }
}

// A caller that partitions one context twice (the surface level of a two-level map) asks the
// first call to keep what it read and gave; the repeat gives it back only on the same inputs.
TEST(PartitionRepeat, ARepeatOnTheSameInputsGivesTheKeptResult) {
    for (const bool round : {false, true}) {
      for (const bool touched : {true, false}) {
        SCOPED_TRACE(std::string(round ? "round centre" : "voronoi") + (touched ? ", map written" : ", map as left"));
        Template t = cross_template();
        t.center_round = round;
        auto fresh = make_ctx(t);
        gr::assign_regions(*fresh);
        auto ctx = make_ctx(t);
        brimsolt::layout::caches(*ctx).keep_partition = true;
        gr::assign_regions(*ctx);
        EXPECT_TRUE(brimsolt::layout::caches(*ctx).partition_memo);
        EXPECT_FALSE(brimsolt::layout::caches(*ctx).keep_partition);
        // What runs in between may write the region map and the sides; the repeat puts them back.
        if (touched) {
            const Cell some = std::next(ctx->region().begin(), 40)->first;
            ctx->region().insert_or_assign(some, RegionValue(BarrierRegion{}));
            ctx->barrier_side->clear();
        }
        gr::assign_regions(*ctx);
        EXPECT_FALSE(brimsolt::layout::caches(*ctx).partition_memo);  // one repeat only
        EXPECT_TRUE(ctx->region() == fresh->region());
        EXPECT_TRUE(*ctx->barrier_side == *fresh->barrier_side);
      }
    }
}

TEST(PartitionRepeat, AChangedInputPartitionsAfresh) {
    struct Case {
        const char* name;
        std::function<void(Template&, MapState&)> change;
    };
    const std::vector<Case> cases = {
        {"a centre moves", [](Template&, MapState& c) { c.zc.at(2).r += 6; }},
        {"a weight", [](Template&, MapState& c) { c.ZONE_WEIGHT.at(3) *= 2.0; }},
        {"the barrier's half width", [](Template& t, MapState&) { t.level.barrier_max_halfwidth = 0.5; }},
        {"the round centre", [](Template& t, MapState&) { t.center_round = true; }},
    };
    Template plain_t = cross_template();
    auto plain = make_ctx(plain_t);
    gr::assign_regions(*plain);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Template t = cross_template();
        auto ctx = make_ctx(t);
        brimsolt::layout::caches(*ctx).keep_partition = true;
        gr::assign_regions(*ctx);
        k.change(t, *ctx);
        gr::assign_regions(*ctx);
        EXPECT_FALSE(brimsolt::layout::caches(*ctx).partition_memo);
        // The same two calls with nothing kept give the same map, and not the kept one.
        Template want_t = cross_template();
        auto want = make_ctx(want_t);
        gr::assign_regions(*want);
        k.change(want_t, *want);
        gr::assign_regions(*want);
        EXPECT_TRUE(ctx->region() == want->region());
        EXPECT_TRUE(*ctx->barrier_side == *want->barrier_side);
        EXPECT_FALSE(ctx->region() == plain->region() && *ctx->barrier_side == *plain->barrier_side);
    }
}

TEST(PartitionRepeat, NothingIsKeptOfACallThatDrawsOrRewritesItsInputs) {
    // The Penrose seeds draw from the generator; the arrangement recalibrates the weights.
    Template penrose_t = cross_template();
    auto penrose = make_ctx(penrose_t, 11, true);
    Template graph_t = cross_template("arrangement");
    graph_t.connections = {link(1, 2, "north", "south"), link(1, 3, "south", "north"),
                           link(1, 4, "east", "west"), link(1, 5, "west", "east")};
    auto graph = make_ctx(graph_t, 11);
    for (MapState* ctx : {penrose.get(), graph.get()}) {
        brimsolt::layout::caches(*ctx).keep_partition = true;
        gr::assign_regions(*ctx);
        EXPECT_FALSE(brimsolt::layout::caches(*ctx).partition_memo);
    }
}

TEST(RegionPlacers, MissingZonesAreClearErrors) {
    Template no_centre = make_template({{2, ZoneType::PLAYER, "north"}, {3, ZoneType::PLAYER, "south"},
                                        {4, ZoneType::PLAYER, "east"}}, "center_round");
    auto a = make_ctx(no_centre);
    EXPECT_THROW(gr::assign_regions(*a), brimsolt::core::ValueError);
    Template one = make_template({{1, ZoneType::TREASURE, "center"}, {2, ZoneType::PLAYER, "north"}}, "split_two");
    auto b = make_ctx(one);
    EXPECT_THROW(gr::assign_regions(*b), brimsolt::core::ValueError);
    Template boxless = make_template({{2, ZoneType::PLAYER, "north"}, {3, ZoneType::PLAYER, "south"},
                                      {4, ZoneType::PLAYER, "east"}}, "boxes");
    auto c = make_ctx(boxless);
    EXPECT_THROW(gr::assign_regions(*c), brimsolt::core::ValueError);
}

TEST(RegionPlacers, CellsNoZoneWinsBecomeBarrier) {
    Template t = cross_template();
    auto ctx = make_ctx(t);
    ctx->zc.clear();
    gr::assign_regions(*ctx);
    for (const auto& [cell, value] : ctx->region()) EXPECT_TRUE(value.is_barrier());
    EXPECT_TRUE(ctx->barrier_side->empty());
}

TEST(BarrierWidening, SeamsAndLevels) {
    Template t = cross_template();
    auto ctx = make_ctx(t);
    // Zone 1 above row 38, zone 2 below: the seam is rows 37 and 38.
    gr::RawRegions raw(76);
    for (const auto& cell : ctx->geo().iter_cells()) raw.set({cell.row, cell.col}, cell.row <= 37 ? ZoneId(1) : ZoneId(2));
    const auto levels = gr::_barrier_dist(*ctx, raw);
    for (const auto& cell : ctx->geo().iter_cells()) {
        const Cell c{cell.row, cell.col};
        // A seam cell has an edge neighbour of the other zone (the rows differ in width).
        const Cell across = c + Cell{cell.row == 37 ? 1 : -1, 0};
        if ((cell.row == 37 || cell.row == 38) && raw.contains(across)) EXPECT_EQ(levels.level(c), 0);
        if (cell.row == 36 || cell.row == 39) EXPECT_EQ(levels.level(c), 1);
        if (cell.row == 35 || cell.row == 40) {
            // The waves of the rows and columns outward from the middle lines (at 38.5).
            const auto from_middle = [](int i) { return std::abs(2.0 * i - 77) / 2.0; };
            const double w = std::sin(0.18 * from_middle(c.r) + 0.7) + std::cos(0.15 * from_middle(c.c) - 0.4);
            EXPECT_EQ(levels.contains(c), w >= 0) << c.r << "," << c.c;
        }
    }
    // A maximum of 1 stops at level 1.
    t.level.barrier_max_halfwidth = 1.0;
    const auto thin = gr::_barrier_dist(*ctx, raw);
    for (const auto& cell : ctx->geo().iter_cells()) EXPECT_LE(thin.level({cell.row, cell.col}), 1);
    // One zone: no wall.
    gr::RawRegions single(76);
    for (const auto& cell : ctx->geo().iter_cells()) single.set({cell.row, cell.col}, ZoneId(1));
    EXPECT_EQ(gr::_barrier_dist(*ctx, single).size(), 0u);
}

TEST(Seams, WallThickness) {
    Template t = cross_template();
    auto ctx = make_ctx(t);
    // A horizontal wall of `thick` rows between zone 9 above and zone 10 below, columns 30..39.
    for (int thick : {7, 8}) {
        auto& region = ctx->region();
        region.clear();
        for (int c = 30; c < 40; ++c) {
            for (int r = 10; r < 30 + thick; ++r) {
                region.insert_or_assign({r, c}, r < 30 ? RegionValue(ZoneId(9))
                                                       : RegionValue(BarrierRegion{}));
            }
            for (int r = 30 + thick; r < 40 + thick; ++r) region.insert_or_assign({r, c}, ZoneId(10));
        }
        const auto counts = gr::_seam_lengths(*ctx);
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts.at(gr::pair_key(9, 10)), thick == 7 ? 70 : 60);
        EXPECT_EQ(gr::_zone_adjacency(*ctx, 60).size(), 1u);
        EXPECT_EQ(gr::_zone_adjacency(*ctx, 71).size(), 0u);
    }
    // Text ids count like numbers.
    auto& region = ctx->region();
    region.clear();
    region.insert_or_assign({5, 5}, ZoneId("a"));
    region.insert_or_assign({6, 5}, BarrierRegion{});
    region.insert_or_assign({7, 5}, ZoneId("b"));
    EXPECT_EQ(gr::_seam_lengths(*ctx).at(gr::pair_key("a", "b")), 1);
}

TEST(CentreDiscs, SizesAndOrder) {
    Template t = cross_template();
    auto ctx = make_ctx(t);
    std::vector<Cell> cells;
    for (const auto& cell : ctx->geo().iter_cells()) cells.push_back({cell.row, cell.col});
    brimsolt::core::OrderedMap<ZoneId, double> share;
    share.insert_or_assign(2, 2.5 / cells.size());
    share.insert_or_assign(3, 0.1 / cells.size());
    share.insert_or_assign(4, 3.5 / cells.size());
    const auto claimed = gr::_carve_discs(*ctx, {2, 3, 4}, cells, share);
    std::map<std::string, int> n;
    for (const Cell& cell : claimed.cells()) n[claimed.at(cell)->str()]++;
    EXPECT_EQ(n["2"], 2);
    EXPECT_EQ(n["3"], 1);
    EXPECT_EQ(n["4"], 4);
    EXPECT_EQ(claimed.at(ctx->zc.at(2)), std::optional<ZoneId>(2));  // its own centre
    t.zones.at(3).shape = "circle";
    EXPECT_TRUE(gr::_wants_disc(*ctx, 3));
    EXPECT_FALSE(gr::_wants_disc(*ctx, 1));
    t.center_round = true;
    EXPECT_TRUE(gr::_wants_disc(*ctx, 1));
}

TEST(Calibration, NativeAndPortableAgreeBitForBit) {
    const auto* core = brimsolt::grid::tile_map::detail::_core();
    if (!core) GTEST_SKIP() << "native library not loaded";
    auto native = reinterpret_cast<decltype(&::bc_calibrate)>(core->symbol("bc_calibrate"));
    ASSERT_NE(native, nullptr);
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> dist(0.0, 4000.0);
    for (int trial = 0; trial < 200; ++trial) {
        const std::size_t nz = 1 + gen() % 6, rows = gen() % 300;
        std::vector<double> d2(rows * nz), targets(nz), w0(nz);
        for (double& v : d2) v = dist(gen);
        for (double& v : targets) v = static_cast<double>(gen() % (rows + 2)) + (trial % 3) * 0.5;
        for (double& v : w0) v = dist(gen) - 2000.0;
        const double gain = 0.05 + (gen() % 100) / 25.0;
        std::vector<double> out(nz);
        ASSERT_EQ(native(d2.data(), static_cast<std::int64_t>(rows), static_cast<std::int64_t>(nz), targets.data(),
                         static_cast<std::int64_t>(nz), gain, w0.data(), static_cast<std::int64_t>(nz), out.data()),
                  0);
        const auto portable = gr::calibrate_portable(d2, nz, targets, gain, w0);
        for (std::size_t j = 0; j < nz; ++j) {
            EXPECT_EQ(std::memcmp(&out[j], &portable[j], sizeof(double)), 0) << "trial " << trial << " zone " << j;
        }
    }
    // A table that meets the tolerance in its first pass leaves the weights untouched.
    EXPECT_EQ(gr::calibrate_portable({1.0, 9.0, 9.0, 1.0}, 2, {1.0, 1.0}, 1.0, {3.0, 5.0}),
              (std::vector<double>{3.0, 5.0}));
}

TEST(ZoneField, NativeAndPortableNearestAgree) {
    if (!brimsolt::grid::tile_map::detail::NATIVE_ENABLED_()) GTEST_SKIP() << "native library not in use";
    for (int size : {76, 152, 228, 304}) {
        Template t = cross_template("voronoi", size);
        auto native_ctx = make_ctx(t, 5);
        auto portable_ctx = make_ctx(t, 5);
        brimsolt::layout::caches(*portable_ctx).vfield_ok = false;
        // The single-cell query takes the route the context chose; compare every cell.
        std::size_t differ = 0;
        for (const auto& cell : native_ctx->geo().iter_cells()) {
            differ += gr::_nearest_zone(*native_ctx, cell.row, cell.col) !=
                      gr::_nearest_zone(*portable_ctx, cell.row, cell.col);
            const double a = gr::_wavy_dist(*native_ctx, 3, cell.row, cell.col);
            const double b = gr::_wavy_dist(*portable_ctx, 3, cell.row, cell.col);
            EXPECT_LE(std::fabs(a - b), 1e-9 * std::max(1.0, b));
        }
        EXPECT_EQ(differ, 0u) << size;
    }
}

// The nearest zone of every cell is the first zone of least score, on both routes, in plain and
// power scoring, with weights far apart and with two zones on one centre (exact ties).
TEST(ZoneField, NearestZoneIsTheFirstLeastScore) {
    struct Case {
        const char* name;
        bool power;
        std::vector<double> weights;  // zones 1..5
    };
    const Case cases[] = {
        {"plain, unequal", false, {0.3, 1.0, 2.5, 0.8, 1.7}},
        {"power, signed", true, {-400.0, 0.0, 900.0, 150.0, -1e18}},
    };
    for (const Case& k : cases) {
        for (const bool portable : {true, false}) {
            if (!portable && !brimsolt::grid::tile_map::detail::NATIVE_ENABLED_()) continue;
            SCOPED_TRACE(std::string(k.name) + (portable ? ", portable" : ", native"));
            Template t = cross_template("voronoi", 76);
            auto ctx = make_ctx(t, 3);
            if (portable) brimsolt::layout::caches(*ctx).vfield_ok = false;
            brimsolt::layout::caches(*ctx)._power_diagram = k.power;
            for (int z = 1; z <= 5; ++z) ctx->ZONE_WEIGHT[z] = k.weights[z - 1];
            ctx->zc[4] = ctx->zc.at(2);  // zone 4 ties with zone 2 where weights agree
            ctx->wavy[4] = ctx->wavy.at(2);
            std::vector<Cell> cells;
            for (const auto& cell : ctx->geo().iter_cells()) cells.push_back({cell.row, cell.col});
            const auto got = gr::_nearest_zone_many(*ctx, cells);
            std::size_t differ = 0;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const std::optional<ZoneId> want = first_least_score(*ctx, cells[i]);
                differ += got[i] != want;
                if (i % 11 == 0) differ += gr::_nearest_zone(*ctx, cells[i].r, cells[i].c) != want;
            }
            EXPECT_EQ(differ, 0u);
            // Equal weights on one centre: zone 4 never wins over zone 2, which comes first.
            ctx->ZONE_WEIGHT[4] = ctx->ZONE_WEIGHT.at(2);
            for (const auto& zone : gr::_nearest_zone_many(*ctx, cells)) EXPECT_NE(zone, std::optional<ZoneId>(4));
        }
    }
}

// The many-cell query on random layouts of eight zones (centres anywhere in the diamond or
// crowded in a corner of it, several on one spot, weights far apart, both scorings): each
// cell's zone is the first zone of least score, on both routes.
TEST(ZoneField, NearestZoneManyMatchesFullScanOnRandomLayouts) {
    constexpr int ZONES = 8;
    std::mt19937 rng(17);
    std::vector<ZoneSpec> specs;
    for (int z = 1; z <= ZONES; ++z) specs.push_back({z, z <= 2 ? ZoneType::PLAYER : ZoneType::NEUTRAL, ""});
    Template t = make_template(specs, "voronoi", 76);
    for (const bool portable : {true, false}) {
        if (!portable && !brimsolt::grid::tile_map::detail::_core()) continue;
        SCOPED_TRACE(portable ? "portable" : "native");
        brimsolt::grid::tile_map::detail::override_native(!portable);
        auto ctx = make_ctx(t, 3);
        std::vector<Cell> cells;
        for (const auto& cell : ctx->geo().iter_cells()) cells.push_back({cell.row, cell.col});
        std::size_t differ = 0;
        for (int layout = 0; layout < 48; ++layout) {
            const bool power = layout % 2 == 1;
            brimsolt::layout::caches(*ctx)._power_diagram = power;
            std::uniform_real_distribution<double> w(power ? -900.0 : 0.3, power ? 900.0 : 3.0);
            const Cell corner = cells[rng() % cells.size()];
            for (int z = 1; z <= ZONES; ++z) {
                ctx->zc[z] = cells[rng() % cells.size()];
                if (layout % 4 == 1) ctx->zc[z] = corner + Cell{static_cast<int>(rng() % 9), static_cast<int>(rng() % 9)};
                if (layout % 3 == 2 && z > 1) ctx->zc[z] = ctx->zc.at(z - 1);
                ctx->ZONE_WEIGHT[z] = w(rng);
            }
            const auto got = gr::_nearest_zone_many(*ctx, cells);
            for (std::size_t i = 0; i < cells.size(); ++i) differ += got[i] != first_least_score(*ctx, cells[i]);
        }
        brimsolt::grid::tile_map::detail::override_native(std::nullopt);
        EXPECT_EQ(differ, 0u);
    }
}
