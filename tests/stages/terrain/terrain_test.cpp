// The soil painting on a small hand-made context, the majority smoothing by both routes on
// drawn cases and random maps, and the blend stage's count.
#include "stages/terrain/terrain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>

#include "core/errors.hpp"

namespace brimsolt::stages::terrain {
namespace {

using domain::BarrierRegion;
using domain::PassageRegion;
using domain::RegionValue;
using mapfile::terrain_unpacker::make_uniform_tile;
using Soil = std::pair<int, int>;  // (terrain, variant)

// ---------------------------------------------------------------- soil painting

// Four zones (zone 4 has no cells), a barrier column with a passage through it, a sea along
// the bottom with deep water at its far edge.
class SoilPainting : public ::testing::Test {
protected:
    // Cells are numbered from 1, so both coordinates run over 1..40.
    static constexpr int ROWS = 40, COLS = 40;

    // The seed is repeated in the tests: a second generator made with 1234 yields the same angles
    // and offsets as the painter draws from rng_.
    SoilPainting() : rng_(1234) {
        zc_.insert_or_assign(ZoneId(1), Cell{10, 10});
        zc_.insert_or_assign(ZoneId(2), Cell{10, 30});
        zc_.insert_or_assign(ZoneId(3), Cell{28, 20});
        // This zone has a centre but region_at never returns it, so it shows that the draws follow
        // the centre map and not the zones that own cells.
        zc_.insert_or_assign(ZoneId("far"), Cell{60, 60});
        for (int r = 1; r <= ROWS; ++r)
            for (int c = 1; c <= COLS; ++c) region_.insert_or_assign(Cell{r, c}, region_at(r, c));
        for (int r = 33; r <= ROWS; ++r)
            for (int c = 1; c <= COLS; ++c) {
                // Only row 33 is affected: at column 3 the sum is 33 + 0, below 34, so the cell
                // stays land, while column 4 gives 33 + 1 = 34 and is sea.
                if (r + (c % 3) < 34) continue;  // a ragged coast
                water_.insert(Cell{r, c});
                // Rows 38 to 40 are in both sets; deep cells remain members of water_, which
                // decides whether a cell is sea at all.
                if (r >= 38) deep_.insert(Cell{r, c});
            }
        // Sea in the barrier and in the passage: the sea rule wins there.
        water_.insert(Cell{5, 20});
        water_.insert(Cell{12, 20});
    }

    // Column 20 is barrier from row 1 to 19 except for the passage at rows 12 and 13. From row 20
    // down everything is zone 3, whatever the column.
    static RegionValue region_at(int r, int c) {
        if (c == 20 && r < 20) return r == 12 || r == 13 ? RegionValue(PassageRegion{"passage:1-2"}) : BarrierRegion{};
        if (r >= 20) return ZoneId(3);
        return c < 20 ? ZoneId(1) : ZoneId(2);
    }

    // The empty zone is a real input: the passage takes the soil of the centre zone, and without
    // one it gets 2 from here.
    static int zone_soil(const std::optional<ZoneId>& z) {
        if (!z) return 2;
        if (*z == ZoneId(1)) return 7;  // dirt
        if (*z == ZoneId(2)) return 6;  // sand
        return 3;                        // swamp
    }

    // The context works on the fixture's own rng_, so each painting moves it forward. The set_tile
    // callback holds painted by reference, so the map must outlive the painting.
    SoilContext context(std::map<Cell, Soil>& painted, const RegionMap& region) {
        return SoilContext{
            .rng = rng_,
            .zc = zc_,
            .water_cells = water_,
            .water_deep = deep_,
            .region = region,
            .center = center_,
            .R_outer = 12,
            .R_center = 9,
            .zone_soil = zone_soil,
            .barrier_soil = [](int row, int) { return row < 10 ? 5 : 4; },
            .set_tile =
                [&painted](int row, int col, int t, int v) {
                    // emplace reports false when the cell already has a soil, so a second write to
                    // one cell fails the test and leaves the first value in place.
                    EXPECT_TRUE(painted.emplace(Cell{row, col}, Soil{t, v}).second) << "painted twice";
                },
        };
    }

    core::Random rng_;
    core::OrderedMap<ZoneId, Cell> zc_;
    RegionMap region_;
    grid::cell_set::CellSet water_, deep_;
    std::optional<ZoneId> center_ = ZoneId(3);
};

// The expected soil is worked out again here for each cell. The order of the if chain is the rule
// itself: sea, beach, passage, barrier, sand zone, then the plane that splits a zone into two
// variants.
TEST_F(SoilPainting, EveryCellFollowsTheFirstRuleThatMatches) {
    core::Random twin(1234);
    std::map<Cell, Soil> painted;
    paint_soil(context(painted, region_));

    // The draws: all angles, then all offsets, one each per zone of the centre map.
    core::OrderedMap<ZoneId, double> dir, off;
    for (const auto& [z, c] : zc_) dir[z] = twin.uniform(0, std::numbers::pi);
    // The two loops must stay apart: drawing angle and offset together for each zone would hand
    // the same numbers out in another order.
    for (const auto& [z, c] : zc_) off[z] = twin.uniform(-0.3, 0.3);
    // If the next number agrees, both generators have advanced equally far: eight draws for the
    // four zones.
    EXPECT_EQ(rng_.random(), twin.random()) << "two draws a zone, no more";

    // With the check against painting twice and the lookup of each cell below, equal sizes mean
    // that the painter covers exactly the cells of the region.
    ASSERT_EQ(painted.size(), region_.size());
    int beaches = 0, borderline = 0, variant1 = 0, variant0 = 0;
    for (const auto& [cell, reg] : region_) {
        const auto [r, c] = cell;
        bool by_sea = false;
        // Diagonal neighbours count as well; the cell itself is left out by the test on dr and dc.
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) by_sea = by_sea || ((dr || dc) && water_.count(Cell{r + dr, c + dc}));
        // A sum of two sines lies within -2..2, so the limit of 1.05 puts beaches on stretches of
        // the coast and leaves the rest to the later rules.
        const double w = std::sin(r * 0.15 + c * 0.08) + std::sin(c * 0.11 - r * 0.13);
        Soil want;
        if (water_.count(cell)) {
            want = {0, deep_.count(cell) ? 1 : 0};
        } else if (by_sea && w > 1.05) {
            want = {6, 0};
            ++beaches;
        } else if (reg.is_passage()) {
            want = {3, 1};
        } else if (reg.is_barrier()) {
            want = {r < 10 ? 5 : 4, 0};
        } else if (zone_soil(reg.zone_id()) == 6) {
            // Sand zones have no plane and are variant 1 throughout, which tells them apart from
            // beaches, painted as sand with variant 0.
            want = {6, 1};
        } else {
            const ZoneId z = reg.zone_id();
            const Cell centre = zc_.at(z);
            // Signed distance from the zone's centre along its drawn direction; dividing it by the
            // radius makes zones of different size comparable.
            const double d = std::cos(dir[z]) * (c - centre.c) + std::sin(dir[z]) * (r - centre.r);
            const double norm = d / (z == ZoneId(3) ? 9 : 12);
            // The share 0..1 is stretched to -1..1 to match the normalised distance. For example,
            // 6 cells along the direction at radius 12 is 0.5, and an offset of -0.1 makes it 0.4:
            // a share of 0.75 gives the limit 0.5 and so variant 1, a share of 0.5 gives the limit
            // 0 and so variant 0.
            want = {zone_soil(z), norm + off[z] < 2 * v1_share(zone_soil(z)) - 1 ? 1 : 0};
            (want.second ? variant1 : variant0)++;
        }
        // Coast cells just under the limit must not become beach; counting them shows that a
        // slightly lower threshold in the painter would be noticed.
        if (by_sea && !water_.count(cell) && w > 1.0 && w <= 1.05) ++borderline;
        EXPECT_EQ(painted.at(cell), want) << r << "," << c;
    }
    // The context exercises each rule, the wave's borderline and both sides of each plane.
    EXPECT_GT(beaches, 0);
    EXPECT_GT(borderline, 0);
    EXPECT_GT(variant1, 0);
    EXPECT_GT(variant0, 0);
    EXPECT_EQ(painted.at(Cell{5, 20}), (Soil{0, 0}));
    EXPECT_EQ(painted.at(Cell{12, 20}), (Soil{0, 0}));
    // This cell touches the sea at row 12, but its wave is only about 0.09, so no beach forms and
    // the passage rule gives the centre zone's soil 3 with variant 1.
    EXPECT_EQ(painted.at(Cell{13, 20}), (Soil{3, 1}));
}

TEST_F(SoilPainting, DependsNeitherOnTheRegionOrderNorOnACentreZone) {
    std::map<Cell, Soil> forward, backward;
    paint_soil(context(forward, region_));
    RegionMap reversed;
    // Stepping back before reading starts at the last element and ends after the first, so the
    // copy holds the same cells inserted in the opposite order.
    for (auto it = region_.end(); it != region_.begin();) {
        --it;
        reversed.insert_or_assign(it->first, it->second);
    }
    // The first painting used up draws; without a fresh generator the angles would differ and the
    // comparison would say nothing about order.
    rng_ = core::Random(1234);
    paint_soil(context(backward, reversed));
    EXPECT_EQ(forward, backward);

    // Without a centre zone every zone uses the outer radius and the passage the soil of no zone.
    center_.reset();
    rng_ = core::Random(1234);
    std::map<Cell, Soil> no_centre;
    paint_soil(context(no_centre, region_));
    EXPECT_EQ(no_centre.at(Cell{13, 20}), (Soil{2, 1}));
}

// A cell on the edge of the cells' square, beside water inside or outside the square.
TEST_F(SoilPainting, TheSeaBesideTheEdgeOfTheSquareMakesBeachesToo) {
    // Precondition of the whole test: with a lower wave here no sea position could produce a
    // beach.
    ASSERT_GT(wave(0, 8), 1.05);
    for (const Cell sea : {Cell{-1, 8}, Cell{-1, 7}, Cell{1, 9}, Cell{0, 7}}) {
        // The copy is put back at the end of each round, so that the one added cell is the only
        // water beside (0, 8). Two of the positions have a negative row.
        grid::cell_set::CellSet water = water_;
        water_.insert(sea);
        RegionMap region;
        region.insert_or_assign(Cell{0, 8}, ZoneId(1));
        std::map<Cell, Soil> painted;
        paint_soil(context(painted, region));
        EXPECT_EQ(painted.at(Cell{0, 8}), (Soil{6, 0})) << sea.r << "," << sea.c;
        water_ = water;
    }
}

TEST_F(SoilPainting, AZoneWithoutACentreStopsThePainting) {
    RegionMap region;
    // Zone 9 is missing from the centre map, and zone_soil gives it 3, a soil whose variant
    // depends on the plane through the centre.
    region.insert_or_assign(Cell{3, 3}, ZoneId(9));
    std::map<Cell, Soil> painted;
    EXPECT_THROW(paint_soil(context(painted, region)), core::LookupError);
}

// ---------------------------------------------------------------- smoothing

// Classes of drawn pictures; capitals are barrier cells.
Soil soil_of(char ch) {
    // G differs from the other capitals: besides marking a barrier it stands for variant 1,
    // whereas D and R have the same class as their small letters.
    switch (ch) {
        case 'g': return {1, 0};
        case 'G': return {1, 1};
        case 'd': case 'D': return {7, 0};
        case 'r': case 'R': return {2, 0};
        case '~': return {0, 0};
    }
    throw std::invalid_argument(std::string("no class for ") + ch);
}

// A one-level map of grass with a picture drawn from (row, col) on.
struct Drawn {
    MapGeometry geo{76, 1};
    std::vector<TileRecord> tiles;
    RegionMap region;
    Cell at;

    // The whole map is grass before the picture goes in, so cells at the picture's border see
    // grass neighbours beyond it.
    Drawn(const std::vector<std::string>& picture, Cell at = {38, 38}) : at(at) {
        tiles.assign(static_cast<std::size_t>(geo.total_tiles), make_uniform_tile(1, 0));
        for (std::size_t i = 0; i < picture.size(); ++i)
            for (std::size_t j = 0; j < picture[i].size(); ++j) {
                const Cell cell{at.r + static_cast<int>(i), at.c + static_cast<int>(j)};
                const Soil s = soil_of(picture[i][j]);
                tile(cell) = make_uniform_tile(s.first, s.second);
                if (std::isupper(static_cast<unsigned char>(picture[i][j]))) region.insert_or_assign(cell, BarrierRegion{});
            }
    }
    // The cell must lie inside the map, because the optional index is dereferenced without a
    // check.
    TileRecord& tile(Cell cell) { return tiles.at(static_cast<std::size_t>(*geo.tile_index(cell.r, cell.c))); }
    // Smoothing through the target changes this object's own tiles, so the Drawn must outlive it.
    SmoothTarget target() { return {geo, tiles, region}; }
};

// A missing library raises an error here instead of letting the comparison of the two routes pass
// without running one of them.
const grid::tile_map::detail::NativeCore& native() {
    const auto* core = grid::tile_map::detail::_core();
    if (!core) throw std::runtime_error("the native library did not load");
    return *core;
}

// The tiles after smoothing by each route (which must agree).
std::vector<TileRecord> smoothed(Drawn d, int iters) {
    // d is already a copy of the caller's map, so callers keep their tiles; the twin gives the
    // second route the same untouched start.
    Drawn twin = d;
    detail::smooth_portable(d.target(), iters);
    detail::smooth_native(twin.target(), iters, native());
    EXPECT_EQ(d.tiles, twin.tiles);
    return d.tiles;
}

TEST(Smoothing, TheMiddleCellOfEachNeighbourhood) {
    struct Case {
        const char* what;
        std::vector<std::string> picture;  // 3 x 3 around the cell
        char want;
    };
    // Together the cases fix the rule: a cell takes another class that at least five of its eight
    // neighbours have, unless three or more share its own. With five g and two d around it a d
    // turns to g; with five g and three d it stays.
    const std::vector<Case> cases = {
        {"a lone cell takes its surroundings", {"ggg", "gdg", "ggg"}, 'g'},
        {"a one-wide line: own 2 against 6", {"ddd", "ggg", "ddd"}, 'd'},
        {"4 and 4 of two others: no class reaches 5", {"ggg", "gdr", "rrr"}, 'd'},
        {"own counted twice, another five times", {"ggg", "gdg", "ddr"}, 'g'},
        {"own counted three times stays", {"ggg", "gdg", "ddd"}, 'd'},
        {"water is never counted: five land neighbours", {"~~~", "gdg", "ggg"}, 'g'},
        {"water is never counted: four are too few", {"~~~", "gdg", "ggr"}, 'd'},
        {"water never changes", {"ggg", "g~g", "ggg"}, '~'},
        {"a barrier cell never changes", {"ggg", "gDg", "ggg"}, 'D'},
        {"barrier cells count as neighbours", {"RRR", "RdR", "ggg"}, 'r'},
        {"the variant alone can change", {"GGG", "GgG", "ggr"}, 'G'},
    };
    for (const Case& c : cases) {
        Drawn d(c.picture);
        const Cell middle{d.at.r + 1, d.at.c + 1};
        d.tiles = smoothed(d, 1);
        const Soil got{d.tile(middle).base_terrain, d.tile(middle).variant};
        EXPECT_EQ(got, soil_of(c.want)) << c.what;
    }
}

TEST(Smoothing, PassesSeeTheTilesAsTheyBeganAndKeepEverythingButTheSoil) {
    const std::vector<std::string> picture = {"ggggg", "gdddg", "gdggg", "ggggg"};
    Drawn d(picture);
    // In the first pass this cell has three d neighbours and stays, though all three turn to grass
    // in that same pass. Were tiles changed in place, the corner to its left would turn first,
    // leaving two d against six g, and this cell would turn a pass too early.
    const Cell lasting{d.at.r + 1, d.at.c + 2};  // own 3 until its neighbours turn
    // The road and overlay go on a cell whose soil does change, so the later checks show that a
    // rewritten tile keeps its other fields.
    d.tile(Cell{d.at.r + 1, d.at.c + 1}).road_kind = 2;
    d.tile(Cell{d.at.r + 1, d.at.c + 1}).has_road = 1;
    d.tile(Cell{d.at.r + 1, d.at.c + 1}).deltas = {{6, 0, 3, 1}};
    d.tile(Cell{d.at.r + 1, d.at.c + 1}).num_deltas = 1;

    EXPECT_EQ(smoothed(d, 0), d.tiles);
    Drawn one = d;
    one.tiles = smoothed(d, 1);
    EXPECT_EQ(one.tile(lasting).base_terrain, 7);
    EXPECT_EQ(one.tile(Cell{d.at.r + 1, d.at.c + 1}).base_terrain, 1);
    Drawn two = d;
    two.tiles = smoothed(d, 2);
    EXPECT_EQ(two.tile(lasting).base_terrain, 1);
    const TileRecord& road = two.tile(Cell{d.at.r + 1, d.at.c + 1});
    EXPECT_EQ(road.road_kind, 2);
    EXPECT_EQ(road.has_road, 1);
    EXPECT_EQ(road.num_deltas, 1);
    for (const TileRecord& t : two.tiles) EXPECT_EQ(t.base_terrain, 1);
}

TEST(Smoothing, ARimCellWithFiveNeighboursTakesTheirClass) {
    const MapGeometry geo(76, 1);
    std::optional<Cell> rim;
    for (const auto& cell : geo.iter_cells()) {
        int inside = 0;
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) inside += (dr || dc) && geo.in_diamond(cell.row + dr, cell.col + dc);
        // Five is the smallest number that can win, so all neighbours inside the diamond must be
        // counted and the missing ones must neither add votes nor stop the change.
        if (inside == 5) {
            rim = Cell{cell.row, cell.col};
            break;
        }
    }
    ASSERT_TRUE(rim);
    Drawn d({"d"}, *rim);
    d.tiles = smoothed(d, 1);
    EXPECT_EQ(d.tile(*rim).base_terrain, 1);
}

// Random soils in patches, with water and barrier cells, on one or two levels.
Drawn random_map(int size, int levels, unsigned seed) {
    Drawn d({});
    // Size and level count replace those of the empty drawing, so the tiles have to be allocated
    // again for the new total.
    d.geo = MapGeometry(size, levels);
    d.tiles.assign(static_cast<std::size_t>(d.geo.total_tiles), make_uniform_tile(1, 0));
    std::mt19937 gen(seed);
    // Taking the remainder of the raw generator output keeps the maps equal on every platform,
    // since the standard fixes the mt19937 sequence but not the results of its distributions.
    const auto pick = [&gen](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    for (int level = 0; level < levels; ++level)
        for (const auto& cell : d.geo.iter_cells(level)) {
            // Patches of one class with noise, so that many cells sit near the thresholds.
            const int patch = ((cell.row / 5) * 7 + (cell.col / 4) * 3 + level) % 4;
            // For example, row 10, column 8 on level 0 gives (2 * 7 + 2 * 3) % 4 = 0 and so
            // terrain 1; column 12 gives 23 % 4 = 3 and so water.
            int terrain = std::array{1, 7, 2, 0}[static_cast<std::size_t>(patch)];
            if (pick(4) == 0) terrain = std::array{0, 1, 2, 7}[static_cast<std::size_t>(pick(4))];
            d.tiles[static_cast<std::size_t>(cell.index)] = make_uniform_tile(terrain, pick(3) == 0);
            // Region cells carry no level, so barriers are drawn on level 0 alone; the
            // short-circuit also means that other levels use no draw for it.
            if (level == 0 && pick(20) == 0) d.region.insert_or_assign(Cell{cell.row, cell.col}, BarrierRegion{});
        }
    return d;
}

TEST(Smoothing, NativeAndPortableLeaveTheSameTilesOnRandomMaps) {
    struct Case {
        int size, levels, iters;
        unsigned seed;
    };
    for (const Case& c : {Case{76, 1, 2, 1}, Case{76, 2, 2, 2}, Case{152, 2, 3, 3}, Case{76, 2, 1, 4}}) {
        Drawn d = random_map(c.size, c.levels, c.seed);
        const std::vector<TileRecord> before = d.tiles;
        const std::vector<TileRecord> after = smoothed(d, c.iters);  // compares both routes
        std::size_t changed = 0;
        for (std::size_t i = 0; i < after.size(); ++i) changed += !(after[i] == before[i]);
        // Agreement would prove little if neither route did anything, so more than a fiftieth of
        // the tiles must have changed.
        EXPECT_GT(changed, after.size() / 50) << "size " << c.size << " seed " << c.seed;
    }
}

TEST(Smoothing, TheRoutingSmoothsEveryLevelLikeThePortableRoute) {
    Drawn d = random_map(76, 2, 9);
    Drawn twin = d;
    _smooth_terrain(d.target());
    // The expected pass count is stated here: _smooth_terrain must equal two portable passes on
    // both levels.
    detail::smooth_portable(twin.target(), 2);
    EXPECT_EQ(d.tiles, twin.tiles);
}

// ---------------------------------------------------------------- blend

TEST(Blend, CountsTheOverlaysOfEveryLevelAfterSmoothing) {
    Drawn d = random_map(76, 2, 5);
    // Copied before the blend, which smooths and then adds overlays; the copy is only smoothed, so
    // matching terrain shows that the overlays leave the base soil alone.
    Drawn smooth_only = d;
    const std::int64_t n = blend(d.target());
    _smooth_terrain(smooth_only.target());
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < d.tiles.size(); ++i) {
        EXPECT_EQ(d.tiles[i].base_terrain, smooth_only.tiles[i].base_terrain);
        // The count and the list are separate fields of the record and must agree, since the sum
        // below relies on the count.
        EXPECT_EQ(d.tiles[i].num_deltas, static_cast<int>(d.tiles[i].deltas.size()));
        sum += d.tiles[i].num_deltas;
    }
    EXPECT_EQ(n, sum);
    EXPECT_GT(n, 0);
}

// The blend paints from the soil the smoothing kept; it must leave every tile as painting the
// smoothed records does, overlays left from before included (a bare tile amid its own class
// is not touched, one with an old overlay is cleared).
TEST(Blend, PaintsFromTheKeptSoilAsFromTheRecords) {
    struct Case {
        int size, levels;
        unsigned seed;
        int old_overlays;  // one tile in this many starts with an overlay (0: none)
    };
    for (const Case& c : {Case{76, 1, 11, 0}, Case{76, 2, 12, 3}, Case{152, 2, 13, 1}}) {
        Drawn d = random_map(c.size, c.levels, c.seed);
        // Without this test a value of 0 would be the loop's step and the loop would never end. A
        // value of 3 marks tiles 0, 3, 6 and so on; 1 marks each tile.
        if (c.old_overlays)
            for (std::size_t i = 0; i < d.tiles.size(); i += static_cast<std::size_t>(c.old_overlays)) {
                d.tiles[i].deltas = {mapfile::terrain_unpacker::DeltaEntry{7, 1, 2, 3}};
                d.tiles[i].num_deltas = 1;
            }
        // The twin is taken after the old overlays are in place and before the blend, so both ways
        // start from identical records.
        Drawn twin = d;
        const std::int64_t n = blend(d.target());
        _smooth_terrain(twin.target());
        EXPECT_EQ(n, stages::terrain::terrain_transitions::paint(twin.tiles, twin.geo)) << "seed " << c.seed;
        // Whole records are compared, so a stale overlay left on a single tile fails the test even
        // where the returned counts agree.
        EXPECT_EQ(d.tiles, twin.tiles) << "seed " << c.seed;
    }
}

}  // namespace
}  // namespace brimsolt::stages::terrain
