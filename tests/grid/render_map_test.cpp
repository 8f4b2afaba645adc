// The finished-map model and its audit on hand-built maps: object records, a stand-in record
// library and catalogue, towns, guards, water and zone regions on a size-76 context.
#include "grid/render_map.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cell_print.hpp"
#include "core/errors.hpp"
#include "core/paths.hpp"
#include "data/footprint_data.hpp"
#include "fake_context.hpp"

using brimsolt::core::Cell;
using brimsolt::core::Json;
using brimsolt::domain::RegionValue;
using brimsolt::domain::ZoneId;
using brimsolt::testing_ctx::FakeContext;
using namespace brimsolt::grid::render_map;
namespace fs = std::filesystem;

namespace {

// An object record: anchor row, column and level as 32-bit little-endian words, then a tail.
std::string record(int r, int c, const std::string& tail) {
    std::string b;
    for (int v : {r, c, 0})
        for (int i = 0; i < 4; ++i) b += static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF);
    return b + tail;
}

// A two-cell rock whose footprint the stand-in catalogue gives: render offsets (1,1), (1,2).
const Json ROCK = {{"path", "rock.bin"}, {"type", "obstacle"}};

class RenderMapTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("render_map_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "catalog_db.json")
            << R"({"objects": [{"type": "obstacle", "footprint_offsets": [[1, 1], [1, 2]]}],)"
            << R"( "by_core": {"rock": 0}})";
        brimsolt::data::footprint_data::detail::use_catalog_file(dir / "catalog_db.json");
    }
    static void TearDownTestSuite() {
        brimsolt::data::footprint_data::detail::use_catalog_file(brimsolt::core::program_dir() / "catalog_db.json");
        fs::remove_all(dir);
    }
    void SetUp() override {
        ctx.has_library = true;
        ctx.library = {{"HDR_HDR_HDR_ROCK", ROCK}};
        ctx.neutral = [](const std::string& b) { return b; };
    }
    // A town whose record anchor is `anchor` (model frame), listed for `zone` with its gate.
    void town(const ZoneId& zone, Cell anchor, Cell gate) {
        ctx.objects.push_back(record(anchor.r, anchor.c, "TOWN"));
        ctx.cells.cell_type.insert_or_assign({anchor.r + 1, anchor.c + 1}, "town");
        ctx.town_pos[zone].push_back(anchor);
        ctx.cells.anchor_visit.insert_or_assign(anchor, gate);
    }
    void rock(Cell anchor) {
        ctx.objects.push_back(record(anchor.r, anchor.c, "ROCK"));
        ctx.cells.cell_type.insert_or_assign({anchor.r + 1, anchor.c + 1}, "obstacle");
    }
    // Zone `top` for model rows above `split`, `bottom` from there on.
    void halves(const ZoneId& top, const ZoneId& bottom, int split = 37) {
        for (int r = 0; r <= 77; ++r)
            for (int c = 0; c <= 77; ++c)
                ctx.cells.region.insert_or_assign({r, c}, RegionValue(r < split ? top : bottom));
    }
    static inline fs::path dir;
    FakeContext ctx;
};

}  // namespace

TEST_F(RenderMapTest, FootprintsOfTownsAndLibraryObjects) {
    const auto [town_cells, town_fly] = render_footprint("town", nullptr, 10, 20);
    ASSERT_TRUE(town_cells.has_value());
    EXPECT_EQ(town_cells->size(), 36u);
    EXPECT_EQ(town_cells->front(), (Cell{11, 21}));
    EXPECT_EQ(town_cells->back(), (Cell{16, 26}));
    EXPECT_TRUE(town_fly);
    const auto [rock_cells, rock_fly] = render_footprint("obstacle", &ROCK, 10, 20);
    EXPECT_EQ(rock_cells, (std::vector<Cell>{{11, 21}, {11, 22}}));
    EXPECT_EQ(render_footprint("obstacle", nullptr, 10, 20).first, std::nullopt);
}

TEST_F(RenderMapTest, ModelFromRecordsTownsGuardsAndWater) {
    town(ZoneId("north"), {20, 30}, {26, 33});  // its gate lies in its own body
    rock({30, 30});
    ctx.objects.push_back(record(33, 33, "UNKNOWN"));
    ctx.cells.cell_type.insert_or_assign({34, 34}, "sign");
    ctx.objects.push_back(std::string(11, '\0'));  // too short: skipped, not counted
    ctx.occ().add_flag({40, 40}, brimsolt::grid::tile_map::Occ::GUARD);
    ctx.set_terrain({45, 45}, 0);
    const RenderMap m(ctx);
    EXPECT_EQ(m.blocked.size(), 36u - 1 + 2);
    EXPECT_EQ(m.fly_blocked.size(), 36u + 2);  // the rock's catalogue grid blocks flying too
    EXPECT_TRUE(m.fly_blocked.contains({26, 33}));  // the gate leaves blocked only
    EXPECT_FALSE(m.blocked.contains({26, 33}));
    EXPECT_EQ(m.visit, (CellSet{{26, 33}}));
    EXPECT_TRUE(m.walkable(26, 33));
    EXPECT_TRUE(m.blocked.contains({31, 31}) && m.blocked.contains({31, 32}));
    EXPECT_EQ(m.unresolved, 1);
    EXPECT_EQ(m.kind_at.get({34, 34}, ""), "sign");  // at the anchor shifted into render
    EXPECT_EQ(m.guard, (CellSet{{40, 40}}));
    EXPECT_EQ(m.water, (CellSet{{45, 45}}));

    EXPECT_EQ(m.describe(0, 0), "OFF-MAP");
    EXPECT_EQ(m.describe(40, 40), "GUARD, walkable");
    EXPECT_EQ(m.describe(21, 31), "blocked(town)");
    EXPECT_EQ(m.describe(26, 33), "VISIT, walkable");
    EXPECT_EQ(m.describe(34, 34), "walkable");  // a kind without body shows only under a body
    EXPECT_EQ(m.describe(45, 45), "water");
    EXPECT_EQ(m.describe(50, 50), "walkable");
}

TEST_F(RenderMapTest, ResolverTakesTheFirstEntryRawOrNeutral) {
    // The second entry's raw tail equals the first's neutral form: the first still wins.
    ctx.library = {{"HDR_HDR_HDR_ROCK-P1", ROCK}, {"HDR_HDR_HDR_ROCK", Json{{"path", "other.bin"}}}};
    ctx.neutral = [](const std::string& b) {
        if (b.find("P1") == std::string::npos) throw brimsolt::core::ValueError("no mark");
        return b.substr(0, b.size() - 3);
    };
    const RenderMap m(ctx);
    EXPECT_EQ(m._entry(record(0, 0, "ROCK")), &ctx.library[0].second);
    EXPECT_EQ(m._entry(record(0, 0, "ROCK-P1")), &ctx.library[0].second);
    EXPECT_EQ(m._entry(record(0, 0, "NONE")), nullptr);
}

TEST_F(RenderMapTest, WithoutLibraryOrPatchersTheModelFailsPlainly) {
    ctx.has_library = false;
    EXPECT_THROW(RenderMap{ctx}, brimsolt::core::InternalError);
    ctx.has_library = true;
    ctx.neutral = nullptr;
    try {
        RenderMap m(ctx);
        FAIL() << "no error";
    } catch (const brimsolt::core::InternalError& e) {
        EXPECT_NE(std::string(e.what()).find("strip_player_link"), std::string::npos);
    }
}

TEST_F(RenderMapTest, WalkableNearScansRowByRow) {
    ctx.set_terrain({30, 30}, 0);
    const RenderMap m(ctx);
    EXPECT_EQ(m._walkable_near({30, 30}), (Cell{29, 29}));
    EXPECT_EQ(m._walkable_near({30, 30}, 0), std::nullopt);
    EXPECT_EQ(m._walkable_near({0, 0}, 1), std::nullopt);
    EXPECT_EQ(m.town_gate({5, 5}), (Cell{6, 6}));  // no visit entry: the spot in render
}

TEST_F(RenderMapTest, AuditFindsWalledTownsOffMapCellsAndLeaks) {
    halves(ZoneId("north"), ZoneId("south"));
    town(ZoneId("north"), {20, 35}, {26, 38});
    town(ZoneId("south"), {50, 35}, {56, 38});
    // A second northern town whose gate sits inside a ring of water of radius 2.
    town(ZoneId("north"), {14, 44}, {20, 50});
    for (int d = -2; d <= 2; ++d)
        for (const Cell& c : {Cell{18 + 0, 50 + d}, Cell{22, 50 + d}, Cell{20 + d, 48}, Cell{20 + d, 52}})
            ctx.set_terrain(c, 0);
    rock({-3, -3});  // both body cells off the map
    const Audit a = RenderMap(ctx).audit();
    EXPECT_EQ(a.walled_towns, (std::vector<WalledTown>{{ZoneId("north"), 1, {20, 50}}}));
    EXPECT_EQ(a.off_map_objects, 2);
    EXPECT_EQ(a.interzone_leaks, (std::vector<Leak>{{ZoneId("north"), {ZoneId("south")}},
                                                    {ZoneId("south"), {ZoneId("north")}}}));

    // A line of guards across the map closes the leak; the guards stay open for towns.
    for (int c = 0; c <= 77; ++c) ctx.occ().add_flag({38, c}, brimsolt::grid::tile_map::Occ::GUARD);
    const Audit guarded = RenderMap(ctx).audit();
    EXPECT_TRUE(guarded.interzone_leaks.empty());
    EXPECT_EQ(guarded.walled_towns.size(), 1u);
}

TEST_F(RenderMapTest, AuditOfOtherZoneIdsAndOfAShutFirstGate) {
    halves(ZoneId(1), ZoneId("center"));
    town(ZoneId(1), {20, 35}, {26, 38});
    town(ZoneId(1), {10, 35}, {16, 38});
    town(ZoneId("center"), {50, 35}, {56, 38});  // never checked
    for (int d = -2; d <= 2; ++d)
        for (int e = -2; e <= 2; ++e) ctx.set_terrain({26 + d, 38 + e}, 0);
    const Audit a = RenderMap(ctx).audit();
    EXPECT_EQ(a.walled_towns, (std::vector<WalledTown>{{ZoneId(1), 0, {26, 38}}, {ZoneId(1), 1, {16, 38}}}));
    EXPECT_EQ(a.off_map_objects, 0);
    EXPECT_TRUE(a.interzone_leaks.empty());
}

TEST_F(RenderMapTest, AsciiPicture) {
    town(ZoneId("north"), {20, 35}, {26, 38});
    ctx.occ().add_flag({26, 38}, brimsolt::grid::tile_map::Occ::GUARD);  // a gate that is a guard: G
    ctx.occ().add_flag({27, 38}, brimsolt::grid::tile_map::Occ::GUARD);
    ctx.set_terrain({27, 39}, 0);
    const RenderMap m(ctx);
    EXPECT_EQ(m.ascii(25, 36, 28, 41, {{{27, 40}, "x"}}),
              "  25 #####\n"
              "  26 ##G##\n"
              "  27 ..M~x");
    EXPECT_EQ(m.ascii(0, 0, 1, 3, {{{0, 1}, "@"}}), "   0  @ ");
    EXPECT_EQ(m.ascii(5, 0, 5, 3), "");
}
