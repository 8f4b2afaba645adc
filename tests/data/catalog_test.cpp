/*
 * Exercises the object catalogue from raw JSON to answers about single objects. Store::load or a
 * JSON document gives a Store, whose tables merge records under "type|subtype" keys. A
 * CatalogObject then pairs one map entry with a Store and answers from the record found by core
 * name, or else by key. Stored offsets count the anchor as (1,1), so accessors that give relative
 * offsets subtract one from each coordinate. The freshness tests compare a digest of the source
 * folder with the stamp in the catalogue. The last test checks the shipped data itself, so it can
 * fail on a data edit alone.
 */
#include "data/catalog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <unistd.h>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/paths.hpp"
#include "data/rmg_data.hpp"
#include "data/footprint_data.hpp"

namespace data_catalog_test {

using namespace brimsolt::data::catalog;
namespace detail = brimsolt::data::catalog::detail;
using brimsolt::core::Cell;
using brimsolt::core::Json;
using brimsolt::core::LookupError;
namespace fs = std::filesystem;

namespace {

// The numbers and texts expected through fixture() are those of this file's records. Some tests
// also rely on record order, such as objects[0], objects[1] and objects[7], so new records belong
// at the end.
const fs::path FIXTURE = fs::path(BRIMSOLT_FIXTURES) / "catalog" / "catalog_db.json";

// Loaded on the first call and kept until the program ends, so pointers and references taken from
// it stay valid across tests. It is const because the tests share it.
const Store& fixture() {
    static const Store s = Store::load(FIXTURE);
    return s;
}

// Turns a LookupError into its text so that a test can compare the whole message. An exception of
// another type is not caught here and fails the test.
std::string lookup_failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const LookupError& e) {
        return e.what();
    }
    // Differs from the expected messages, so a call that wrongly succeeds shows up as a readable
    // mismatch.
    return "no failure";
}

// A scratch folder under the system's temp folder, removed when the object goes out of scope, also
// after a failed ASSERT. The name is used as given, so two live objects with one name would delete
// each other's files; each test passes its own.
struct TempDir {
    fs::path path;
    explicit TempDir(const char* name) : path(fs::temp_directory_path() / name) {
        // Leftovers of an aborted run must go first: an old .json file would change a folder
        // digest, and an old catalog_db.json would supply a stamp.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // Creates the parent folders of rel and replaces a file already there. Binary mode keeps the
    // bytes exactly as given, which the digest tests depend on.
    void write(const fs::path& rel, const std::string& bytes) const {
        fs::create_directories((path / rel).parent_path());
        // The temporary stream closes at the end of this statement, so the content can be read
        // back as soon as write returns.
        std::ofstream(path / rel, std::ios::binary) << bytes;
    }
};

}  // namespace

TEST(CatalogStore, SelectionFirstRecordOfKeyWins) {
    const Store& s = fixture();
    const SelectionEntry* gold = s.selection("mine", "gold");
    ASSERT_NE(gold, nullptr);
    // The record GoldMine_R has the same key and the value 2500; 3000 shows that a later record
    // does not overwrite the first.
    EXPECT_EQ(gold->value, Json(3000));
    // The table keeps the stored 0. Turning it into 100 is done by CatalogObject::frequency.
    EXPECT_EQ(gold->frequency, Json(0));
    EXPECT_EQ(gold->grounds, Json::array({1, 2}));
    EXPECT_EQ(gold->enabled, Json(true));
    EXPECT_TRUE(gold->reward.is_null());
    EXPECT_EQ(s.selection("treasure", "chest")->enabled, Json(false));
    // An unknown key gives a null pointer here, while the footprint lookups throw for one.
    EXPECT_EQ(s.selection("nosuch"), nullptr);
    // A missing and a null subtype in a record give the key with nothing after the bar.
    EXPECT_NE(s.selection("sign"), nullptr);
    EXPECT_EQ(s.selection_table().begin()->first, "mine|gold");
    // The first record with a non-empty decoration list decides.
    EXPECT_EQ(s.decoration_table().at("mine|gold"), Json::parse("[[0,2]]"));
    EXPECT_EQ(s.decoration_table().at("treasure|chest"), Json::parse("[[1,1]]"));
}

TEST(CatalogStore, GeometryTablesMergeRecordsOfAKey) {
    const Store& s = fixture();
    // Cells are the stored pairs minus (1,1), merged over the records of the key without
    // duplicates and sorted. GoldMine_1 stores (0,0), (0,1), (1,1), (1,2), which become the first
    // four; (0,2) is a stored (1,3) from another record.
    EXPECT_EQ(s.footprint_cells_rel("mine", "gold"),
              (std::vector<Cell>{{-1, -1}, {-1, 0}, {0, 0}, {0, 1}, {0, 2}}));
    // The radius is the largest absolute coordinate among the stored pairs, before the anchor is
    // subtracted: (1,3) gives 3, although no relative cell goes beyond 2.
    EXPECT_EQ(s.footprint_radius("mine", "gold"), 3);
    EXPECT_EQ(s.guard_offsets_for("mine", "gold"), (std::vector<Cell>{{2, 1}, {2, 2}, {3, 3}}));
    // The first record has a visit list (its single offset is ignored), the second only one.
    EXPECT_EQ(s.visit_offsets_for("mine", "gold"), (std::vector<Cell>{{2, 2}, {2, 3}}));
    // Negative offsets: the radius is over the stored pairs, the cells are minus the anchor.
    EXPECT_EQ(s.footprint_radius("sign"), 1);
    // The stored pairs are (-1,0) and (0,0): their largest absolute value gives the radius 1, and
    // minus (1,1) they become these two cells.
    EXPECT_EQ(s.footprint_cells_rel("sign"), (std::vector<Cell>{{-2, -1}, {-1, -1}}));
    // Visit and guard tables hold the pairs as stored; the anchor is not subtracted as it is for
    // footprint cells.
    EXPECT_EQ(s.visit_offsets_for("sign"), (std::vector<Cell>{{1, 0}}));
    EXPECT_EQ(s.footprint_radius("stone"), 0);
    EXPECT_EQ(s.footprint_cells_rel("stone"), (std::vector<Cell>{{-1, -1}}));
    // A key without visit or guard offsets is an ordinary case and gives an empty list, even when
    // the key itself is unknown.
    EXPECT_TRUE(s.visit_offsets_for("nosuch").empty());
    EXPECT_TRUE(s.guard_offsets_for("sign").empty());
    // The same stored list is handed out every time.
    EXPECT_EQ(&s.footprint_cells_rel("mine", "gold"), &s.footprint_cells_rel("mine", "gold"));
}

TEST(CatalogStore, BodilessRecordsAndKindsWithoutCatalogue) {
    const Store& s = fixture();
    // The record exists but has no body, so the answers are 0 and an empty list. Having no record
    // at all is a LookupError instead.
    EXPECT_EQ(s.footprint_radius("treasure", "chest"), 0);
    EXPECT_TRUE(s.footprint_cells_rel("treasure", "chest").empty());
    EXPECT_TRUE(s.is_bodiless("treasure", "chest"));
    EXPECT_TRUE(s.is_bodiless_pickup("treasure", "chest"));
    EXPECT_FALSE(s.is_bodiless("campfire"));
    EXPECT_FALSE(s.is_bodiless_pickup("campfire"));
    EXPECT_TRUE(s.is_bodiless("", ""));         // the nameless record
    EXPECT_FALSE(s.is_bodiless_pickup("", ""));  // not a pickup
    EXPECT_FALSE(s.is_bodiless("nosuch"));
    // A record of "rock|big" with an empty list and one with a body: not bodiless.
    EXPECT_FALSE(s.is_bodiless("rock", "big"));
    // These kinds answer 0 and empty for a subtype the catalogue may not hold, where another
    // unknown type would throw. Callers can ask about them without a catalogue record.
    for (const char* kind : {"random_monster", "filler_obstacle", "landmark", "decorative", "filler_decor",
                             "system_object"}) {
        EXPECT_EQ(s.footprint_radius(kind, "rock"), 0) << kind;
        EXPECT_TRUE(s.footprint_cells_rel(kind, "rock").empty()) << kind;
        EXPECT_TRUE(s.footprint_cells_rel_for_type(kind).empty()) << kind;
        EXPECT_EQ(s.footprint_radius_for_type(kind), 0) << kind;
    }
}

TEST(CatalogStore, TypeLookupsAndFailureTexts) {
    const Store& s = fixture();
    EXPECT_EQ(s.footprint_cells_rel_for_type("tree"), (std::vector<Cell>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(s.footprint_radius_for_type("tree"), 2);
    EXPECT_EQ(s.footprint_radius_for_type("mine"), 3);
    // The type is known but has no body, which must stay distinct from the failure for an unknown
    // type below.
    EXPECT_TRUE(s.footprint_cells_rel_for_type("treasure").empty());
    // The message prints the key with its bar, so an empty subtype shows as 'nosuch|'. The closing
    // words tell the two lookups apart: "radius" here, "body" for the cells.
    EXPECT_EQ(lookup_failure([&] { s.footprint_radius("nosuch"); }),
              "catalog has no footprint for 'nosuch|' — add the object to object_catalog and rebuild "
              "catalog_db (do NOT guess a radius)");
    // The type mine has records, but a missing subtype does not fall back to them.
    EXPECT_EQ(lookup_failure([&] { s.footprint_cells_rel("mine", "silver"); }),
              "catalog has no footprint for 'mine|silver' — add the object to object_catalog and rebuild "
              "catalog_db (do NOT guess a body)");
    EXPECT_EQ(lookup_failure([&] { s.footprint_cells_rel_for_type("nosuch"); }),
              "catalog knows no object of type 'nosuch'");
    // "min" begins the key "mine|gold" but is not its type: the lookup has to match the whole part
    // before the bar.
    EXPECT_EQ(lookup_failure([&] { s.footprint_radius_for_type("min"); }),
              "catalog knows no object of type 'min'");
}

TEST(CatalogStore, EntryByNameAndRecordLookup) {
    const Store& s = fixture();
    auto gold = s.entry_by_name("mine", "Gold Mine");
    ASSERT_TRUE(gold);
    // Comparing the dump also pins the order of the keys and the backslashes of the path, which a
    // comparison of values would not show as plainly.
    EXPECT_EQ(gold->dump(), R"({"path":"objects\\mines\\GoldMine_1.bin","type":"mine","subtype":"gold"})");
    EXPECT_FALSE(s.entry_by_name("mine", "gold mine"));
    // The first matching record has no blob source: none, the later one is not tried.
    EXPECT_FALSE(s.entry_by_name("tree", "Pine"));
    EXPECT_EQ(s.entry_by_name("sign", "Sign"), std::nullopt);

    const Json& objects = s.document()["objects"];
    // The core name outranks the key: goldmine_r finds its own record even though tree and pine
    // are asked for.
    EXPECT_EQ(s._db_record(std::string("goldmine_r"), "tree", "pine"), &objects[1]);
    // A core name that is not listed falls back to the first record of the key.
    EXPECT_EQ(s._db_record(std::string("zzz"), "mine", "gold"), &objects[0]);
    EXPECT_EQ(s._db_record(std::nullopt, "", ""), &objects[7]);
    EXPECT_EQ(s._db_record(std::nullopt, "mine", "silver"), nullptr);
}

TEST(CatalogStore, UnreadableFileWarnsOnceAndGivesEmptyCatalogue) {
    TempDir dir("brimsolt_catalog_unreadable");
    dir.write("broken.json", "{\"objects\": [");
    // Two ways to fail with one outcome: the first path does not exist, the second holds JSON that
    // breaks off.
    for (const fs::path& path : {dir.path / "catalog_db.json", dir.path / "broken.json"}) {
        std::ostringstream out;
        // Declared outside the inner block so that the Store outlives the redirect, which must end
        // before the text is examined.
        std::optional<Store> s;
        {
            brimsolt::core::ConsoleRedirect redirect(out);
            s.emplace(Store::load(path));
        }
        const std::string line = out.str();
        // rfind with start position 0 can match at the beginning alone, so this is a prefix test.
        // The reason inside the brackets differs between the two failures and is left unchecked.
        EXPECT_EQ(line.rfind("!! catalog: " + path.string() + " unreadable (", 0), 0u) << line;
        EXPECT_NE(line.find(") — running with an EMPTY catalog: every object pool is empty and the map will be "
                            "bare. Rebuild: " + REBUILD_COMMAND + "\n"),
                  std::string::npos)
            << line;
        // A single newline shows both that the warning came once and that the reason brought no
        // line break of its own.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        EXPECT_EQ(s->selection("mine", "gold"), nullptr);
        EXPECT_EQ(s->footprint_radius("decorative"), 0);
        // The empty catalogue does not hide missing objects: a geometry lookup still throws, while
        // the kinds that need no record still answer.
        EXPECT_THROW(s->footprint_radius("mine"), LookupError);
        EXPECT_FALSE(s->is_bodiless("mine"));
        EXPECT_TRUE(s->document()["objects"].empty());
    }
}

TEST(CatalogStore, LoadReadsOnlyThePlainFileOfTheProgramFolder) {
    // The program folder of the tests is the build's own; the files are removed again.
    const std::string name = "brimsolt_load_test_" + std::to_string(::getpid()) + ".json";
    // The process id in the name keeps test programs running at the same time from touching each
    // other's file in this shared folder.
    const fs::path path = brimsolt::core::program_dir() / name;
    const fs::path twin = fs::path(path.string() + ".enc");
    // Removes both files on each way out of the test. Removing a file that does not exist is no
    // error, so it also works before they are written.
    struct Cleanup {
        fs::path a, b;
        ~Cleanup() {
            fs::remove(a);
            fs::remove(b);
        }
    } cleanup{path, twin};
    EXPECT_EQ(_load(name, "rows"), Json::object());  // missing
    std::ofstream(path, std::ios::binary) << R"({"rows": [1, 2], "other": {}})";
    std::ofstream(twin, std::ios::binary) << "a scrambled twin is never read";
    EXPECT_EQ(_load(name, "rows"), Json::array({1, 2}));
    EXPECT_EQ(_load(name, "absent"), Json::object());
    // In turn: text that breaks off, a byte-order mark before valid JSON, a byte that is not valid
    // UTF-8, and valid JSON whose top level is an array and so has no "rows". Each gives an empty
    // object, not an exception.
    for (const char* bad : {"{\"rows\": [", "\xEF\xBB\xBF{\"rows\": [1]}", "{\"rows\": \"\xe9\"}", "[1]"}) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bad;
        EXPECT_EQ(_load(name, "rows"), Json::object()) << bad;
    }
}

// ---- the object view ----

TEST(CatalogObjectView, RecordByCoreAndItsAnswers) {
    const Store& s = fixture();
    CatalogObject gold(Json{{"path", "objects/mines/GoldMine_1.bin"}, {"type", "mine"}, {"subtype", "gold"}}, s);
    // Folder and extension are dropped and the rest is lowercased. The subtype "gold" does not
    // occur after an underscore in the name, so the trailing number stays; with an empty subtype,
    // Pine_Big_3.bin would give pine_big.
    EXPECT_EQ(gold.core(), "goldmine_1");
    EXPECT_EQ(gold.kind(), "visitable");
    EXPECT_EQ(gold.size(), std::make_pair(Json(3), Json(2)));
    EXPECT_EQ(gold.frequency(), Json(100));  // stored 0
    EXPECT_EQ(gold.value(), Json(3000));
    EXPECT_EQ(gold.visit(), (Cell{2, 2}));
    // The stored pair (2,2) minus the anchor (1,1). visit() above returns the stored pair itself.
    EXPECT_EQ(gold.visit_offset(), (Cell{1, 1}));
    // The view keeps the order of its own record, whereas the Store's merged table for this key is
    // sorted.
    EXPECT_EQ(gold.visit_offsets_db(), (std::vector<Cell>{{2, 3}, {2, 2}}));
    EXPECT_EQ(gold.visit_offsets(), (std::vector<Cell>{{1, 2}, {1, 1}}));
    // The stored pair is added to the given position without subtracting the anchor: (10,10) plus
    // (2,2).
    EXPECT_EQ(gold.visit_cell_at({10, 10}), (Cell{12, 12}));
    EXPECT_EQ(gold.interaction_cell({10, 10}), (Cell{12, 12}));
    EXPECT_EQ(gold.guard_cells(), (std::vector<Cell>{{2, 2}, {2, 1}}));
    EXPECT_EQ(gold.guard_candidates({1, 1}), (std::vector<Cell>{{3, 3}, {3, 2}}));
    EXPECT_EQ(gold.pile_cells(), (std::vector<Cell>{{2, 0}}));
    // The four footprint pairs in stored order, followed by the decoration pair (0,2).
    EXPECT_EQ(gold.sprite_cells(), (std::vector<Cell>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {0, 2}}));
    // The sprite cells shifted by (5,5), plus the visit cell (7,7) from the pair (2,2). The pile
    // cell, which would be (7,5), and the second visit offset, which would be (7,8), are not part
    // of it.
    EXPECT_EQ(gold.occupies({5, 5}), (std::set<Cell>{{5, 5}, {5, 6}, {6, 6}, {6, 7}, {5, 7}, {7, 7}}));
    EXPECT_TRUE(gold.blocks_walking());
    EXPECT_TRUE(gold.is_interactive());
    EXPECT_FALSE(gold.is_decoration());
    EXPECT_EQ(gold.grounds(), Json::array({1, 2}));

    // Found by core name, not as the first record of its key; its decoration comes from the
    // key's table entry all the same.
    CatalogObject right(Json{{"path", "GoldMine_R.bin"}, {"type", "mine"}, {"subtype", "gold"}}, s);
    EXPECT_EQ(right.value(), Json(2500));
    // This record has a single visit offset and no list. The view does not turn one into the
    // other, although the Store's table for the key takes in both forms.
    EXPECT_TRUE(right.visit_offsets().empty());
    EXPECT_EQ(right.visit_offset(), (Cell{1, 2}));
    EXPECT_EQ(right.decoration(), (std::vector<Cell>{{0, 2}}));
    EXPECT_EQ(right.decoration_offsets(), (std::vector<Cell>{{0, 3}}));
}

TEST(CatalogObjectView, PickupsAndOtherKinds) {
    const Store& s = fixture();
    CatalogObject fire(Json{{"path", "Campfire.bin"}, {"type", "campfire"}}, s);
    EXPECT_TRUE(fire.is_pickup());
    EXPECT_EQ(fire.visit_offsets(), (std::vector<Cell>{{0, 0}}));
    EXPECT_EQ(fire.visit_offset(), (Cell{0, 0}));
    EXPECT_EQ(fire.interaction_cell({3, 3}), (Cell{4, 4}));

    CatalogObject chest(Json{{"path", "Chest.bin"}, {"type", "treasure"}, {"subtype", "chest"}}, s);
    // A bodiless pickup is reached on the position itself. The campfire above has a body, and its
    // stored pair (1,1) moves the cell from (3,3) to (4,4).
    EXPECT_EQ(chest.interaction_cell({3, 3}), (Cell{3, 3}));
    EXPECT_EQ(chest.enabled(), Json(false));
    EXPECT_TRUE(chest.footprint_offsets().empty());

    CatalogObject rock(Json{{"path", "Rock_Grey.bin"}, {"type", "decorative"}, {"subtype", "rock"}}, s);
    EXPECT_EQ(rock.visit_cell_at({0, 0}), (Cell{1, 2}));
    // A visit cell can be computed for the decorative rock, but the kind takes no interaction, so
    // the answer is empty.
    EXPECT_EQ(rock.interaction_cell({0, 0}), std::nullopt);

    CatalogObject sign(Json{{"path", "Sign.bin"}, {"type", "sign"}}, s);
    EXPECT_EQ(sign.value(7), Json(7));  // stored null
    EXPECT_TRUE(sign.is_interactive());  // through its visit offset
    EXPECT_TRUE(sign.guard_offsets().empty());
    // Without guards this is an empty optional, not an empty list, so callers must test it before
    // use; guard_offsets and guard_candidates give empty lists.
    EXPECT_FALSE(sign.guard_cells());
    EXPECT_TRUE(sign.guard_candidates({0, 0}).empty());

    CatalogObject bush(Json{{"path", "Bush.bin"}, {"type", "bush"}}, s);
    EXPECT_FALSE(bush.is_interactive());
    EXPECT_EQ(bush.value(7), Json(7));

    // An empty entry reads the record with neither type nor subtype.
    CatalogObject nameless(Json::object(), s);
    EXPECT_EQ(nameless.core(), std::nullopt);
    // The stored 0 counts as a value, so the default 5 is not used. Frequency is different: there
    // a stored 0 becomes 100.
    EXPECT_EQ(nameless.value(5), Json(0));
    EXPECT_TRUE(nameless.is_interactive());
}

TEST(CatalogObjectView, NoRecordGivesDefaults) {
    // With no records the view has nothing to fall back on, so the answers below are the defaults:
    // enabled, frequency 100, the caller's value, and decoration instead of obstacle.
    const Store empty{Json::object()};
    CatalogObject none(Json::object(), empty);
    EXPECT_EQ(none.type(), "");
    EXPECT_EQ(none.subtype(), "");
    EXPECT_EQ(none.record(), nullptr);
    EXPECT_EQ(none.enabled(), Json(true));
    EXPECT_EQ(none.frequency(), Json(100));
    EXPECT_EQ(none.value(5), Json(5));
    EXPECT_FALSE(none.blocks_walking());
    EXPECT_TRUE(none.is_decoration());
    EXPECT_TRUE(none.footprint().empty());
    EXPECT_FALSE(none.water());
    EXPECT_EQ(none.size(), std::make_pair(Json(nullptr), Json(nullptr)));
    EXPECT_EQ(none.visit_offset(), std::nullopt);
}

TEST(CatalogStore, OffsetOfAnotherShapeIsValueError) {
    // One number, three numbers and two texts: an offset must be exactly two numbers. The
    // constructor itself throws, because it builds the geometry tables from these lists.
    for (const char* doc : {R"({"objects":[{"type":"odd","footprint_offsets":[[1]]}]})",
                            R"({"objects":[{"type":"odd","guard_offsets":[[1,2,3]]}]})",
                            R"({"objects":[{"type":"odd","visit_offset":["a","b"]}]})"})
        EXPECT_THROW(Store(Json::parse(doc)), brimsolt::core::ValueError) << doc;
}

// A shared document is kept, not copied, unless a table must be added to it.
TEST(CatalogStore, ASharedDocumentIsKeptAsItIs) {
    const auto doc = std::make_shared<const Json>(
        Json::parse(R"({"objects": [{"type": "mine", "subtype": "gold", "value": 1}], "by_core": {}})"));
    const Store s(doc);
    EXPECT_EQ(&s.document(), doc.get());
    EXPECT_EQ(s.selection("mine", "gold")->value, Json(1));
    // Without "by_core" the Store has to add a table, so it works on a document of its own and the
    // shared one stays unchanged for its other holders.
    const auto bare = std::make_shared<const Json>(Json::parse(R"({"objects": []})"));
    const Store t(bare);
    EXPECT_NE(&t.document(), bare.get());
    EXPECT_TRUE(t.document().contains("by_core"));
    EXPECT_FALSE(bare->contains("by_core"));
}

// A copy of a catalogue keeps no part of the original: its views answer the same, from its
// own records, once the original is gone, for entries the original had resolved already.
TEST(CatalogStore, ACopyAnswersOnItsOwn) {
    // Held by pointer so that it can be destroyed in the middle of the test.
    auto original = std::make_unique<Store>(Store::load(FIXTURE));
    const Json gold{{"path", "objects/mines/GoldMine_1.bin"}, {"type", "mine"}, {"subtype", "gold"}};
    const Json right{{"path", "GoldMine_R.bin"}, {"type", "mine"}, {"subtype", "gold"}};
    // Resolves the entry in the original before the copy is made, so that anything remembered
    // there would travel along and show up as a wrong answer below.
    EXPECT_EQ(CatalogObject(gold, *original).value(), Json(3000));
    const Store copy = *original;
    original.reset();
    // The second round asks again after the copy has resolved the same entries itself.
    for (int round = 0; round < 2; ++round) {
        const CatalogObject g(gold, copy);
        EXPECT_EQ(g.core(), "goldmine_1");
        EXPECT_EQ(g.value(), Json(3000));
        EXPECT_EQ(g.guard_cells(), (std::vector<Cell>{{2, 2}, {2, 1}}));
        // Compares addresses: the record must be the one that the copy's own lookup returns.
        EXPECT_EQ(g.record(), copy._db_record(std::string("goldmine_1"), "mine", "gold"));
        EXPECT_EQ(CatalogObject(right, copy).value(), Json(2500));
    }
}

// Lists the catalogue does not check when it is built fail at their accessor, each time,
// while the record's other answers stand.
TEST(CatalogObjectView, MalformedListsFailAtTheirAccessor) {
    // The constructor accepts this although "visit_offset" holds texts: a record with a visit list
    // has its single offset ignored when the tables are built. Without "visit_offsets" the
    // constructor would throw, as in the test of odd shapes above.
    const Store s(Json::parse(R"({"objects":[{"type":"odd","path":"Odd.bin","kind":"visitable",
        "visit_offsets":[[1,2]],"visit_offset":["a","b"],"pile_offsets":[[1]],
        "decoration_offsets":"no list","guard_offsets":[[2,2]]}]})"));
    const CatalogObject odd(Json{{"path", "Odd.bin"}, {"type", "odd"}}, s);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"visit offset", [&] { (void)odd.visit_offset_db(); }},
        {"pile cells", [&] { (void)odd.pile_cells(); }},
        {"decoration offsets", [&] { (void)odd.decoration_offsets(); }},
        {"sprite cells", [&] { (void)odd.sprite_cells(); }},
    };
    // The second round guards against a failed read being remembered as an empty list and then
    // answered without an exception.
    for (int round = 0; round < 2; ++round)
        for (const auto& [name, call] : calls) EXPECT_THROW(call(), brimsolt::core::ValueError) << name;
    EXPECT_EQ(odd.kind(), "visitable");
    // The stored (1,2) minus the anchor (1,1).
    EXPECT_EQ(odd.visit_offsets(), (std::vector<Cell>{{0, 1}}));
    EXPECT_EQ(odd.guard_cells(), (std::vector<Cell>{{2, 2}}));
}

// ---- freshness ----

TEST(CatalogFreshness, DigestOfTheFolder) {
    TempDir dir("brimsolt_catalog_fp");
    const fs::path folder = dir.path / "object_catalog";
    fs::create_directories(folder);
    EXPECT_EQ(detail::fingerprint_of(folder), "d41d8cd98f00b204e9800998ecf8427e");  // MD5 of nothing
    // Written before a/x.json but hashed after it: the digest follows the order of relative paths,
    // not the order of creation.
    dir.write("object_catalog/b.json", "{}");
    dir.write("object_catalog/a/x.json", "[1]");
    // Neither this file nor the hidden one below may enter the digest, or an editor's stray file
    // would make the catalogue look stale.
    dir.write("object_catalog/notes.txt", "ignored");
    dir.write("object_catalog/.hidden.json", "ignored");
    // md5("a/x.json[1]b.json{}")
    EXPECT_EQ(detail::fingerprint_of(folder), "e422965f590ddefe3f2ea6313e31dbdd");
    // Moving a file changes the digest although its bytes stay.
    fs::rename(folder / "b.json", folder / "a" / "b.json");
    // The relative path is hashed along with the content, so a/b.json with the same bytes gives
    // another digest.
    EXPECT_NE(detail::fingerprint_of(folder), "e422965f590ddefe3f2ea6313e31dbdd");
}

TEST(CatalogFreshness, StaleStampFailsOrAnswersFalse) {
    TempDir dir("brimsolt_catalog_fresh");
    const std::string live = "0123456789abcdef0123456789abcdef";
    // Without a live digest there is nothing to compare with, so a differing stamp still counts as
    // fresh, even when failure is asked for.
    EXPECT_TRUE(detail::verify_fresh_in(std::nullopt, dir.path, Json{{"_fingerprint", "old"}}, true));
    EXPECT_TRUE(detail::verify_fresh_in(live, dir.path, Json{{"_fingerprint", live}}, true));
    // Stamps are compared as exact text, so the same digits in capitals are stale. The last
    // argument false asks for an answer instead of an exception.
    EXPECT_FALSE(detail::verify_fresh_in(live, dir.path, Json{{"_fingerprint", "0123456789ABCDEF0123456789ABCDEF"}},
                                         false));
    try {
        detail::verify_fresh_in(live, dir.path, Json{{"_fingerprint", "old"}}, true);
        // Reached when nothing was thrown; without it the test would pass silently in that case.
        FAIL();
    } catch (const brimsolt::core::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "STALE catalog caches — object_catalog changed since these were built:\n"
                  "  catalog_db.json\nRerun:\n  " +
                      REBUILD_COMMAND);
    }
    // No stamp loaded: the plain file decides; missing or broken counts as fresh.
    EXPECT_TRUE(detail::verify_fresh_in(live, dir.path, Json{{"_fingerprint", nullptr}}, true));
    dir.write("catalog_db.json", "{broken");
    EXPECT_TRUE(detail::verify_fresh_in(live, dir.path, Json::object(), true));
    dir.write("catalog_db.json", R"({"_fingerprint": "other"})");
    EXPECT_FALSE(detail::verify_fresh_in(live, dir.path, Json::object(), false));
    dir.write("catalog_db.json", R"({"objects": []})");
    // Valid JSON without a stamp counts as fresh too; a stamp that is present and differs is what
    // makes it stale.
    EXPECT_TRUE(detail::verify_fresh_in(live, dir.path, Json::object(), true));
    // A byte-order mark makes the plain file no JSON text: it is skipped like a broken one.
    dir.write("catalog_db.json", "\xEF\xBB\xBF" R"({"_fingerprint": "other"})");
    EXPECT_TRUE(detail::verify_fresh_in(live, dir.path, Json::object(), true));
}

TEST(CatalogFreshness, TheCataloguesReadOfThePlainFileAnswersOnlyWhileTheFileStays) {
    TempDir dir("brimsolt_catalog_read_stamp");
    const std::string live = "0123456789abcdef0123456789abcdef";
    const fs::path file = dir.path / "catalog_db.json";
    // The plain file read by the catalogue: its stamp is the one the check finds.
    dir.write("catalog_db.json", R"({"objects": [], "by_core": {}, "_fingerprint": "old"})");
    (void)Store::load(file);
    EXPECT_FALSE(detail::verify_fresh_in(live, dir.path, Json::object(), false));
    // Rewritten after the read: the check reads the file anew.
    dir.write("catalog_db.json", R"({"objects": [], "by_core": {}})");
    // A stamp kept from the earlier load would still say "old" and make this false.
    EXPECT_TRUE(detail::verify_fresh_in(live, dir.path, Json::object(), true));
    // Read from its twin: what the catalogue read says nothing of the plain file.
    dir.write("catalog_db.json", R"({"objects": [], "by_core": {}, "_fingerprint": "new"})");
    // The twin has no stamp while the plain file has "new". Taking the twin's content for the
    // plain file's would wrongly answer fresh.
    dir.write("catalog_db.json.enc", brimsolt::data::rmg_data::encrypt(R"({"objects": [], "by_core": {}})"));
    (void)Store::load(file);
    EXPECT_FALSE(detail::verify_fresh_in(live, dir.path, Json::object(), false));
}

TEST(CatalogFreshness, ShippedProgramHasNoDevelopmentFolder) {
    // The test programs lie in the build's program folder. Its object_catalog folder holds only
    // the creature banks' base records, no catalogue source: the digest is that of no input,
    // and the shipped catalogue carries no stamp, so it is never stale.
    const auto fingerprint = catalog_fingerprint();
    // The digest may be absent; if there is one, it must be the MD5 of no input.
    if (fingerprint) EXPECT_EQ(*fingerprint, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(verify_fresh());
}

// ---- the shipped stand-in catalogue ----

TEST(ShippedCatalogue, CoversTheObjectTypesTownsAndMines) {
    const fs::path path = fs::path(BRIMSOLT_SOURCE_DIR) / "data" / "catalog_db.json";
    std::ostringstream out;
    std::optional<Store> s;
    {
        brimsolt::core::ConsoleRedirect redirect(out);
        s.emplace(Store::load(path));
    }
    // Load does not throw on an unreadable file but warns and goes on empty, so silence is the
    // proof that the file was read.
    EXPECT_EQ(out.str(), "");
    const char* types[] = {
        "town", "random_town", "mine", "abandoned_mine", "vein", "windmill", "weekly_material_generator",
        "random_weekly_material_generator", "creature_dwelling", "random_creature_dwelling", "creature_box",
        "creature_bank", "tree_of_knowledge", "arena", "training_grounds", "sanctuary", "idol_of_fortune",
        "mercenary_camp", "coliseum", "academy", "fountain", "sphinx", "magic_gem", "sacred_grove", "faerie_ring",
        "clover_field", "rainbow", "temple", "random_temple", "blattner_stone", "movement_booster", "pathfinder",
        "gateway", "teleporter_entrance", "teleporter_exit", "subterranean_gate", "shrine", "random_shrine",
        "school", "conservatory", "mana_recharger", "teacher", "random_teacher", "treasure", "material_pile",
        "random_material_pile", "campfire", "corpse", "medicine_wagon", "artifact", "random_artifact",
        "random_staff", "random_tome", "random_potion", "pandoras_box", "scroll", "parchment", "prison",
        "seers_hut", "garrison", "quest_gate", "quest_guard", "keymaster_tent", "border_gate", "border_guard",
        "shipyard", "lighthouse", "buoy", "oyster", "flotsam", "ferry", "whirlpool", "ocean_bottle", "port",
        "dolphin_school", "sea_monster", "shipwreck_survivor", "chain", "sea_chest", "boat", "trading_post",
        "blacksmith", "tavern", "cartographer", "eye_of_the_magi", "hut_of_the_magi", "tower", "obelisk",
        "obelisk_marker", "sign", "bridge"};
    // The lookup throws for a type without a record, so this checks presence; the radius itself
    // does not matter here.
    for (const char* type : types) EXPECT_NO_THROW(s->footprint_radius_for_type(type)) << type;
    for (const char* faction : {"life", "nature", "order", "death", "might", "chaos"}) {
        EXPECT_EQ(s->visit_offsets_for("town", faction), (std::vector<Cell>{{3, 6}, {6, 3}})) << faction;
        EXPECT_EQ(s->footprint_radius("town", faction), 6);
    }
    for (const char* mine : {"gold_mine", "crystal_mine", "gem_mine", "sulfur_mine", "alchemists_lab",
                             "mercury_lab", "ore_mine", "sawmill", "wood_mine", "ore_pit"})
        EXPECT_NE(s->selection("mine", mine), nullptr) << mine;
    EXPECT_EQ(s->selection("mine", "gold_mine")->value, Json(3000));
    // A stamp would be compared with the digest of the program's own folder, and a mismatch would
    // report the shipped catalogue as stale.
    EXPECT_FALSE(s->document().contains("_fingerprint"));
    // Every record is found again through its core name.
    const Json& objects = s->document()["objects"];
    // by_core maps a core name to a position in "objects", so inserting or moving a record without
    // renewing the table breaks this check.
    for (const auto& [core, index] : s->document()["by_core"].items()) {
        const Json& rec = objects[index.get<std::size_t>()];
        // The core name is worked out from the path and the subtype, so the entry needs nothing
        // else; a missing subtype is read as empty text.
        Json entry = {{"path", rec["blob_source"]}, {"subtype", rec.value("subtype", "")}};
        EXPECT_EQ(brimsolt::data::footprint_data::blob_core(entry), core);
    }
}

}  // namespace data_catalog_test
