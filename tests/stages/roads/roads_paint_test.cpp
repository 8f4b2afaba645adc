// Road tiles: road kinds of road types, the masks and records of painted roads with their
// draws, the wiping of road data, the sprite tables' data file, and the painting pass with
// its clean-up of illegal cells and fragments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/random.hpp"
#include "data/rmg_assets.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "road_net_fixture.hpp"
#include "stages/roads/paint_roads.hpp"
#include "stages/roads/road_paint.hpp"

using namespace road_net;
using namespace brimsolt::stages::roads;
namespace core = brimsolt::core;
using brimsolt::mapfile::h4c_map::H4CMap;
using brimsolt::mapfile::terrain_unpacker::IntersectionEntry;
using brimsolt::mapfile::terrain_unpacker::TileRecord;

namespace {

// Every tile starts default-constructed. The tile count comes from the geometry, so it covers all
// levels.
H4CMap blank_map(int levels = 1) {
    H4CMap m;
    m.geo.emplace(76, levels);
    m.tiles.resize(static_cast<std::size_t>(m.geo->total_tiles));
    return m;
}

// The cell must lie on the map, because the optional index is dereferenced unchecked. The
// reference points into the map's tile vector.
TileRecord& tile(H4CMap& m, Cell c, int level = 0) {
    return m.tiles[static_cast<std::size_t>(*m.geo->tile_index(c.r, c.c, level))];
}

// Returns a copy of the level-0 records, so a later paint doesn't change what was read.
std::vector<IntersectionEntry> records(H4CMap& m, Cell c) { return tile(m, c).intersections; }

TEST(RoadKind, NumbersPassTextsAreLookedUp) {
    EXPECT_EQ(road_kind_of(std::int64_t{3}), 3);
    // Numbers aren't range-checked here: 7 passes through, while checked_road_kind refuses 4.
    EXPECT_EQ(road_kind_of(std::int64_t{7}), 7);
    EXPECT_EQ(road_kind_of(std::optional<std::string>("Dirt")), 2);
    EXPECT_EQ(road_kind_of(std::optional<std::string>("ЩЕБНЕВАЯ")), 3);
    EXPECT_EQ(road_kind_of(std::optional<std::string>("Каменная")), 1);
    // Letter case is ignored but a leading blank isn't trimmed, so this text is unknown and takes
    // the default of 1.
    EXPECT_EQ(road_kind_of(std::optional<std::string>(" dirt")), 1);
    EXPECT_EQ(road_kind_of(std::optional<std::string>("")), 1);
    EXPECT_EQ(road_kind_of(std::nullopt), 1);
    // The second argument replaces the default for unknown text.
    EXPECT_EQ(road_kind_of(std::optional<std::string>("mud"), 2), 2);
    EXPECT_EQ(checked_road_kind(3, "delta"), 3);
    try {
        checked_road_kind(4, "delta");
        ADD_FAILURE() << "road type 4 accepted";
    } catch (const core::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("template delta"), std::string::npos) << e.what();
    }
}

// The path names b twice, yet each road cell gets one record and one draw, because painting works
// on the set of cells.
TEST(PaintRoad, AnLGetsItsPiecesAndTheInnerCornerItsShadow) {
    H4CMap m = blank_map();
    core::Random rng(77);
    const Cell a{40, 40}, b{40, 41}, c{41, 41};
    const CellSet painted = paint_road(m, {a, b, c, b}, 2, &rng, inline_tables());
    EXPECT_EQ(painted, (CellSet{a, b, c}));
    // The neighbour bits run clockwise from north: N 1, NE 2, E 4, SE 8, S 16, SW 32, W 64, NW
    // 128. Cell a has b to the east and c to the south-east: 4 + 8 = 12. Cell b has c south and a
    // west: 16 + 64 = 80. Cell c has b north and a north-west: 1 + 128 = 129.
    EXPECT_EQ(neighbour_mask(painted, a.r, a.c), 12);
    EXPECT_EQ(neighbour_mask(painted, b.r, b.c), 80);
    EXPECT_EQ(neighbour_mask(painted, c.r, c.c), 129);
    // A twin generator with the same seed replays the expected draws. Their order is part of the
    // contract: the road cells a, b, c first, then the shadow.
    core::Random twin(77);
    std::vector<int> ib;
    for (int k = 0; k < 4; ++k) ib.push_back(static_cast<int>(twin.randint(10, 14)));
    EXPECT_EQ(records(m, a), (std::vector<IntersectionEntry>{{0, 63, ib[0]}}));
    EXPECT_EQ(records(m, b), (std::vector<IntersectionEntry>{{0, 13, ib[1]}}));
    EXPECT_EQ(records(m, c), (std::vector<IntersectionEntry>{{0, 85, ib[2]}}));
    // The inner corner sees a to the north, b to the north-east and c to the east: 1 + 2 + 4 = 7,
    // and the inline shadow for 7 is 6. The first number of a shadow record is the road kind, 2
    // here and 1 in the plus test.
    EXPECT_EQ(records(m, {41, 40}), (std::vector<IntersectionEntry>{{2, 6, ib[3]}}));
    // Equal next values prove that painting made exactly four draws. One more or one fewer would
    // shift everything later drawn from the same generator.
    EXPECT_EQ(rng.next_u32(), twin.next_u32());
    for (const Cell& x : {a, b, c}) {
        EXPECT_EQ(tile(m, x).road_kind, 2);
        EXPECT_EQ(tile(m, x).has_road, 0);
        EXPECT_EQ(tile(m, x).num_intersections, 1);
    }
    // Of the twelve tiles beside the road only the inner corner has a record.
    int with_records = 0;
    // The 4x4 box has 16 cells, 3 of them road. Of the other 13, (42, 39) touches no road cell,
    // which leaves the twelve.
    for (int r = 39; r <= 42; ++r)
        for (int col = 39; col <= 42; ++col)
            if (!painted.contains({r, col}) && tile(m, {r, col}).num_intersections) ++with_records;
    EXPECT_EQ(with_records, 1);
}

TEST(PaintRoad, APlusShadowsItsFourCorners) {
    H4CMap m = blank_map();
    core::Random rng(3);
    const Cell o{40, 40};
    paint_road(m, {o, {39, 40}, {41, 40}, {40, 39}, {40, 41}}, 1, &rng, inline_tables());
    // The centre and the arms get no piece record, but still get their road kind. They use no draw
    // either, as the twin below needs only the four corner draws.
    EXPECT_TRUE(records(m, o).empty());
    EXPECT_EQ(tile(m, o).road_kind, 1);
    for (const Cell& arm : {Cell{39, 40}, Cell{41, 40}, Cell{40, 39}, Cell{40, 41}})
        EXPECT_TRUE(records(m, arm).empty());
    core::Random twin(3);
    // Each corner has its own three-neighbour mask. For example, (41, 39) sees north, north-east
    // and east, 1 + 2 + 4 = 7, which gives 6 as in the L test.
    const std::pair<Cell, int> corners[] = {{{39, 39}, 5}, {{39, 41}, 2}, {{41, 39}, 6}, {{41, 41}, 16}};
    for (const auto& [cell, ia] : corners)
        EXPECT_EQ(records(m, cell), (std::vector<IntersectionEntry>{{1, ia, static_cast<int>(twin.randint(10, 14))}}));
    EXPECT_EQ(rng.next_u32(), twin.next_u32());
}

TEST(PaintRoad, SingleCellDrawsNothingAndOffMapCellsDoNotCount) {
    H4CMap m = blank_map();
    core::Random rng(9);
    paint_road(m, {{40, 40}}, 1, &rng, inline_tables());
    EXPECT_EQ(tile(m, {40, 40}).road_kind, 1);
    EXPECT_EQ(tile(m, {40, 40}).num_intersections, 0);
    core::Random twin(9);
    EXPECT_EQ(rng.next_u32(), twin.next_u32());
    // The top corner of the diamond: its neighbours above lie off the map.
    Cell top{};
    for (const auto& t : m.geo->iter_cells()) {
        top = {t.row, t.col};
        break;
    }
    const Cell off{top.r - 1, top.c};
    // Guards the premise of the test: if this cell were on the map, the check below would prove
    // nothing.
    ASSERT_FALSE(m.geo->tile_index(off.r, off.c, 0));
    const CellSet painted = paint_road(m, {top, off}, 1, &rng, inline_tables());
    EXPECT_EQ(painted, (CellSet{top}));
}

TEST(PaintRoad, ClearWipesEveryLevelAndPaintTouchesLevelZeroOnly) {
    H4CMap m = blank_map(2);
    // Dirties every road field on both levels, so a field or level that the wipe misses shows up
    // below.
    for (TileRecord& t : m.tiles) {
        t.road_kind = 3;
        t.has_road = 1;
        t.num_intersections = 1;
        t.intersections = {{1, 2, 3}};
    }
    clear_road(m);
    for (const TileRecord& t : m.tiles) {
        EXPECT_EQ(t.road_kind, 0);
        EXPECT_EQ(t.has_road, 0);
        EXPECT_EQ(t.num_intersections, 0);
        EXPECT_TRUE(t.intersections.empty());
    }
    core::Random rng(1);
    paint_road(m, {{40, 40}, {40, 41}}, 1, &rng, inline_tables());
    EXPECT_EQ(tile(m, {40, 40}).road_kind, 1);
    EXPECT_EQ(tile(m, {40, 40}, 1).road_kind, 0);
}

// ---- the sprite tables' data file ----------------------------------------------------------

struct SpriteFile : ::testing::Test {
    // The process id keeps test processes that run at the same time out of each other's directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("road_sprites_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path write(const std::string& text) {
        const auto p = dir / "road_sprite_table.json";
        // The stream is a temporary, so the text is flushed and the file closed before the path is
        // returned for loading. Each call overwrites the previous file.
        std::ofstream(p) << text;
        return p;
    }
};

TEST_F(SpriteFile, WrongShapeOrRangeIsRefusedNamingFileAndEntry) {
    struct Case {
        const char* text;
        const char* names;
    };
    // Values are checked even under a key that is no mask: "300" with -1 is refused here, while
    // "300" with valid numbers is skipped in a later test. The limits are probed one past the end,
    // with 4 and 65536.
    const Case cases[] = {
        {"[1, 2]", "top level"},
        {R"({"road": {"abc": [0, 1]}})", R"("road" entry "abc")"},
        {R"({"road": {"5x": [0, 1]}})", R"("road" entry "5x")"},
        {R"({"road": {"300": [0, -1]}})", R"("road" entry "300")"},
        {R"({"road": {"5": [0, 1, 2]}})", R"("road" entry "5")"},
        {R"({"road": {"5": [4, 1]}})", "outside 0..3"},
        {R"({"shadow": {"5": [0, 65536]}})", "outside 0..65535"},
        {R"({"shadow": {"6": "x"}})", R"("shadow" entry "6")"},
    };
    for (const Case& k : cases) {
        const auto path = write(k.text);
        std::ostringstream warn;
        try {
            detail::load_tables_(path, warn);
            ADD_FAILURE() << k.text << " accepted";
        } catch (const core::ValueError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path.string()), std::string::npos) << what;
            EXPECT_NE(what.find(k.names), std::string::npos) << what;
        }
        // A refusal is reported by the exception alone; the warning stream is for files that can't
        // be read.
        EXPECT_EQ(warn.str(), "");
    }
}

TEST_F(SpriteFile, UnreadableFileWarnsAndKeepsTheInlineTables) {
    std::ostringstream warn;
    const RoadSpriteTables missing = detail::load_tables_(std::nullopt, warn);
    EXPECT_EQ(missing.road, inline_tables().road);
    EXPECT_NE(warn.str().find("!! road sprites: "), std::string::npos);
    EXPECT_NE(warn.str().find(" unreadable (FileNotFoundError: "), std::string::npos) << warn.str();
    std::ostringstream bad;
    // Broken JSON counts as unreadable, so it warns and falls back. Well-formed JSON of the wrong
    // shape throws instead.
    const auto path = write("{not json");
    detail::load_tables_(path, bad);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(bad.str().rfind("!! road sprites: " + path.string() + " unreadable (ValueError: ", 0), 0u)
        << bad.str();
    EXPECT_NE(bad.str().find(") - falling back to the inline table (covers ~110 of 256 masks); roads will render "
                             "ragged. Rebuild: build/build_road_sprite_table\n"),
              std::string::npos);
}

TEST_F(SpriteFile, FileReplacesRoadsAndAddsShadowsUnderTheInlineOnes) {
    std::ostringstream warn;
    const RoadSpriteTables t = detail::load_tables_(
        write(R"({"shadow": {"5": [0, 99], "6": [3, 44]}, "other": 1})"), warn);
    for (const auto& piece : t.road) EXPECT_FALSE(piece);  // no "road": no road pieces
    // Mask 5 has an inline shadow of 6, which beats the file's 99. Mask 6 has none, so the file's
    // 44 is taken. Roads go the other way: the file's table replaces the inline one whole.
    EXPECT_EQ(t.shadow[5], 6);                              // the inline shadow wins
    EXPECT_EQ(t.shadow[6], 44);
    EXPECT_EQ(t.shadow[7], 6);
    // A mask given twice keeps its later entry; a number that is no mask is left out.
    const RoadSpriteTables r =
        detail::load_tables_(write(R"({"road": {"1": [2, 500], "1": [1, 501], "300": [0, 1]}})"), warn);
    EXPECT_EQ(r.road[1], (RoadPiece{1, 501}));
    EXPECT_FALSE(r.road[2]);
    EXPECT_EQ(warn.str(), "");
}

// Since a loaded file replaces the inline road pieces, an inline piece absent from the shipped
// file would be lost. Hence the check of each mask.
TEST(ShippedSprites, LoadCleanlyAndHoldTheInlineTables) {
    const auto path = brimsolt::data::rmg_assets::asset(ROAD_SPRITE_ASSET);
    ASSERT_TRUE(path);
    std::ostringstream warn;
    const RoadSpriteTables t = detail::load_tables_(path, warn);
    EXPECT_EQ(warn.str(), "");
    int road = 0;
    for (int m = 0; m < 256; ++m) {
        if (inline_tables().road[m]) {
            EXPECT_EQ(t.road[m], inline_tables().road[m]) << m;
        }
        if (inline_tables().shadow[m]) {
            EXPECT_EQ(t.shadow[m], inline_tables().shadow[m]) << m;
        }
        road += t.road[m].has_value();
    }
    EXPECT_GT(road, 110);
}

// ---- the painting pass -------------------------------------------------------------------

std::size_t tile_index(Net& net, Cell c) {
    return static_cast<std::size_t>(*net->geo().tile_index(c.r, c.c, 0));
}

TEST(PaintRoads, KeepsWaterAndBarrierCellsOnlyAtDoorsAndGates) {
    // A road along row 1 from the door at (0, 0) to the door at (0, 8): over the lake cell
    // beside the first door and the gate-clear barrier cell (1, 4); three illegal cells
    // hang on it: water at (2, 2), barrier at (2, 4) and (0, 4).
    Net net({"1111#1111", "~111g1111", "11~1#1111"});
    net.town(ZoneId(1), at(8, 0), at(0, 0));
    net.town(ZoneId(1), at(8, 8), at(0, 8));
    for (int c = 0; c <= 8; ++c) net.roads({at(1, c)});
    net->water_cells().insert(at(2, 2));
    net.roads({at(2, 2), at(2, 4), at(0, 4)});
    ASSERT_FALSE(net->map->tiles.empty());
    // A non-zero variant on a plain road cell, so that its reset to 0 by the painting can be seen.
    net->map->tiles[tile_index(net, at(1, 3))].variant = 1;
    std::ostringstream out;
    core::ConsoleRedirect to(out);
    paint_roads(*net);
    std::vector<Cell> row;
    for (int c = 0; c <= 8; ++c) row.push_back({1, c});
    EXPECT_EQ(net.drawn_road(), row);
    // Removing illegal cells prints nothing; the message is for dropped fragments.
    EXPECT_EQ(out.str(), "");
    // The kept water cell is land now, on the map and in the water set.
    EXPECT_FALSE(net->water_cells().count(at(1, 0)));
    // The water cell whose road was removed stays water; only a kept road cell turns to land.
    EXPECT_TRUE(net->water_cells().count(at(2, 2)));
    const TileRecord& gate_tile = net->map->tiles[tile_index(net, at(1, 4))];
    EXPECT_EQ(gate_tile.road_kind, 1);
    EXPECT_EQ(gate_tile.base_terrain, net->_barrier_soil(at(1, 4).r, at(1, 4).c));
    EXPECT_EQ(net->map->tiles[tile_index(net, at(1, 3))].variant, 0);
    EXPECT_EQ(net->map->tiles[tile_index(net, at(2, 4))].road_kind, 0);
}

// The three pieces don't touch, not even diagonally, so each is judged alone. Of 11 + 5 + 12 = 28
// road cells, the last two pieces go, 17 cells in one message, and 11 stay.
TEST(PaintRoads, DropsPiecesWithFewerThanTwoNodesInOneLine) {
    Net net(std::vector<std::string>(6, "11111111111111111111"));
    net.town(ZoneId(1), at(10, 0), at(0, 0));
    net.town(ZoneId(1), at(10, 10), at(0, 10));
    net.town(ZoneId(1), at(10, 19), at(5, 19));
    for (int c = 0; c <= 10; ++c) net.roads({at(1, c)});  // two doors: stays
    for (int c = 15; c <= 19; ++c) net.roads({at(4, c)});  // one door: 5 cells
    for (int r = 3; r <= 5; ++r)
        for (int c = 3; c <= 6; ++c) net.roads({at(r, c)});  // no door: 12 cells
    std::ostringstream out;
    core::ConsoleRedirect to(out);
    paint_roads(*net);
    EXPECT_EQ(out.str(), "    roads: dropped 2 fragment(s) (17 cells) connecting fewer than two destinations\n");
    EXPECT_EQ(net.road().size(), 11u);
    EXPECT_EQ(net->map->tiles[tile_index(net, at(4, 17))].road_kind, 0);
}

TEST(PaintRoads, NoRoadsLeaveNoRoadOnAnyTile) {
    Net net(std::vector<std::string>(3, "111"));
    // Old road kinds with no road cells at all: the pass must wipe the tiles even when it has
    // nothing to paint.
    for (TileRecord& t : net->map->tiles) t.road_kind = 2;
    std::ostringstream out;
    core::ConsoleRedirect to(out);
    paint_roads(*net);
    EXPECT_EQ(out.str(), "");
    for (const TileRecord& t : net->map->tiles) EXPECT_EQ(t.road_kind, 0);
}

TEST(PaintRoads, RoadTypeTheMapCannotHoldFailsNamingTheTemplate) {
    // No road is added, so the road type is checked even when there is nothing to paint.
    Net net(std::vector<std::string>(3, "111"));
    net.tmpl.road_type = 4;
    net.tmpl.name = "delta";
    EXPECT_THROW(paint_roads(*net), core::ValueError);
}

}  // namespace
