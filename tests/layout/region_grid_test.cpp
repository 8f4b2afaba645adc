/*
 * Checks the grid that codes a region map's values as small integers, and the scoped snapshot that
 * makes such a grid available for a map. Maps are drawn as rows of text and addressed through
 * Drawn::at, so expected codes and zones can be read off the drawing. The snapshot is not passed
 * to on_barrier or graft_visit; it is tied to the map while the object lives. The comparisons
 * therefore make the same call once before or without a snapshot and once with one alive.
 */
#include "layout/region_grid.hpp"

#include <gtest/gtest.h>

#include "layout/passages_fixture.hpp"
#include "layout/skeleton.hpp"

namespace brimsolt::layout::geometry_regions::detail {
namespace {

using namespace layout::testing;

const domain::RegionValue PASSAGE = domain::PassageRegion{"passage:1-2"};

// Zone 1 over a barrier row with a passage cell 'p', zone 2 below; '.' is no region.
Drawn drawn_rooms() {
    return Drawn{four_zones({}),
                 {
                     "1111111",
                     "11..111",
                     "1111111",
                     "###p###",
                     "2222222",
                 },
                 {{'p', PASSAGE}}};
}

TEST(RegionSnapshot, ZonesThatAlternateAlongARowKeepTheirOwnCodes) {
    // Runs of one zone and single cells that switch zone at every step, then a zone met only
    // after a barrier: codes are given in order of each zone's first cell.
    Drawn d{four_zones({}),
            {
                "1122",
                "2121",
                "#3#1",
            }};
    const RegionGrid grid(*d);
    EXPECT_EQ(grid.num_codes(), 3u);
    // Zone 1 also appears after zone 3 in the last row, but it keeps code 0 from its first cell.
    const std::pair<int, int> codes[] = {{1, 0}, {2, 1}, {3, 2}};
    for (const auto& [zone, code] : codes) EXPECT_EQ(grid.code_of(ZoneId(zone)), code) << zone;
    const char* rows[] = {"1122", "2121", "#3#1"};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            const char ch = rows[r][c];
            const Cell at = Drawn::at(r, c);
            if (ch == '#') {
                EXPECT_TRUE(grid.is_barrier(at)) << r << "," << c;
                continue;
            }
            // The drawn digit is the zone number, so ch - '0' turns '2' into zone 2.
            EXPECT_EQ(grid.zone(at), std::optional<ZoneId>(ZoneId(ch - '0'))) << r << "," << c;
        }
}

TEST(RegionSnapshot, CodesAndBarrierTestsAgreeWithTheMap) {
    Drawn d = drawn_rooms();
    const RegionGrid grid(*d);
    struct Case {
        const char* name;
        domain::RegionValue value;
        int want;
    };
    // For values the map holds, the wanted code is read from a cell drawn with that value, so the
    // table does not depend on the numbering. Values that no cell holds must give UNKNOWN and not
    // a fresh code.
    const Case cases[] = {
        {"barrier", domain::BarrierRegion{}, RegionGrid::BARRIER},
        {"zone 1", ZoneId(1), grid.code(Drawn::at(0, 0))},
        {"zone 2", ZoneId(2), grid.code(Drawn::at(4, 0))},
        {"passage", PASSAGE, grid.code(Drawn::at(3, 3))},
        {"zone no cell holds", ZoneId(9), RegionGrid::UNKNOWN},
        {"passage no cell holds", domain::PassageRegion{"passage:3-4"}, RegionGrid::UNKNOWN},
    };
    for (const Case& c : cases) EXPECT_EQ(grid.code_of(c.value), c.want) << c.name;
    // The table would also pass if the passage value and its cell shared a negative code, or if
    // both zones shared one code, so these two points are checked apart.
    EXPECT_GE(grid.code(Drawn::at(3, 3)), 0);
    EXPECT_NE(grid.code(Drawn::at(0, 0)), grid.code(Drawn::at(4, 0)));

    // The barrier test reads the same with and without a snapshot, on every drawn cell and
    // around the drawing.
    std::vector<bool> plain;
    // The drawing has five rows and seven columns, so these bounds add a rim one cell wide: 7 * 9
    // = 63 answers. They must be gathered before the snapshot below exists.
    for (int r = -1; r <= 5; ++r)
        for (int c = -1; c <= 7; ++c) plain.push_back(on_barrier(*d, Drawn::at(r, c)));
    const RegionSnapshot snapshot(*d);
    std::size_t i = 0;
    for (int r = -1; r <= 5; ++r)
        for (int c = -1; c <= 7; ++c) EXPECT_EQ(on_barrier(*d, Drawn::at(r, c)), plain[i++]) << r << "," << c;
    EXPECT_TRUE(on_barrier(*d, Drawn::at(3, 0)));
    EXPECT_FALSE(on_barrier(*d, Drawn::at(3, 3)));
}

TEST(RegionSnapshot, HeldForItsScopeNestedScopesRestoreTheOuter) {
    Drawn d = drawn_rooms();
    EXPECT_EQ(region_snapshot(*d), nullptr);
    {
        const RegionSnapshot outer(*d);
        const RegionGrid* held = region_snapshot(*d);
        ASSERT_NE(held, nullptr);
        {
            const RegionSnapshot inner(*d);
            // Both grids describe the same map, so only their addresses tell the inner one from
            // the outer.
            EXPECT_NE(region_snapshot(*d), held);
        }
        EXPECT_EQ(region_snapshot(*d), held);
    }
    EXPECT_EQ(region_snapshot(*d), nullptr);
}

TEST(RegionSnapshot, CellsOutsideTheSquareAreReadFromTheMap) {
    Drawn d = drawn_rooms();
    // Row -1 lies outside the map square, yet the region map takes an entry there. The neighbour
    // (-1, 41) gets none, so an answer of "barrier" for everything outside would fail.
    const Cell outside{-1, 40};
    d->region().insert_or_assign(outside, domain::BarrierRegion{});
    const RegionSnapshot snapshot(*d);
    EXPECT_TRUE(on_barrier(*d, outside));
    EXPECT_FALSE(on_barrier(*d, Cell{-1, 41}));
}

// The visit graft gives the same answer and the same skeleton with a snapshot as without.
TEST(RegionSnapshot, VisitGraftUnchanged) {
    struct Case {
        Cell visit;
        std::vector<Cell> avoid;
        std::vector<Cell> solid;
    };
    const std::vector<Case> cases = {
        {Drawn::at(1, 5), {}, {}},
        {Drawn::at(4, 6), {}, {}},
        {Drawn::at(4, 2), {Drawn::at(4, 3)}, {Drawn::at(4, 1)}},
        {Drawn::at(4, 2), {Drawn::at(2, 4)}, {}},
        {Drawn::at(2, 2), {Drawn::at(2, 1), Drawn::at(2, 3)}, {Drawn::at(3, 2)}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        std::vector<std::pair<bool, std::vector<Cell>>> results;
        for (const bool snapshot : {false, true}) {
            // Both rounds need a fresh drawing, because the graft adds cells to the free paths and
            // the second round would otherwise start from the first one's result.
            Drawn d = drawn_rooms();
            d->set_free_paths(std::vector<Cell>{Drawn::at(0, 0), Drawn::at(1, 0), Drawn::at(2, 0)});
            d->_gate_lines = CellSet{Drawn::at(3, 6)};
            for (const Cell& s : c.solid) d->cells->occ->add_flag(s, grid::tile_map::Occ::SOLID);
            // The optional lets the snapshot exist in the second round only and still live until
            // that round ends. Being declared after d, it is destroyed before the map it was made
            // from.
            std::optional<RegionSnapshot> held;
            if (snapshot) held.emplace(*d);
            const bool joined = graft_visit(*d, c.visit, c.avoid);
            results.emplace_back(joined, drawn(d->free_paths()._as_set()));
        }
        EXPECT_EQ(results[1], results[0]);
    }
}

}  // namespace
}  // namespace brimsolt::layout::geometry_regions::detail
