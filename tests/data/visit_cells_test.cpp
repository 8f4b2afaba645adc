#include "data/visit_cells.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "data/catalog.hpp"
#include "data/rmg_data.hpp"
#include "data/scratch_dir.hpp"

namespace data_visit_cells_test {

namespace fs = std::filesystem;
namespace vc = brimsolt::data::visit_cells;
using brimsolt::core::Cell;
using brimsolt::testing::ScratchDir;
using namespace brimsolt;

namespace {

const fs::path FIXTURE = fs::path(BRIMSOLT_FIXTURES) / "visit_cells" / "catalog_db.json";

const vc::detail::Measured& fixture() {
    static const vc::detail::Measured table = vc::detail::load_measured(FIXTURE);
    return table;
}

const std::string MISSING_TAIL =
    " \u2014 add visit_cell to its object_catalog record (the catalog is the only source; the statistical fallback "
    "tables were removed 2026-08-29)";

struct Query {
    const char* type;
    const char* subtype;
    const char* facing;
    const char* faction;
};

// The primary offset, or the failure text.
std::string answer(const vc::detail::Measured& table, const Query& q) {
    try {
        Cell c = vc::detail::get_visit_offset_in(table, q.type, q.subtype, q.facing, q.faction);
        return "(" + std::to_string(c.r) + ", " + std::to_string(c.c) + ")";
    } catch (const core::LookupError& e) {
        return e.what();
    }
}

}  // namespace

TEST(VisitCells, BuiltInRulesAnswerWithoutACatalogue) {
    const vc::detail::Measured empty;
    struct Case {
        Query q;
        std::string expected;
    };
    const Case cases[] = {
        {{"treasure", "", "", ""}, "(0, 0)"},
        {{"pandoras_box", "x", "right", ""}, "(0, 0)"},
        {{"town", "", "left", "order"}, "(5, 2)"},
        {{"town", "", "", "order"}, "(5, 2)"},
        {{"town", "", "right", "order"}, "(2, 5)"},
        {{"town", "", "Right", "life"}, "(5, 2)"},  // only "right" exactly swaps
        {{"random_town", "", "right", ""}, "(2, 5)"},
        {{"random_town", "", "left", ""}, "(5, 2)"},
        {{"random_town", "", "", ""}, "no measured visit cell for random_town|" + MISSING_TAIL},
        {{"mine", "gold_mine", "", ""}, "no measured visit cell for mine|gold_mine" + MISSING_TAIL},
        {{"town", "", "left", "elves"}, "no measured visit cell for town|" + MISSING_TAIL},
        {{"town", "life", "left", ""}, "no measured visit cell for town|life" + MISSING_TAIL},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(empty, c.q), c.expected) << c.q.type << "|" << c.q.subtype;
    EXPECT_EQ(vc::detail::get_visit_offsets_in(empty, "town", "", "right", "death"), (std::vector<Cell>{{2, 5}}));
}

TEST(VisitCells, RecordedCellsWinAndFollowTheFacingRules) {
    struct Case {
        Query q;
        std::string expected;
    };
    const Case cases[] = {
        // A recorded pickup beats the pickup rule; cells are shifted so the anchor is (0, 0).
        {{"treasure", "chest", "", ""}, "(1, 2)"},
        {{"sign", "", "", ""}, "(0, 0)"},
        {{"sign", "elsewhere", "", ""}, "(0, 0)"},  // falls back to the type's entry without subtype
        // Ordinary objects: one entry for both facings, taken from the first record.
        {{"windmill", "mill", "left", ""}, "(2, 2)"},
        {{"windmill", "mill", "right", ""}, "(2, 2)"},
        {{"lighthouse", "tall", "", ""}, "(1, 0)"},
        // Towns: the faction's own entry, right-facing key first.
        {{"town", "", "right", "life"}, "(3, 6)"},
        {{"town", "", "left", "life"}, "(5, 2)"},   // no left-facing life record: the gate
        {{"town", "", "right", "order"}, "(6, 2)"}, // left-facing record, not the swapped gate
        {{"town", "", "", "order"}, "(6, 2)"},
        {{"town", "order", "left", "chaos"}, "(7, 2)"},  // the faction is tried before the subtype
        {{"town", "order", "left", ""}, "(6, 2)"},
        // Random towns are keyed by facing, whatever their subtype.
        {{"random_town", "any", "right", ""}, "(2, 3)"},
        {{"random_town", "any", "left", ""}, "(5, 2)"},
        {{"random_town", "any", "", ""}, "no measured visit cell for random_town|any" + MISSING_TAIL},
        // Records with no visit cells contribute nothing; a single visit_offset is not read.
        {{"mine", "gold", "", ""}, "no measured visit cell for mine|gold" + MISSING_TAIL},
        {{"mine", "ore", "", ""}, "no measured visit cell for mine|ore" + MISSING_TAIL},
        {{"mine", "gem", "", ""}, "no measured visit cell for mine|gem" + MISSING_TAIL},
        {{"tavern", "", "", ""}, "(1, 3)"},  // "rr" is no right-facing mark
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(fixture(), c.q), c.expected)
            << c.q.type << "|" << c.q.subtype << " facing '" << c.q.facing << "' faction '" << c.q.faction << "'";
    }
}

TEST(VisitCells, AllOffsetsComeInFileOrderAsACopy) {
    const std::vector<Cell> expected{{2, 1}, {0, 3}, {1, 1}};
    auto first = vc::detail::get_visit_offsets_in(fixture(), "creature_bank", "crypt", "", "");
    EXPECT_EQ(first, expected);
    first.clear();
    EXPECT_EQ(vc::detail::get_visit_offsets_in(fixture(), "creature_bank", "crypt", "", ""), expected);
    EXPECT_EQ(vc::detail::get_visit_offsets_in(fixture(), "town", "", "right", "life"),
              (std::vector<Cell>{{3, 6}, {4, 6}}));
    EXPECT_EQ(vc::detail::get_visit_offsets_in(fixture(), "corpse", "", "", ""), (std::vector<Cell>{{0, 0}}));
    EXPECT_THROW(vc::detail::get_visit_offsets_in(fixture(), "mine", "gold", "", ""), core::LookupError);
}

// The object catalogue also answers visit cells, by its own convention: the sorted union of
// all records of a key, as stored, with a single visit_offset taken in. This reader keeps the
// first record's cells in file order, shifted to the anchor. Both are intended.
TEST(VisitCells, DifferFromTheCatalogueLookupByDesign) {
    const core::Json doc = core::Json::parse(R"({"objects": [
        {"type": "creature_bank", "subtype": "crypt", "visit_offsets": [[3, 2], [1, 4]]},
        {"type": "creature_bank", "subtype": "crypt", "visit_offsets": [[5, 5]]},
        {"type": "mine", "subtype": "gem", "visit_offset": [2, 2]}]})");
    ScratchDir dir;
    const fs::path path = dir.write("catalog_db.json", doc.dump());
    const auto table = vc::detail::load_measured(path);
    const data::catalog::Store store(doc);
    EXPECT_EQ(store.visit_offsets_for("creature_bank", "crypt"), (data::catalog::Offsets{{1, 4}, {3, 2}, {5, 5}}));
    EXPECT_EQ(vc::detail::get_visit_offsets_in(table, "creature_bank", "crypt", "", ""),
              (std::vector<Cell>{{2, 1}, {0, 3}}));
    EXPECT_EQ(store.visit_offsets_for("mine", "gem"), (data::catalog::Offsets{{2, 2}}));
    EXPECT_THROW(vc::detail::get_visit_offset_in(table, "mine", "gem", "", ""), core::LookupError);
}

TEST(VisitCells, LoadsLenientlyOnlyWhereItShould) {
    ScratchDir dir;
    // Missing file, bad UTF-8 and bad JSON leave the table empty.
    EXPECT_TRUE(vc::detail::load_measured(dir.path() / "catalog_db.json").empty());
    EXPECT_TRUE(vc::detail::load_measured(dir.write("latin1.json", "{\"objects\": [\"\xe9\"]}")).empty());
    EXPECT_TRUE(vc::detail::load_measured(dir.write("broken.json", "{\"objects\": [")).empty());
    EXPECT_TRUE(vc::detail::load_measured(dir.write("none.json", "{}")).empty());
    // The scrambled twin is read like the plain file.
    dir.write("twin.json.enc", data::rmg_data::encrypt(R"({"objects": [{"type": "sign", "visit_offsets": [[3, 1]]}]})"));
    EXPECT_EQ(answer(vc::detail::load_measured(dir.path() / "twin.json"), {"sign", "", "", ""}), "(2, 0)");
    // Everything else stops the start-up.
    const char* fatal[] = {
        R"({"objects": [{"type": "sign", "visit_offsets": [[3]]}]})",
        R"({"objects": [{"type": "sign", "visit_offsets": [["a", 1]]}]})",
        R"({"objects": [{"type": "sign", "visit_offsets": {"a": 1}}]})",
        R"({"objects": ["sign"]})",
        R"({"objects": 5})",
        R"([])",
    };
    for (const char* text : fatal) {
        EXPECT_THROW(vc::detail::load_measured(dir.write("fatal.json", text)), core::ValueError) << text;
    }
    dir.write("gz.json.enc", "scrambled under no key");
    EXPECT_THROW(vc::detail::load_measured(dir.path() / "gz.json"), core::IoError);
}

}  // namespace data_visit_cells_test
