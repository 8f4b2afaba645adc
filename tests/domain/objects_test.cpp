/*
 * Checks how a kind text decides an object's class and behaviour, how object records are built,
 * and how cells move between the model and render frames. The predicates are run against a table
 * of kinds and then against the kind sets themselves, with near misses that must not match. The
 * record tests separate two classes that an object carries, the class of the record and the object
 * class a caller may override. The last test pins the shift of one cell between the two frames.
 */
#include "domain/objects.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/coords.hpp"

using namespace brimsolt::domain::objects;
using brimsolt::core::Cell;
using brimsolt::domain::coords::FrameTranslator;

// Runs every predicate on each kind and then builds a record of it, so the free functions and the
// record's own answers must agree. A new kind with special behaviour needs a row here.
TEST(Objects, AnswersPerKind) {
    struct Row {
        const char* kind;
        ObjectClass cls;
        bool guard, pickup, walk_onto, interactable, blocks;
    };
    // The answers are not all implied by the class: a boat and a town are both visitable and both
    // block walking, but only the boat is walked onto. Matching is exact, so "Treasure" with a
    // capital falls back to visitable.
    const std::vector<Row> rows = {
        {"random_monster", ObjectClass::GUARD, true, false, false, true, false},
        {"treasure", ObjectClass::PICKUP, false, true, true, true, false},
        {"prison", ObjectClass::PICKUP, false, true, true, true, false},
        {"boat", ObjectClass::VISITABLE, false, false, true, true, true},
        {"filler_decor", ObjectClass::DECORATION, false, false, false, false, true},
        {"decorative", ObjectClass::BARRIER, false, false, false, false, true},
        {"system_object", ObjectClass::BARRIER, false, false, false, false, true},
        {"town", ObjectClass::VISITABLE, false, false, false, true, true},
        {"", ObjectClass::VISITABLE, false, false, false, true, true},
        {"Treasure", ObjectClass::VISITABLE, false, false, false, true, true},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(classify(r.kind), r.cls) << r.kind;
        EXPECT_EQ(is_guard(r.kind), r.guard) << r.kind;
        EXPECT_EQ(is_pickup(r.kind), r.pickup) << r.kind;
        EXPECT_EQ(is_walk_onto(r.kind), r.walk_onto) << r.kind;
        EXPECT_EQ(is_interactable(r.kind), r.interactable) << r.kind;
        EXPECT_EQ(blocks_walking(r.kind), r.blocks) << r.kind;
        MapObject made = make_object(r.kind, {1, 2});
        // The record is held as a plain MapObject and still reports its class, so the class is
        // kept in the value and survives the copy.
        EXPECT_EQ(made.record_class(), r.cls) << r.kind;
        EXPECT_EQ(made.object_class, r.cls) << r.kind;
        EXPECT_EQ(made.blocks_walking(), r.blocks) << r.kind;
    }
    // Pins the set sizes, so adding or removing a kind means changing these numbers as well as the
    // set.
    EXPECT_EQ(PICKUP_KINDS.size(), 14u);
    EXPECT_EQ(NONINTERACTABLE_KINDS.size(), 5u);
    EXPECT_EQ(to_string(ObjectClass::VISITABLE), "visitable");
}

// The predicates answer from lookups kept by text length: every text of the sets is found,
// and texts that share a length with them, or run past the longest slot, are not.
TEST(Objects, PredicatesAgreeWithTheKindSets) {
    for (const std::string& k : PICKUP_KINDS) {
        EXPECT_TRUE(is_pickup(k)) << k;
        EXPECT_EQ(classify(k), ObjectClass::PICKUP) << k;
    }
    for (const std::string& k : NONINTERACTABLE_KINDS) {
        EXPECT_FALSE(is_interactable(k)) << k;
        // These kinds may be guards, decorations or barriers, but never visitable, which is the
        // fallback for unknown texts.
        EXPECT_NE(classify(k), ObjectClass::VISITABLE) << k;
    }
    const std::string long_kind(40, 'x');
    // "campfirf" differs from a word only in its last letter, and the final text ends in a real
    // pickup kind after 40 other characters, so a match on length, start or end alone would fail
    // here.
    const std::vector<std::string> others = {"campfirf", "landmarks", "landmar", "random_material_pilf",
                                             long_kind, long_kind + "treasure"};
    for (const std::string& k : others) {
        EXPECT_FALSE(is_pickup(k)) << k;
        EXPECT_TRUE(is_interactable(k)) << k;
        EXPECT_EQ(classify(k), ObjectClass::VISITABLE) << k;
    }
}

TEST(Objects, MakeObjectDefaultsAndOverrides) {
    MapObject t = make_object("treasure", {5, 7});
    // Equality covers the record class as well as the fields, so this also shows that make_object
    // chose a pickup record.
    EXPECT_EQ(t, Pickup("treasure", {5, 7}));
    EXPECT_EQ(t.subtype, "");
    EXPECT_EQ(t.faction, "");
    EXPECT_FALSE(t.visit);
    EXPECT_EQ(t.value, 0);
    EXPECT_FALSE(t.blob);
    // A caller's object class wins over the record class's default.
    MapObject town = make_object("town", {0, 0}, {.object_class = ObjectClass::GUARD});
    EXPECT_EQ(town.record_class(), ObjectClass::VISITABLE);
    EXPECT_EQ(town.object_class, ObjectClass::GUARD);
    // Same fields, different record class: not equal.
    EXPECT_NE(Visitable("x", {0, 0}, {.object_class = ObjectClass::GUARD}),
              Guard("x", {0, 0}, {.object_class = ObjectClass::GUARD}));
    // Built directly, a record is visitable whatever its kind.
    MapObject direct("random_monster", {3, 3});
    EXPECT_EQ(direct.object_class, ObjectClass::VISITABLE);
    // A town record of the same class does block walking, so this answer follows the kind and not
    // the class.
    EXPECT_FALSE(direct.blocks_walking());
    EXPECT_EQ(MapObject::field_names().size(), 8u);
}

TEST(Objects, VisitCell) {
    // The visit is an offset from the object's position: (10, 20) with (0, 1) gives (10, 21).
    // Offsets may be negative, and an object without one has no visit cell.
    EXPECT_EQ(MapObject("x", {10, 20}, {.visit = Cell{0, 1}}).visit_cell(), (Cell{10, 21}));
    EXPECT_EQ(MapObject("x", {10, 20}, {.visit = Cell{-1, -1}}).visit_cell(), (Cell{9, 19}));
    EXPECT_EQ(MapObject("x", {10, 20}).visit_cell(), std::nullopt);
}

// Rendering adds 1 to both row and column and the model frame takes it off again. Nothing is
// clamped, so negative cells survive the round trip in both orders.
TEST(Coords, FrameTranslator) {
    EXPECT_EQ(FrameTranslator::to_render({0, 0}), (Cell{1, 1}));
    EXPECT_EQ(FrameTranslator::to_model({0, 0}), (Cell{-1, -1}));
    EXPECT_EQ(FrameTranslator::to_render({2, 2}), (Cell{3, 3}));
    for (Cell c : {Cell{0, 0}, Cell{-5, 7}, Cell{300, -2}}) {
        EXPECT_EQ(FrameTranslator::to_model(FrameTranslator::to_render(c)), c);
        EXPECT_EQ(FrameTranslator::to_render(FrameTranslator::to_model(c)), c);
    }
}
