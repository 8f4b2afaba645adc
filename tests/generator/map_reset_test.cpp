// Map reset, guard-record order, the object lists by class and the record library edits.
#include <gtest/gtest.h>

#include "context_fixture.hpp"
#include "core/errors.hpp"
#include "generator/lib_edits.hpp"
#include "generator/shared.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::generator {
namespace {

using namespace testing;
using domain::objects::MapObject;
using domain::objects::ObjectClass;

// Fills a record with one repeated tag byte so that records can be told apart by value. With
// `army` set, bytes 12 to 18 take the seven-byte signature; 19 is the smallest size that holds it
// whole, so a shorter record is left as plain filler.
Bytes record(char tag, std::size_t size, bool army) {
    Bytes r(size, tag);
    // The explicit length 7 is needed because the signature contains zero bytes, at which a plain
    // C string would end.
    if (army && size >= 19) r.replace(12, 7, Bytes("\x01\x09\x00\x06\x00\x00\x00", 7));
    return r;
}

// The inputs sit on both sides of the size limit: `m1` has exactly 19 bytes, while `short_army`
// has 18 and so carries only the first six signature bytes.
TEST(GuardObjectOrder, CompactMonstersGoLastInTheirOrder) {
    Template t = cross();
    auto s = make_state(t);
    const Bytes a = record('a', 30, false), m1 = record('m', 19, true), b = record('b', 25, false),
                m2 = record('n', 40, true), short_sig = record('s', 18, false);
    Bytes short_army = short_sig;
    // Replacing six bytes at offset 12 ends at 18, so the record keeps its size.
    short_army.replace(12, 6, Bytes("\x01\x09\x00\x06\x00\x00", 6));
    s->map->objects = {m1, a, m2, short_army, b};
    s->_reorder_guard_objects();
    // The reorder is stable on both sides: a, short_army, b keep their relative order, and m1
    // stays before m2 behind them.
    EXPECT_EQ(s->map->objects, (std::vector<Bytes>{a, short_army, b, m1, m2}));
    const std::vector<Bytes> plain = {a, b, short_army};
    // With no full signature in the list, the order must come back unchanged.
    s->map->objects = plain;
    s->_reorder_guard_objects();
    EXPECT_EQ(s->map->objects, plain);
}

TEST(PlacedObjects, ByClass) {
    Template t = cross();
    auto s = make_state(t);
    for (auto [kind, cls] : std::vector<std::pair<const char*, ObjectClass>>{
             {"mine", ObjectClass::VISITABLE}, {"tree", ObjectClass::BARRIER},
             {"gold", ObjectClass::PICKUP},    {"monster", ObjectClass::GUARD},
             {"flower", ObjectClass::DECORATION}, {"shrine", ObjectClass::VISITABLE}}) {
        MapObject o(kind, Cell{1, 1});
        o.object_class = cls;
        s->objects.push_back(o);
    }
    auto kinds = [](const std::vector<MapObject>& v) {
        std::vector<std::string> k;
        for (const auto& o : v) k.push_back(o.kind);
        return k;
    };
    // Visitable and pickup objects both count as interactive and come out in placement order, so
    // the gold stays between the two visitables.
    EXPECT_EQ(kinds(s->interactive_objects()), (std::vector<std::string>{"mine", "gold", "shrine"}));
    // The classes are asked for as guard, then barrier, yet the tree comes first: placement order
    // decides, not the order of the request.
    EXPECT_EQ(kinds(s->objects_of({ObjectClass::GUARD, ObjectClass::BARRIER})),
              (std::vector<std::string>{"tree", "monster"}));
    // Without classes the call returns all six objects, and clearing the result must leave the
    // context's own list intact.
    auto all = s->objects_of();
    EXPECT_EQ(all.size(), 6u);
    all.clear();
    EXPECT_EQ(s->objects.size(), 6u);
}

TEST(MapReset, EmptiesTerrainObjectsAndEvents) {
    Template t = cross();
    auto s = make_state(t);
    // One tile is made to differ from the reset's uniform tile, so the loop below fails if terrain
    // is left as it was.
    s->map->tiles[100] = mapfile::terrain_unpacker::make_uniform_tile(6, 1);
    s->map->objects = {record('a', 30, false)};
    s->_apply_map_settings();
    empty_map_document(*s->map);
    for (const auto& tile : s->map->tiles)
        ASSERT_EQ(tile, mapfile::terrain_unpacker::make_uniform_tile(1, 0));
    EXPECT_TRUE(s->map->objects.empty());
    if (s->map->events) {
        EXPECT_TRUE(s->map->events->timed.empty() && s->map->events->triggered.empty() &&
                    s->map->events->continuous.empty() && s->map->events->placed.empty());
    }
    // The bans are held by the context, not the map document, so they must still be set after the
    // document is emptied.
    EXPECT_TRUE(s->banned_spell_bits);
    EXPECT_TRUE(s->banned_artifact_subtypes);
}

// The library edits on a small index by type.
struct Entry {
    // An absent subtype and an empty one are unequal here, although `subtype_of` maps both to the
    // empty string.
    std::optional<std::string> subtype;
    std::string path;
    bool operator==(const Entry&) const = default;
};
using ByType = core::OrderedMap<std::string, std::vector<Entry>>;
struct Sel {
    // Held as JSON rather than bool so that the number 0 and false stay distinct.
    core::Json enabled = true;
    core::Json reward;
    Sel() = default;
    // Parentheses, not braces: a braced JSON value would be a one-element array.
    Sel(core::Json e, core::Json r) : enabled(std::move(e)), reward(std::move(r)) {}
};
using Selection = core::OrderedMap<std::string, Sel>;
// GoogleTest finds this by argument-dependent lookup; it prints an absent subtype differently from
// an empty one, which a failure message needs.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << (e.subtype ? "\"" + *e.subtype + "\"" : "absent") << ", " << e.path << "}";
}
auto subtype_of = [](const Entry& e) { return e.subtype.value_or(""); };
// Takes the entry by value, so the base entry is unchanged and the new one keeps its path.
auto with_subtype = [](Entry e, const std::string& s) {
    e.subtype = s;
    return e;
};

// The marker is matched in lower and upper case, an entry with an empty path is kept, and "ghost"
// disappears as a type once its only entry is dropped.
TEST(LibraryEdits, DropSynthesisedRecords) {
    ByType by_type;
    by_type["mine"] = {{"ore", "pack/1"}, {"wood", "<synth:mine>"}, {{}, ""}};
    by_type["ghost"] = {{"x", "<SYNTH:ghost>"}};
    by_type["tree"] = {{"oak", "pack/2"}};
    lib_edits::drop_synthesised(by_type, [](const Entry& e) { return e.path; });
    std::vector<std::string> types;
    for (const auto& [k, v] : by_type) types.push_back(k);
    EXPECT_EQ(types, (std::vector<std::string>{"mine", "tree"}));
    EXPECT_EQ(by_type.at("mine"), (std::vector<Entry>{{"ore", "pack/1"}, {{}, ""}}));
}

TEST(LibraryEdits, BoxSubtypesAndHutQuests) {
    // Keys read "type|subtype". Of the box keys only gold_1 and zero yield entries: the others
    // have an empty subtype, are disabled, lack a reward or are already listed.
    Selection sel;
    sel["pandoras_box|"] = {true, "gold"};
    sel["pandoras_box|gold_1"] = {true, "gold"};
    sel["pandoras_box|off"] = {false, "gold"};
    sel["pandoras_box|zero"] = {0, "gold"};  // 0 is not false
    sel["pandoras_box|no_reward"] = {true, nullptr};
    sel["pandoras_box|empty_reward"] = {true, ""};
    sel["pandoras_box|known"] = {true, "x"};
    sel["seers_hut|quest_a"] = {true, nullptr};
    sel["seers_hut|quest_b"] = {false, nullptr};
    sel["seers_hut|bank"] = {true, nullptr};
    ByType by_type;
    by_type["pandoras_box"] = {{"known", "p"}, {{}, "base"}, {"", "second"}};
    // The hut's new entry copies "h1", the path of the entry that has a subtype, not "h0". Of the
    // selected keys, quest_b is disabled and bank is no quest name, so only quest_a is added.
    by_type["seers_hut"] = {{{}, "h0"}, {"quest_x", "h1"}};
    lib_edits::add_box_subtypes(by_type, sel, subtype_of, with_subtype);
    lib_edits::add_hut_quests(by_type, sel, subtype_of, with_subtype);
    EXPECT_EQ(by_type.at("pandoras_box"),
              (std::vector<Entry>{{"known", "p"}, {{}, "base"}, {"", "second"},
                                  {"gold_1", "base"}, {"zero", "base"}}));
    EXPECT_EQ(by_type.at("seers_hut"),
              (std::vector<Entry>{{{}, "h0"}, {"quest_x", "h1"}, {"quest_a", "h1"}}));
    // Idempotent.
    const ByType once = by_type;
    lib_edits::add_box_subtypes(by_type, sel, subtype_of, with_subtype);
    lib_edits::add_hut_quests(by_type, sel, subtype_of, with_subtype);
    EXPECT_EQ(by_type.at("pandoras_box"), once.at("pandoras_box"));
    // No base entry: nothing is added.
    ByType bare;
    // The two edits need different bases: a box entry with an empty or absent subtype, and a hut
    // entry with a quest subtype. Each list here has only the other kind.
    bare["pandoras_box"] = {{"a", "p"}};
    bare["seers_hut"] = {{{}, "h"}};
    lib_edits::add_box_subtypes(bare, sel, subtype_of, with_subtype);
    lib_edits::add_hut_quests(bare, sel, subtype_of, with_subtype);
    EXPECT_EQ(bare.at("pandoras_box").size(), 1u);
    EXPECT_EQ(bare.at("seers_hut").size(), 1u);
}

TEST(LibraryEdits, FilterDisabledObjects) {
    Selection sel;
    sel["mine|ore"] = {false, nullptr};
    // This key addresses the entry without a subtype, and its 0 does not disable it.
    sel["mine|"] = {0, nullptr};
    sel["tree|oak"] = {false, nullptr};
    ByType by_type;
    by_type["mine"] = {{"ore", ""}, {{}, ""}, {"wood", ""}};
    by_type["tree"] = {{"oak", ""}};
    // The result counts removed entries: mine's ore and tree's oak make 2. Wood has no selection
    // key and stays, while tree, left empty, is erased; a second run finds nothing to remove.
    EXPECT_EQ(lib_edits::filter_disabled(by_type, sel, subtype_of), 2);
    EXPECT_FALSE(by_type.contains("tree"));
    EXPECT_EQ(by_type.at("mine"), (std::vector<Entry>{{{}, ""}, {"wood", ""}}));
    EXPECT_EQ(lib_edits::filter_disabled(by_type, sel, subtype_of), 0);
}

}  // namespace
}  // namespace brimsolt::generator
