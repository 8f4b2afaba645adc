// Transition painting over whole maps, the process's edge table cache, and the transition
// statistics: their learner, their file and the weighted pick.
#include "stages/terrain/terrain_transitions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <random>
#include <sstream>

#include "core/errors.hpp"
#include "data/scratch_dir.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/scaffold.hpp"

namespace brimsolt::stages::terrain::terrain_transitions {
namespace {

using mapfile::h4c_map::H4CMap;
using mapfile::terrain_unpacker::DeltaEntry;
using mapfile::terrain_unpacker::make_uniform_tile;
using testing::ScratchDir;

std::vector<TileRecord> uniform_tiles(const MapGeometry& geo, int terrain, int variant = 0) {
    return std::vector<TileRecord>(static_cast<std::size_t>(geo.total_tiles), make_uniform_tile(terrain, variant));
}

// The whole record is replaced, so the variant returns to 0 and overlays painted on the tile
// earlier are dropped. A cell outside the map has no index, and value() then throws instead of
// writing to a wrong tile.
void set(std::vector<TileRecord>& tiles, const MapGeometry& geo, int row, int col, int terrain, int level = 0) {
    tiles.at(static_cast<std::size_t>(geo.tile_index(row, col, level).value())) = make_uniform_tile(terrain, 0);
}

// A 3 x 3 block of dirt with its top-left corner at (row, col).
void dirt_block(std::vector<TileRecord>& tiles, const MapGeometry& geo, int row, int col, int level = 0) {
    for (int r = row; r < row + 3; ++r)
        for (int c = col; c < col + 3; ++c) set(tiles, geo, r, c, 7, level);
}

// Sums the stored counts and checks on the way that each tile's num_deltas matches the length of
// its list, since the two are separate fields that have to be changed together.
std::int64_t total_deltas(const std::vector<TileRecord>& tiles) {
    std::int64_t n = 0;
    for (const TileRecord& t : tiles) {
        EXPECT_EQ(t.num_deltas, static_cast<int>(t.deltas.size()));
        n += t.num_deltas;
    }
    return n;
}

// In the program's table grass draws onto dirt: of a 3 x 3 dirt block in grass, every tile
// but the middle one takes one overlay.
TEST(TransitionPaint, CountsTheOverlaysOnEveryTileAndReplacesOldOnes) {
    const MapGeometry geo(76, 1);
    std::vector<TileRecord> tiles = uniform_tiles(geo, 1);
    dirt_block(tiles, geo, 37, 37);
    // Tile 0 is grass and far from the block. If its old overlay survived or were counted, the
    // totals below would be 9 instead of 8.
    tiles.at(0).deltas = {{3, 0, 1, 1}};  // a stale overlay where nothing meets
    tiles.at(0).num_deltas = 1;

    EXPECT_EQ(paint(tiles, geo), 8);
    EXPECT_EQ(total_deltas(tiles), 8);
    const TileRecord& middle = tiles.at(static_cast<std::size_t>(*geo.tile_index(38, 38)));
    EXPECT_TRUE(middle.deltas.empty());
    // The middle tile of the block's top row: the three tiles above it are grass and its other
    // five neighbours are dirt, so one terrain draws onto it, as a single overlay.
    const TileRecord& top = tiles.at(static_cast<std::size_t>(*geo.tile_index(37, 38)));
    ASSERT_EQ(top.deltas.size(), 1u);
    EXPECT_EQ(top.deltas[0].delta_terrain, 1);
    EXPECT_EQ(top.deltas[0].delta_variant, 0);
    // The top edge piece: grass north-west, north and north-east, "side" family.
    EXPECT_EQ(top.deltas[0].df_b, 1);

    // Painting a map that is already painted must change nothing, because overlays are worked out
    // from the base terrains and replace the old list rather than being added to it.
    const std::vector<TileRecord> once = tiles;
    EXPECT_EQ(paint(tiles, geo), 8);  // the total, not the increase
    EXPECT_EQ(tiles, once);

    dirt_block(tiles, geo, 37, 37);
    for (int r = 37; r < 40; ++r)
        for (int c = 37; c < 40; ++c) set(tiles, geo, r, c, 1);
    // With the block turned back to grass the map has one terrain throughout, so nothing is left
    // to draw.
    EXPECT_EQ(paint(tiles, geo), 0);
    EXPECT_EQ(total_deltas(tiles), 0);
}

TEST(TransitionPaint, LevelsNeverSeeEachOtherAndTheRimHasFewerNeighbours) {
    const MapGeometry geo(76, 2);
    // Level 0 fills the first tiles_per_level records, and the resize below appends level 1 after
    // them. Grass then lies over dirt at every position, so a neighbour looked up on the wrong
    // level would raise the count above the block's 8.
    std::vector<TileRecord> tiles(static_cast<std::size_t>(geo.tiles_per_level), make_uniform_tile(1));
    tiles.resize(static_cast<std::size_t>(geo.total_tiles), make_uniform_tile(7));  // level 1 all dirt
    dirt_block(tiles, geo, 37, 37, 0);
    EXPECT_EQ(paint(tiles, geo), 8);
    for (const auto& cell : geo.iter_cells(1))
        EXPECT_TRUE(tiles.at(static_cast<std::size_t>(cell.index)).deltas.empty()) << cell.row << "," << cell.col;

    // A dirt tile on the rim of level 1's diamond in grass: its neighbours outside count
    // for nothing, those inside give it its overlay.
    for (const auto& cell : geo.iter_cells(1)) tiles.at(static_cast<std::size_t>(cell.index)) = make_uniform_tile(1);
    const grid::map_geometry::CellTile first = *geo.iter_cells(1).begin();
    set(tiles, geo, first.row, first.col, 7, 1);
    // The 8 overlays of the level 0 block plus one on the rim tile. Its grass neighbours gain
    // none, because grass draws onto dirt and not the other way round.
    EXPECT_EQ(paint(tiles, geo), 9);
    EXPECT_EQ(tiles.at(static_cast<std::size_t>(first.index)).num_deltas, 1);
}

// Every tile, settled inside a patch of its class or beside others, on the rim or inside,
// carries exactly the overlays its own neighbourhood resolves to; stale ones are replaced.
TEST(TransitionPaint, EveryTileGetsTheOverlaysOfItsNeighbourhood) {
    const MapGeometry geo(76, 2);
    std::vector<TileRecord> tiles = uniform_tiles(geo, 1);
    // The fixed seed and the plain remainders below give the same map on every run, so a failing
    // cell can be found again.
    std::mt19937 gen(11);
    for (int level = 0; level < geo.num_levels; ++level)
        for (const auto& cell : geo.iter_cells(level)) {
            // Patches of four classes, some single odd tiles, and stale overlays everywhere.
            const int patch = (cell.row / 6 + cell.col / 5 + level) % 4;
            // Patches are 6 rows by 5 columns, and the level shifts the pattern. For row 12,
            // column 10, level 1 the sum is 2 + 2 + 1 = 5, patch 1, which is terrain 7.
            int terrain = std::array{1, 7, 2, 3}[static_cast<std::size_t>(patch)];
            // About one tile in nine gets a terrain from 1 to 8 instead of its patch's. The second
            // number is drawn only when the first one hits.
            if (gen() % 9 == 0) terrain = 1 + static_cast<int>(gen() % 8);
            TileRecord& t = tiles.at(static_cast<std::size_t>(cell.index));
            // The variant changes every eleven rows: 0 for rows 0 to 10, 1 for rows 11 to 21, then
            // 0 again. Borders between variants therefore also fall inside patches of one terrain.
            t = make_uniform_tile(terrain, static_cast<int>((cell.row / 11) % 2));
            t.deltas = {{3, 0, 1, 1}};
            t.num_deltas = 1;
        }
    // The expected overlays are worked out from this copy, so they cannot be affected by what
    // paint writes.
    const std::vector<TileRecord> before = tiles;
    const std::int64_t n = paint(tiles, geo);
    std::int64_t settled = 0, mixed = 0;
    for (int level = 0; level < geo.num_levels; ++level)
        for (const auto& cell : geo.iter_cells(level)) {
            const TileRecord& t = before.at(static_cast<std::size_t>(cell.index));
            // Entries start out empty, and a neighbour outside the map stays that way because
            // tile_index gives no index for it. Passing the level keeps the lookup on the tile's
            // own level.
            stages::terrain::terrain_edges::Neighbours nb;
            for (std::size_t i = 0; i < stages::terrain::terrain_edges::NB8.size(); ++i)
                if (const auto ni = geo.tile_index(cell.row + stages::terrain::terrain_edges::NB8[i].r, cell.col + stages::terrain::terrain_edges::NB8[i].c, level))
                    nb[i] = stages::terrain::terrain_edges::SoilClass{before.at(static_cast<std::size_t>(*ni)).base_terrain,
                                                     before.at(static_cast<std::size_t>(*ni)).variant};
            // The reference answer resolves one tile at a time with the program's table. The lists
            // are compared whole, so the order of the overlays counts too.
            const auto want = stages::terrain::terrain_edges::resolve_deltas(_edge_table(), t.base_terrain, t.variant, nb);
            EXPECT_EQ(tiles.at(static_cast<std::size_t>(cell.index)).deltas, want) << cell.row << "," << cell.col;
            (want.empty() ? settled : mixed) += 1;
        }
    EXPECT_EQ(n, total_deltas(tiles));
    // Guards the test itself: without many tiles of both kinds, the comparison above could pass on
    // a map that hardly exercises one of them.
    EXPECT_GT(settled, 1000);
    EXPECT_GT(mixed, 1000);
}

TEST(TransitionPaint, OverlaysSurviveAMapFileRoundTrip) {
    H4CMap doc = mapfile::scaffold::build(76, 2);
    const MapGeometry& geo = *doc.geo;
    // Scatters single tiles of terrains 0 to 8 over both levels, odd rows on level 1. Row 30
    // starts at column 22 on level 0, where (30 + 22) % 9 gives terrain 7.
    for (int r = 30; r < 45; ++r)
        for (int c = 20 + r % 4; c < 50; c += 3) set(doc.tiles, geo, r, c, (r + c) % 9, r % 2);
    dirt_block(doc.tiles, geo, 20, 40, 1);
    const std::int64_t n = paint(doc.tiles, geo);
    // Makes sure there are enough overlays for the comparison after reloading to mean something.
    EXPECT_GT(n, 50);
    ScratchDir dir;
    doc.save(dir.path() / "painted.h4c");
    const H4CMap back(dir.path() / "painted.h4c");
    // This has to stop the test on a mismatch, as the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(back.tiles.size(), doc.tiles.size());
    for (std::size_t i = 0; i < doc.tiles.size(); ++i) {
        EXPECT_EQ(back.tiles[i].deltas, doc.tiles[i].deltas) << i;
        EXPECT_EQ(back.tiles[i].num_deltas, doc.tiles[i].num_deltas) << i;
    }
}

TEST(EdgeTableCache, BuildsOnceAndTriesAgainAfterAFailure) {
    ScratchDir dir;
    const auto path = dir.path() / "edge.json";
    int builds = 0;
    // The builder counts its calls and reads the path anew each time, so the test can change the
    // file between calls to get().
    detail::EdgeTableCache cache([&] {
        ++builds;
        return std::make_shared<const EdgeTable>(path);
    });
    // The file does not exist yet. The exception must reach the caller and leave the cache empty,
    // so that the next call builds again.
    EXPECT_THROW(cache.get(), core::FileNotFoundError);
    EXPECT_FALSE(cache.loaded());
    dir.write("edge.json", R"({"cross": {"1,0,7,0,2": [5, 6]}})");
    const EdgeTable& table = cache.get();
    EXPECT_EQ(table.sprite(1, 0, 7, 0, 2), (stages::terrain::terrain_edges::SpritePair{5, 6}));
    // Reading the file again would now fail, so getting the same address back shows that the table
    // is kept in memory.
    dir.write("edge.json", "{broken");
    EXPECT_EQ(&cache.get(), &table);
    // One failed build and one good one; the last get() added none.
    EXPECT_EQ(builds, 2);

    EXPECT_EQ(&_edge_table(), &_edge_table());  // the program's table, read once
    EXPECT_GT(_edge_table().cross_size(), 0u);
}

// ---- the statistics file and the pick

class TransitionTableFile : public ::testing::Test {
protected:
    // Every call in a test writes to the same stats.json, so a later load replaces the file of an
    // earlier one.
    TransitionTable load(const std::string& json) { return TransitionTable(dir_.write("stats.json", json)); }
    ScratchDir dir_;
};

TEST_F(TransitionTableFile, PicksByCountFallingBackToTheMaskWhenAContextIsThin) {
    // A "by_ctx" key is base terrain, overlay terrain and mask; a "by_mask" key is the mask alone.
    // The last number of a candidate is its sample count and the three before it are the pick. The
    // contexts here hold 4, 3, 2 and 9 samples, on both sides of the limit of 4.
    const TransitionTable t = load(R"({"by_ctx": {
        "1,7,2": [[10, 0, 0, 3], [11, 1, 0, 1]],
        "1,7,16": [[20, 0, 0, 3]],
        "1,7,64": [[30, 0, 1, 2]],
        "1,7,0": [[1, 1, 1, 9]]},
      "by_mask": {"16": [[40, 2, 0, 5]], "64": [], "0": [[1, 1, 1, 9]]}, "maps": 7})");
    EXPECT_EQ(t.maps, 7);
    struct Case {
        const char* what;
        int dt, mask;
        double u;  // the value random() answers
        std::optional<Pick> want;
    };
    // The draw is scaled by the sum of the counts and compared with the running sum. In the first
    // context the counts are 3 and 1: 0.75 * 4 = 3 still falls to the first candidate, while
    // 0.7500001 * 4 is just above 3 and goes to the second.
    const std::vector<Case> cases = {
        {"first candidate up to its share", 7, 2, 0.75, Pick{10, 0, 0}},
        {"second candidate past it", 7, 2, 0.7500001, Pick{11, 1, 0}},
        {"three samples: the pooled list of the mask", 7, 16, 0.0, Pick{40, 2, 0}},
        {"thin, but no pooled candidates: its own", 7, 64, 0.5, Pick{30, 0, 1}},
        {"a context only pooled", 3, 16, 0.99, Pick{40, 2, 0}},
    };
    for (const Case& c : cases) {
        int draws = 0;
        EXPECT_EQ(t.pick_with(1, c.dt, c.mask, [&] { ++draws; return c.u; }), c.want) << c.what;
        // One number is used per pick, even when the pooled list has a single candidate. A
        // different number of draws would shift everything drawn later from the same generator.
        EXPECT_EQ(draws, 1) << c.what;
    }
    // Nothing, and no draw: mask 0 whatever the table holds, an unknown context and mask.
    for (auto [dt, mask] : {std::pair{7, 0}, std::pair{5, 3}}) {
        int draws = 0;
        EXPECT_EQ(t.pick_with(1, dt, mask, [&] { ++draws; return 0.5; }), std::nullopt);
        EXPECT_EQ(draws, 0);
    }
    // Two generators with one seed: the twin makes the expected draw by hand, and the equal next
    // numbers afterwards show that pick() took exactly one.
    core::Random rng(5);
    core::Random twin(5);
    EXPECT_EQ(t.pick(1, 7, 2, rng), (twin.random() * 4 <= 3 ? Pick{10, 0, 0} : Pick{11, 1, 0}));
    EXPECT_EQ(rng.random(), twin.random());
}

TEST_F(TransitionTableFile, ContextsWithEnoughSamplesKeepTheirOwnCandidates) {
    // Four samples are just enough, so the 50 pooled ones are ignored. The file also has no "maps"
    // member, which reads as 0.
    const TransitionTable t = load(R"({"by_ctx": {"1,7,2": [[10, 0, 0, 4]]}, "by_mask": {"2": [[99, 0, 0, 50]]}})");
    EXPECT_EQ(t.maps, 0);
    EXPECT_EQ(t.pick_with(1, 7, 2, [] { return 0.0; }), (Pick{10, 0, 0}));
}

TEST_F(TransitionTableFile, RefusesFilesItCannotRead) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"by_mask": {}})", "no \"by_ctx\" member"},
        {R"({"by_ctx": {}})", "no \"by_mask\" member"},
        {R"({"by_ctx": {"1,7": []}, "by_mask": {}})", "\"by_ctx\" key \"1,7\" is not three integers"},
        {R"({"by_ctx": {"1,x,2": []}, "by_mask": {}})", "\"by_ctx\" key \"1,x,2\" is not three integers"},
        {R"({"by_ctx": {}, "by_mask": {"two": []}})", "\"by_mask\" key \"two\" is not an integer"},
    };
    for (const auto& [json, part] : cases) {
        try {
            load(json);
            // Reached only if the load succeeds. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << json;
        } catch (const core::ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(TransitionTable(dir_.path() / "missing.json"), core::FileNotFoundError);
    // A candidate without elements fails when its count is summed.
    const TransitionTable empty = load(R"({"by_ctx": {"1,7,2": [[]]}, "by_mask": {}})");
    EXPECT_THROW(empty.pick_with(1, 7, 2, [] { return 0.0; }), core::ValueError);
}

// ---- learning

// A small map with two overlays on the tile at (38, 38): terrain 7 with dirt to its north,
// terrain 2 with no rough beside it.
H4CMap learned_map() {
    H4CMap doc = mapfile::scaffold::build(76, 1);
    const MapGeometry& geo = *doc.geo;
    set(doc.tiles, geo, 37, 38, 7);
    // An overlay is written as terrain, variant and two further numbers, while a learned candidate
    // puts the variant after those two and then the count. So {7, 0, 100, 1} seen in two maps
    // becomes [100, 1, 0, 2]. Dirt to the north makes its mask 2; the terrain 2 overlay has no
    // matching neighbour and gets mask 0.
    TileRecord& t = doc.tiles.at(static_cast<std::size_t>(*geo.tile_index(38, 38)));
    t.deltas = {{7, 0, 100, 1}, {2, 1, 5, 0}};
    t.num_deltas = 2;
    return doc;
}

TEST(TransitionLearner, TalliesEveryOverlayOfTheMapsThatLoad) {
    ScratchDir dir;
    const auto maps = dir.path() / "maps";
    std::filesystem::create_directories(maps);
    // Saved in reverse order on purpose: the report below expects the maps sorted by name.
    learned_map().save(maps / "b.h4c");
    learned_map().save(maps / "a.h4c");
    // An unreadable map is reported and takes a number in the progress lines, but adds nothing to
    // the tallies or to the map count. The two names after it do not end in a lower-case .h4c and
    // are not even counted, hence 3 in total.
    dir.write("maps/c_bad.h4c", "not a map");
    dir.write("maps/D.H4C", "ignored");
    dir.write("maps/e.h4c.bak", "ignored");
    // Neither folder exists yet; build_table has to create both.
    const auto out_path = dir.path() / "new" / "folder" / "stats.json";

    std::ostringstream lines;
    const Statistics stats = build_table(maps, out_path, {.out = &lines});
    const std::string text =
        R"({"by_ctx": {"1,7,2": [[100, 1, 0, 2]], "1,2,0": [[5, 0, 1, 2]]}, )"
        R"("by_mask": {"2": [[100, 1, 0, 2]], "0": [[5, 0, 1, 2]]}, "maps": 2})";
    // Contexts stand in the order they were first met, not sorted: "1,7,2" comes before "1,2,0",
    // as on the tile itself.
    EXPECT_EQ(stats.text(), text);
    std::ifstream in(out_path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    // Only the path it was given.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_path.parent_path()), {}), 1);

    const std::string said = lines.str();
    EXPECT_EQ(said.substr(0, said.find("FAIL")), "  [ 1/3] OK   a.h4c\n  [ 2/3] OK   b.h4c\n  [ 3/3] ");
    EXPECT_NE(said.find("] FAIL c_bad.h4c: "), std::string::npos);
    EXPECT_NE(said.find("\n-> " + out_path.string() + "  (2 contexts, 2 masks, 2 maps)\n"), std::string::npos) << said;

    // Read back: mask 0 gives nothing; the context has 2 samples and its mask's pooled list.
    const TransitionTable table(out_path);
    // Mask 0 is tallied and written to the file, yet picking ignores it.
    EXPECT_EQ(table.pick_with(1, 2, 0, [] { return 0.0; }), std::nullopt);
    EXPECT_EQ(table.pick_with(1, 7, 2, [] { return 0.3; }), (Pick{100, 1, 0}));
}

TEST(TransitionLearner, AFolderWithoutMapsGivesEmptyStatistics) {
    ScratchDir dir;
    std::ostringstream lines;
    const auto out_path = dir.path() / "stats.json";
    const Statistics stats = build_table(dir.path(), out_path, {.out = &lines});
    EXPECT_EQ(stats.text(), R"({"by_ctx": {}, "by_mask": {}, "maps": 0})");
    EXPECT_EQ(lines.str(), "-> " + out_path.string() + "  (0 contexts, 0 masks, 0 maps)\n");
    // With verbose off nothing is written, even to a stream that was passed in.
    std::ostringstream quiet;
    build_table(dir.path(), out_path, {.verbose = false, .out = &quiet});
    EXPECT_EQ(quiet.str(), "");
    // A folder that is absent is an error, unlike one that merely holds no maps.
    EXPECT_THROW(build_table(dir.path() / "absent", out_path, {.verbose = false}), core::IoError);
}

TEST(TransitionLearner, KeepsTheTwelveMostCommonOverlaysOfAContext) {
    ScratchDir dir;
    H4CMap doc = learned_map();
    TileRecord& t = doc.tiles.at(static_cast<std::size_t>(*doc.geo->tile_index(38, 38)));
    t.deltas.clear();
    // Twelve different overlays seen once each, then one seen eight times, make thirteen
    // candidates for a list of twelve. All share base terrain, overlay terrain and mask, so they
    // fall into a single context.
    for (int fa = 12; fa >= 1; --fa) t.deltas.push_back({7, 0, fa, 0});
    for (int i = 0; i < 8; ++i) t.deltas.push_back({7, 0, 50, 0});
    t.num_deltas = static_cast<int>(t.deltas.size());
    doc.save(dir.path() / "m.h4c");
    const Statistics stats = build_table(dir.path(), dir.path() / "out" / "stats.json", {.verbose = false});
    ASSERT_EQ(stats.by_ctx.size(), 1u);
    const CandidateList& list = stats.by_ctx[0].second;
    ASSERT_EQ(list.size(), 12u);
    // The overlay added last leads because of its count of 8. The others follow from 12 down to 2,
    // and 1, the last of the equals to be met, is the one cut off.
    EXPECT_EQ(list[0], (Candidate{50, 0, 0, 8}));
    EXPECT_EQ(list[1], (Candidate{12, 0, 0, 1}));  // equal counts in first-seen order
    EXPECT_EQ(list[11], (Candidate{2, 0, 0, 1}));
}

}  // namespace
}  // namespace brimsolt::stages::terrain::terrain_transitions
