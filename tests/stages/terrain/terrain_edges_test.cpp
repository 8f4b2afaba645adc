// The edge sprite table (quarter turns, its lookups and the checks of its file), the
// overlays of one tile, and the table that the build makes for the program.
#include "stages/terrain/terrain_edges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"
#include "data/rmg_data.hpp"
#include "data/scratch_dir.hpp"

namespace brimsolt::stages::terrain::terrain_edges {
namespace {

using mapfile::terrain_unpacker::DeltaEntry;
using testing::ScratchDir;

constexpr int N = 2, W = 8, E = 16, S = 64, NW = 1, NE = 4;

TEST(TerrainEdgesRot90, TurnsNorthToEastToSouthToWest) {
    struct Case {
        int mask;
        std::vector<int> turns;  // the mask turned once, twice, ...
    };
    const std::vector<Case> cases = {
        {0, {0}},
        {255, {255}},
        {90, {90}},
        {2, {16, 64, 8, 2}},
        {7, {148, 224, 41, 7}},
        {24, {66, 24}},
        {256 | 2, {16}},  // bits above 7 are dropped
    };
    for (const Case& c : cases) {
        int m = c.mask;
        for (int want : c.turns) {
            m = _rot90(m);
            EXPECT_EQ(m, want) << "mask " << c.mask;
        }
    }
}

TEST(TerrainEdgesKeyNumbers, ReadsBaseTenIntegersJoinedByCommas) {
    using Numbers = std::optional<std::vector<std::int64_t>>;
    const std::vector<std::pair<const char*, Numbers>> cases = {
        {"1,0,7,0,16", std::vector<std::int64_t>{1, 0, 7, 0, 16}},
        {"+1,007,-3,+-4,-0", std::vector<std::int64_t>{1, 7, -3, -4, 0}},
        {"9223372036854775807,-9223372036854775808",
         std::vector<std::int64_t>{INT64_MAX, INT64_MIN}},
        {"42", std::vector<std::int64_t>{42}},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {",1", std::nullopt},
        {"1,,2", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"++1", std::nullopt},
        {"-+1", std::nullopt},
        {"1 ,2", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(detail::key_numbers(key), want) << key;
}

// A table file written for one test.
class EdgeTableFile : public ::testing::Test {
protected:
    EdgeTable load(const std::string& json) { return EdgeTable(dir_.write("edge.json", json)); }
    std::string error(const std::string& json) {
        try {
            load(json);
        } catch (const core::Error& e) {
            return e.what();
        }
        return "(no error)";
    }
    ScratchDir dir_;
};

TEST_F(EdgeTableFile, CrossDecidesWhetherShapeOrCrossGivesThePair) {
    // Terrain 1 receives terrain 7 and terrain 2. For 7, "cross" holds north turned once
    // (east) only; for 2 the exact key. "shape" holds north-and-west for terrain 1 and, for
    // terrain 5, the pattern "north" turned twice (south).
    const EdgeTable t = load(R"({
        "cross": {"1,0,7,0,16": [100, 1], "1,0,2,0,2": [200, 2], "1,0,2,0,10": [210, 2],
                  "5,0,7,0,2": [300, 3], "5,0,6,0,24": [310, 3]},
        "shape": {"1,10": [40, 9], "5,64": [50, 8], "5,66": [60, 7]},
        "farot": {"48": 50, "49": 48, "61": 60}
    })");
    // Turned cross entry, no shape in any orientation: the stored pair, not turned.
    EXPECT_EQ(t.sprite(1, 0, 7, 0, N), (SpritePair{100, 1}));
    EXPECT_EQ(t.sprite(1, 0, 7, 0, E), (SpritePair{100, 1}));
    // Exact cross entry, shape holds the pattern: the shape pair.
    EXPECT_EQ(t.sprite(1, 0, 2, 0, N | W), (SpritePair{40, 9}));
    // Shape holds the pattern but cross no orientation of it for these classes: nothing.
    EXPECT_EQ(t.sprite(1, 0, 7, 0, N | W), std::nullopt);
    EXPECT_EQ(t.sprite(1, 1, 2, 0, N), std::nullopt);  // the receiving variant counts
    // Cross exact, shape only two turns on: fa turned back twice through the inverse.
    EXPECT_EQ(t.sprite(5, 0, 7, 0, N), (SpritePair{49, 8}));  // 50 -> 48 -> 49
    // An fa that the inverse does not hold stays as it is: 60 -> 61 -> 61.
    EXPECT_EQ(t._shape(5, W | E), (SpritePair{61, 7}));
    EXPECT_EQ(t.sprite(5, 0, 6, 0, W | E), (SpritePair{61, 7}));
    EXPECT_TRUE(t._blends(1, 0, 7, 0, W));
    EXPECT_FALSE(t._blends(1, 0, 7, 1, E));
}

TEST_F(EdgeTableFile, OptionalMembersAndRepeatedKeys) {
    const EdgeTable cross_only = load(R"({"cross": {"1,0,7,0,2": [5, 6]}, "other": null})");
    EXPECT_EQ(cross_only.sprite(1, 0, 7, 0, 2), (SpritePair{5, 6}));
    EXPECT_EQ(cross_only.shape_size(), 0u);

    const EdgeTable empty_cross = load(R"({"cross": {}, "shape": {"1,2": [1, 1]}})");
    EXPECT_EQ(empty_cross.sprite(1, 0, 7, 0, 2), std::nullopt);

    // A key that reads as the numbers of an earlier one replaces it; of two "farot" entries
    // with one value, the later key is the inverse.
    const EdgeTable repeated = load(R"({"cross": {"1,0,7,0,2": [5, 6], "+1,0,07,0,2": [8, 9]},
                                        "farot": {"3": 9, "4": 9}})");
    EXPECT_EQ(repeated.sprite(1, 0, 7, 0, 2), (SpritePair{8, 9}));
    EXPECT_EQ(repeated.cross_size(), 1u);
    EXPECT_EQ(repeated.farot_inv(9), 4);
    EXPECT_EQ(repeated.farot(3), 9);
}

TEST_F(EdgeTableFile, RefusesMalformedTablesNamingTheEntry) {
    struct Case {
        const char* json;
        const char* message_part;
    };
    const std::vector<Case> cases = {
        {R"([])", "the top level is not an object"},
        {R"({"shape": {}})", "no \"cross\" member"},
        {R"({"cross": null})", "\"cross\" is not an object"},
        {R"({"cross": {}, "shape": []})", "\"shape\" is not an object"},
        {R"({"cross": {}, "farot": 3})", "\"farot\" is not an object"},
        {R"({"cross": {"1,0,7,0": [1, 1]}})", "\"cross\" entry \"1,0,7,0\": the key needs 5 numbers, it has 4"},
        {R"({"cross": {}, "shape": {"1,2,3": [1, 1]}})", "\"shape\" entry \"1,2,3\": the key needs 2 numbers"},
        {R"({"cross": {"1,0,x,0,2": [1, 1]}})", "\"cross\" entry \"1,0,x,0,2\": the key is not base-10 integers joined by commas"},
        {R"({"cross": {"1,0,7,0,2": 5}})", "\"cross\" entry \"1,0,7,0,2\": the value must be a list of two integers"},
        {R"({"cross": {"1,0,7,0,2": null}})", "the value must be a list of two integers, not null"},
        {R"({"cross": {"1,0,7,0,2": [1]}})", "the value must be a list of two integers, not [1]"},
        {R"({"cross": {"1,0,7,0,2": [1, 2, 3]}})", "the value must be a list of two integers"},
        {R"({"cross": {"1,0,7,0,2": [1, 2.5]}})", "the value must be a list of two integers"},
        {R"({"cross": {"1,0,7,0,2": [65536, 0]}})", "\"cross\" entry \"1,0,7,0,2\": df_a 65536 is outside 0..65535"},
        {R"({"cross": {"1,0,7,0,2": [-1, 0]}})", "df_a -1 is outside 0..65535"},
        {R"({"cross": {}, "shape": {"1,2": [0, 256]}})", "\"shape\" entry \"1,2\": df_b 256 is outside 0..255"},
        {R"({"cross": {}, "farot": {"a": 1}})", "\"farot\" entry \"a\": the key is not an integer"},
        {R"({"cross": {}, "farot": {"1": "2"}})", "\"farot\" entry \"1\": turned fa \"2\" is not an integer"},
        {R"({"cross": {}, "farot": {"1": 70000}})", "\"farot\" entry \"1\": turned fa 70000 is outside 0..65535"},
        {R"({"cross": {}, "farot": {"99999": 1}})", "\"farot\" entry \"99999\": fa 99999 is outside 0..65535"},
    };
    for (const Case& c : cases) {
        const std::string message = error(c.json);
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.json << "\n  gave: " << message;
        EXPECT_NE(message.find("edge.json"), std::string::npos) << message;
    }
    EXPECT_THROW(load(R"({"shape": {}})"), core::LookupError);
    EXPECT_THROW(load(R"({"cross": {"1,0,7,0,2": [65536, 0]}})"), core::ValueError);
    EXPECT_THROW(load("{not json"), core::ValueError);
    EXPECT_THROW(EdgeTable(dir_.path() / "missing.json"), core::FileNotFoundError);
}

// The direct reader of the build's form must give exactly the general reader's table, and
// leave every other text to it.
TEST_F(EdgeTableFile, DirectReaderAgreesWithTheGeneralReader) {
    struct Case {
        std::string json;
        bool direct;  // whether the direct reader takes it
    };
    const std::vector<Case> cases = {
        {R"({"cross": {"1,0,7,0,2": [65535, 255]}, "shape": {"1,2": [0, 0]}, "farot": {"65535": 0, "0": 65535}})",
         true},
        {R"({"cross": {"1,0,7,0,2": [5, 6], "+1,0,07,0,2": [8, 9]}, "farot": {"3": 9, "4": 9}})", true},
        {"{ \"about\" :\t\"x y\" ,\r\n \"cross\" : { } , \"shape\":{},\"farot\":{} }\n", true},
        {R"({"cross": {"1,0,7,0,2": [1, 2 ] , "1,0,7,0,3" : [ 3,4]} })", true},
        {R"({"cross": {"1,0,7,0,2": [65536, 0]}})", false},
        {R"({"cross": {"1,0,7,0,2": [1, 256]}})", false},
        {R"({"cross": {"1,0,7,0,2": [01, 2]}})", false},
        {R"({"cross": {"1,0,7,0,2": [1.0, 2]}})", false},
        {R"({"cross": {"1,0,7,0,2": [1, 2e0]}})", false},
        {R"({"cross": {"1,0,7,0,2": [-0, 2]}})", false},
        {R"({"cross": {"\u0031,0,7,0,2": [1, 2]}})", false},
        {R"({"cross": {"1,0,7,0,2": [1, 2]}, "cross": {"1,0,7,0,3": [3, 4]}})", false},
        {R"({"cross": {}, "other": null})", false},
        {"{\"about\": \"\xC3\xA9\", \"cross\": {}}", false},
        {"\xEF\xBB\xBF{\"cross\": {}}", false},
        {R"({"cross": {}} x)", false},
        {R"({"cross": {"1,0,7,0,2": [1, 2]},})", false},
        {R"({"cross": {"1,0,7,0,2": [1, 2)", false},
        {R"({"shape": {}})", false},
        {R"({"cross": {"1,0,7,0,2,3": [1, 2]}})", false},
        {R"({"cross": {}, "shape": {"1": [1, 2]}})", false},
        {R"({"cross": {}, "farot": {"65536": 1}})", false},
        {R"({"cross": {}, "farot": {"-1": 1}})", false},
        {R"({"cross": {}, "farot": {"1": 65536}})", false},
        {"", false},
    };
    struct Outcome {
        std::optional<EdgeTable> table;
        std::string error;
        bool operator==(const Outcome&) const = default;
    };
    const auto outcome = [](auto&& read) {
        try {
            return Outcome{read(), ""};
        } catch (const core::Error& e) {
            return Outcome{std::nullopt, e.what()};
        }
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::reads_built_form(c.json), c.direct) << c.json;
        const auto path = dir_.write("edge.json", c.json);
        const Outcome direct = outcome([&] { return EdgeTable(path); });
        const Outcome general = outcome([&] { return EdgeTable::_read_general(path); });
        EXPECT_TRUE(direct == general) << c.json << "\n  direct: " << direct.error << "\n  general: " << general.error;
    }
}

// ---- overlays of one tile

class ResolveDeltas : public EdgeTableFile {
protected:
    void SetUp() override {
        // Tile (1, 0) receives: (7, 0) on any one side; (2, 1) on the east; (1, 1), its own
        // terrain's other variant, from the south; (3, 0) with north, west and the corner
        // between them; (4, 0) north and south; (5, 0) at the north-east corner alone.
        table_.emplace(load(R"({"cross": {
            "1,0,7,0,2": [70, 1], "1,0,2,1,16": [21, 2], "1,0,1,1,64": [11, 3],
            "1,0,3,0,11": [33, 4], "1,0,4,0,66": [44, 5], "1,0,5,0,4": [55, 6]}})"));
    }
    std::vector<DeltaEntry> resolve(const Neighbours& nb) const { return resolve_deltas(*table_, 1, 0, nb); }
    static Neighbours all(SoilClass cl) {
        Neighbours nb;
        nb.fill(cl);
        return nb;
    }
    std::optional<EdgeTable> table_;
};

// The positions of NB8 by mask bit.
Neighbours at(Neighbours nb, int mask, SoilClass cl) {
    for (int i = 0; i < 8; ++i)
        if (mask & (1 << i)) nb[static_cast<std::size_t>(i)] = cl;
    return nb;
}

TEST_F(ResolveDeltas, OneOverlayPerNeighbourClassThatSharesAnEdge) {
    const SoilClass own{1, 0};
    struct Case {
        const char* what;
        Neighbours nb;
        std::vector<DeltaEntry> want;
    };
    Neighbours rim;  // outside the diamond but to the south, where (7, 0) stands
    rim = at(rim, S, {7, 0});
    const std::vector<Case> cases = {
        {"all of its own class", all(own), {}},
        {"the rim: missing neighbours set no bit", rim, {{7, 0, 70, 1}}},
        {"a corner alone is no edge, even with an entry", at(all(own), NE, {5, 0}), {}},
        {"the corner stays in the mask", at(all(own), NW | N | W, {3, 0}), {{3, 0, 33, 4}}},
        {"north and south together: one lookup", at(all(own), N | S, {4, 0}), {{4, 0, 44, 5}}},
        {"sorted by terrain, then variant", at(at(all(own), N, {7, 0}), E, {2, 1}), {{2, 1, 21, 2}, {7, 0, 70, 1}}},
        {"its own terrain in the other variant", at(all(own), S, {1, 1}), {{1, 1, 11, 3}}},
        {"a class without an entry is skipped, the next still resolves",
         at(at(all(own), N, {8, 0}), E, {7, 0}), {{7, 0, 70, 1}}},
        {"no entry in the receiving variant", at(all(own), N | S, {4, 1}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.nb), c.want) << c.what;
}

// ---- the program's table

TEST(ShippedEdgeTable, IsReadStraightFromItsTextAsTheGeneralReaderReadsIt) {
    const std::optional<std::filesystem::path> path = _TABLE_PATH();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(detail::reads_built_form(data::rmg_data::read_bytes(*path)));
    const EdgeTable direct(*path);
    EXPECT_GT(direct.cross_size(), 0u);
    EXPECT_TRUE(direct == EdgeTable::_read_general(*path));
}

TEST(ShippedEdgeTable, EveryTwoSoilClassesMeetWithTurningSprites) {
    const EdgeTable t;  // the asset made by the build
    std::vector<SoilClass> classes;
    for (int terrain = 0; terrain <= 8; ++terrain)
        for (int variant = 0; variant < 2; ++variant) classes.push_back({terrain, variant});
    for (const SoilClass& a : classes)
        for (const SoilClass& b : classes) {
            if (a == b) continue;
            for (int mask = 1; mask < 256; ++mask) {
                if (!(mask & CARDINALS_)) continue;
                const auto ab = t.sprite(a.terrain, a.variant, b.terrain, b.variant, mask);
                const auto ba = t.sprite(b.terrain, b.variant, a.terrain, a.variant, mask);
                // Exactly one of the two draws onto the other.
                ASSERT_NE(ab.has_value(), ba.has_value()) << a.terrain << a.variant << b.terrain << b.variant;
                const SpritePair p = ab ? *ab : *ba;
                const int base = ab ? a.terrain : b.terrain;
                EXPECT_GE(p.fb, 1);
                EXPECT_LE(p.fb, 5);
                // Turning the pattern turns the sprite.
                const auto turned = t._shape(base, _rot90(mask));
                ASSERT_TRUE(turned.has_value());
                EXPECT_EQ(t.farot(p.fa), turned->fa) << "mask " << mask;
                EXPECT_EQ(turned->fb, p.fb);
            }
        }
}

}  // namespace
}  // namespace brimsolt::stages::terrain::terrain_edges
