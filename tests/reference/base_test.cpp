/*
 * Exercises the shared catalogue base on small JSON tables written to a scratch directory.
 * Construction reads and checks the table and indexes its rows by lower-cased keyword; the lookups
 * for names, permissions and bits then go through that index. A subclass changes only the
 * settings, which say where in the file the rows lie.
 */
#include "reference/base.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "data/rmg_data.hpp"
#include "data/scratch_dir.hpp"

namespace fs = std::filesystem;
using namespace brimsolt;
using brimsolt::reference::base::ReferenceCatalog;
using brimsolt::testing::ScratchDir;

namespace {

// A catalogue whose rows sit under "rows" of an object root.
class Listed : public ReferenceCatalog {
public:
    explicit Listed(const fs::path& path) : ReferenceCatalog(Settings{.file = "listed.json", .list_key = "rows"}, path) {}
};

// Thirteen rows, of which seven are indexed: five have a missing, null, false, zero or empty
// keyword, and the second "sword" repeats the first.
constexpr const char* ROWS = R"([
    {"keyword": "Sword", "bit": 1, "name_ru": "", "name": "Blade"},
    {"keyword": "sword", "bit": 2, "name": "Second sword"},
    {"name": "no keyword", "bit": 40},
    {"keyword": null, "bit": 41},
    {"keyword": false, "bit": 42},
    {"keyword": 0, "bit": 43},
    {"keyword": "", "bit": 44},
    {"keyword": 12, "bit": 7, "name_ru": "Двенадцать"},
    {"keyword": true, "bit": 0},
    {"keyword": "ÉPÉE", "bit": 5, "default_allowed": false},
    {"keyword": "Shield", "default_allowed": null},
    {"keyword": "Helm", "default_allowed": 0, "name_ru": "", "name": ""},
    {"keyword": "Mace", "default_allowed": 1, "bit": 5}
])";

}  // namespace

TEST(ReferenceCatalog, IndexesTheFirstRowOfEachLowerCasedKeyword) {
    ScratchDir dir;
    ReferenceCatalog cat(dir.write("rows.json", ROWS));
    EXPECT_EQ(cat.rows().size(), 13u);
    // Rows that cannot be indexed remain in rows() but give no key. The number 12 and the value
    // true become text, and lower-casing also covers letters outside ASCII.
    EXPECT_EQ(cat.keys(), (std::vector<std::string>{"sword", "12", "true", "épée", "shield", "helm", "mace"}));
    for (const char* name : {"sword", "SWORD", "sWoRd"}) {
        // ASSERT ends the test on a null pointer, which the next line would dereference.
        ASSERT_NE(cat.get(name), nullptr) << name;
        EXPECT_EQ((*cat.get(name))["bit"], 1) << name;
    }
    EXPECT_TRUE(cat.exists("Épée"));
    EXPECT_TRUE(cat.exists(12));
    EXPECT_TRUE(cat.exists("12"));
    EXPECT_TRUE(cat.exists("TRUE"));
    // Lookups do not trim spaces or drop accents, and the refused keywords cannot be reached by
    // their text form either.
    for (const char* absent : {" sword", "sword ", "no keyword", "", "0", "false", "None", "epee"}) {
        EXPECT_FALSE(cat.exists(absent)) << absent;
        EXPECT_EQ(cat.get(absent), nullptr) << absent;
    }
}

TEST(ReferenceCatalog, AnswersDefaultsNamesAndBits) {
    ScratchDir dir;
    ReferenceCatalog cat(dir.write("rows.json", ROWS));
    struct Case {
        const char* key;
        bool allowed;
        const char* display;
        std::optional<std::int64_t> bit;
    };
    // The display name is "name_ru", then "name", then the keyword as written in the row, with
    // empty text skipped; an unknown key comes back as it was asked. A missing "default_allowed"
    // means allowed, while null, 0 and false mean not allowed.
    const Case cases[] = {
        {"SWORD", true, "Blade", 1},       {"Shield", false, "Shield", std::nullopt},
        {"helm", false, "Helm", std::nullopt}, {"MACE", true, "Mace", 5},
        {"épée", false, "ÉPÉE", 5},        {"12", true, "Двенадцать", 7},
        {"NoSuch", false, "NoSuch", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cat.default_allowed(c.key), c.allowed) << c.key;
        EXPECT_EQ(cat.display_name(c.key), c.display) << c.key;
        EXPECT_EQ(cat.bit(c.key), c.bit) << c.key;
    }
    // Six keys give two bits: both spellings of sword share bit 1, mace and épée share bit 5, and
    // keys without a row or without a bit are left out.
    EXPECT_EQ(cat.bits({"sword", "SWORD", "mace", "épée", "nosuch", "shield"}), (std::vector<std::int64_t>{1, 5}));
    // Bit 0 is a real value and is kept, not taken for a missing one.
    EXPECT_EQ(cat.bits({"true", "mace", "12"}), (std::vector<std::int64_t>{0, 5, 7}));
    EXPECT_EQ(cat.bits(std::vector<std::string>{}), std::vector<std::int64_t>{});
    EXPECT_EQ(cat.bits(std::vector<std::string>{"Sword", "sword"}), (std::vector<std::int64_t>{1}));
}

TEST(ReferenceCatalog, ReadsTheRowsWhereTheSettingsSay) {
    ScratchDir dir;
    // The base looks for an array root or a member with an empty name, so rows under "rows" are
    // not found and the catalogue is empty without an error.
    EXPECT_TRUE(ReferenceCatalog(dir.write("object.json", R"({"rows": [{"keyword": "a"}]})")).rows().empty());
    EXPECT_EQ(ReferenceCatalog(dir.write("empty_member.json", R"({"": [{"keyword": "a"}]})")).keys(),
              std::vector<std::string>{"a"});
    EXPECT_EQ(Listed(dir.write("listed.json", R"({"rows": [{"keyword": "a"}, {"keyword": "b"}]})")).keys(),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(Listed(dir.write("other.json", R"({"list": [{"keyword": "a"}]})")).rows().empty());
    // An array at the root is used even when the settings name a list member.
    EXPECT_EQ(Listed(dir.write("array.json", R"([{"keyword": "c"}])")).keys(), std::vector<std::string>{"c"});
    // An explicit path is used as given, its scrambled twin first.
    const fs::path plain = dir.write("twin.json", R"([{"keyword": "plain"}])");
    // The two files hold different keywords, so the key returned tells which of them was read.
    dir.write("twin.json.enc", data::rmg_data::encrypt(R"([{"keyword": "scrambled"}])"));
    EXPECT_EQ(ReferenceCatalog(plain).keys(), std::vector<std::string>{"scrambled"});
}

TEST(ReferenceCatalog, ConstructionFailsOnUnreadableTables) {
    ScratchDir dir;
    EXPECT_THROW(ReferenceCatalog(dir.path() / "missing.json"), core::FileNotFoundError);
    EXPECT_THROW(ReferenceCatalog(), core::IoError);  // the base names no file
    EXPECT_THROW(ReferenceCatalog(std::optional<fs::path>(fs::path())), core::IoError);
    // Broken or empty text, a root that is neither list nor object, rows that are not objects and
    // a list member that is not a list all fail while the catalogue is being built.
    const char* bad[] = {"[", "5", "\"rows\"", R"([{"keyword": "a"}, "b"])", R"([[1]])", R"({"": 5})", ""};
    for (const char* text : bad) {
        EXPECT_THROW(ReferenceCatalog(dir.write("bad.json", text)), core::ValueError) << text;
    }
    // The type of "bit" is not checked during construction: "seven" throws only when that bit is
    // asked for, and 3.0 is accepted as 3.
    ReferenceCatalog odd(dir.write("odd.json", R"([{"keyword": "x", "bit": "seven"}, {"keyword": "y", "bit": 3.0}])"));
    EXPECT_THROW(odd.bit("x"), core::ValueError);
    EXPECT_EQ(odd.bit("y"), 3);
}
