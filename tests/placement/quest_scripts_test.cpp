/*
 * Checks that quest scripts are written, measured and embedded in hut records byte for byte. The
 * builders turn calls into script nodes, which are compared with bytes spelled out by hand. The
 * scanner is then fed those built nodes, along with hand-written ones, and must report exactly
 * where a tree ends. The hut record tests join both sides: a record assembled from builder output
 * is parsed into fields, changed, and built back. Because builder output serves as scanner and
 * record input, a broken builder can also show up as failures in the later groups.
 */
#include "placement/quests/quest_scripts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "mapfile/h4c_stream.hpp"
#include "placement/script_bytes.hpp"

namespace qs = brimsolt::placement::quests::quest_scripts;
using brimsolt::core::FormatError;
using brimsolt::core::ValueError;
using brimsolt::mapfile::h4c_stream::EndOfDataError;
using brimsolt::testing::bx;
using brimsolt::testing::lp;
using brimsolt::testing::u16le;
using brimsolt::testing::u32le;
using qs::Bytes;

namespace {

// Catches E and types derived from it; an exception of another type escapes and fails the calling
// test. When nothing is thrown, the returned placeholder makes the comparison fail with a readable
// value.
template <class E, class F>
std::string message_of(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// --- Builders --------------------------------------------------------------------------------

TEST(ScriptBuilders, WriteTheNodesByteForByte) {
    struct Case {
        const char* what;
        Bytes got;
        Bytes want;
    };
    // A node is its name as a string with a two-byte little-endian length, followed by its
    // payload. For example, inc_exp(70000) ends in 70 11 01 00 because 70000 is 0x00011170. The
    // builders run while the table is being filled, so one that throws ends the whole test, not
    // just its row.
    const Case cases[] = {
        {"rem_event", qs::rem_event(), bx("09 00 'rem_event'")},
        {"empty seq", qs::seq(), bx("03 00 'seq' 00 00")},
        {"has_artifact 7", qs::has_artifact(7), bx("0C 00 'has_artifact' 00 01 07 00")},
        {"rem_artifact", qs::rem_artifact(0x1234), bx("0C 00 'rem_artifact' 01 01 00 34 12")},
        {"give_artifact", qs::give_artifact(65535), bx("0D 00 'give_artifact' 01 01 00 FF FF")},
        {"give_creature", qs::give_creature(300, 2), bx("0D 00 'give_creature' 00 2C 01 02 00")},
        {"inc_exp", qs::inc_exp(70000), bx("07 00 'inc_exp' 01 70 11 01 00")},
        {"give_material gold and wood", qs::give_material(1000, {{"wood", 5}}),
         bx("0D 00 'give_material' 01 E8 03 00 00 05 00 00 00") + Bytes(20, '\0')},
        {"give_material in resource order", qs::give_material(0, {{"gem", 7}, {"ore", 3}, {"crystal", 6}}),
         bx("0D 00 'give_material' 01") + u32le(0) + u32le(0) + u32le(3) + u32le(0) + u32le(0) + u32le(6) +
             u32le(7)},
        {"give_material of nothing", qs::give_material(), bx("0D 00 'give_material' 01") + Bytes(28, '\0')},
        {"combat of two stacks", qs::combat({{1, 2}, {3, 4}}),
         bx("06 00 'combat' 00 00 00 00 01 00 01 00 02 00 00 00 00 01 00 03 00 04 00 00 00 FF")},
        {"combat of no stack", qs::combat({}), bx("06 00 'combat' 00 00 00 00 FF")},
        {"text", qs::text_action("W"), bx("04 00 'text' 01 00 57 01 00")},
        {"ask", qs::ask("Q?"), bx("03 00 'ask' 02 00 'Q?'")},
        {"seq of two", qs::seq({qs::rem_event(), qs::seq()}),
         bx("03 00 'seq' 02 00 09 00 'rem_event' 03 00 'seq' 00 00")},
        {"cmd with payload", qs::cmd("lit", bx("01 02 03 04")), bx("03 00 'lit' 01 02 03 04")},
        {"empty string", qs::write_str(""), bx("00 00")},
        {"text in cp1251", qs::write_str(qs::Text{"Щит"}), bx("03 00 D9 E8 F2")},
        {"raw bytes as they are", qs::write_str(bx("98 FF")), bx("02 00 98 FF")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // 2 length bytes, 13 name bytes, 1 flag byte and seven 4-byte amounts make 44. The amounts
    // have fixed slots, so resources that are not named still take up four zero bytes each.
    EXPECT_EQ(qs::give_material(1000, {{"wood", 5}}).size(), 44u);
}

// An 'and' node takes exactly two operands, so n conditions need n - 1 of them. A single condition
// comes back without a wrapper, and an empty list is refused.
TEST(ScriptBuilders, AllOfChainsAndNodesToTheRight) {
    const Bytes a = qs::has_artifact(1), b = qs::has_artifact(2), c = qs::cmd("true");
    const Bytes and_ = bx("03 00 'and'");
    EXPECT_EQ(qs::all_of({a}), a);
    EXPECT_EQ(qs::all_of({a, b}), and_ + a + b);
    // Read in prefix order this is and(a, and(b, c)): the second 'and' is itself the right operand
    // of the first.
    EXPECT_EQ(qs::all_of({a, b, c}), and_ + a + and_ + b + c);
    EXPECT_EQ(message_of<ValueError>([] { qs::all_of({}); }), "all_of() needs at least one condition");
}

TEST(ScriptBuilders, BankTriggerIsOneTreeWithTheFightUnderTheQuestion) {
    // The question has two children. The first is the fight, which owns the text and the creature
    // reward as leaves and takes the first empty seq as its child; the second empty seq is the
    // question's other child.
    const Bytes with = qs::bank_trigger("Q?", {{1, 2}, {3, 4}}, 9, 5, Bytes("W"));
    EXPECT_EQ(with, qs::ask("Q?") + qs::combat({{1, 2}, {3, 4}}) + qs::text_action("W") + qs::give_creature(9, 5) +
                        qs::seq() + qs::seq());
    // ask 9, combat 30, text 11, give_creature 20 and two empty seqs of 7 each add up to 84.
    EXPECT_EQ(with.size(), 84u);
    EXPECT_EQ(qs::scan_scripts(with + qs::rem_event(), 0), std::make_pair(with.size(), with));

    // A missing text and an empty one both leave the text node out entirely. For "W" that node is
    // 2 + 4 bytes of name, 3 of string and 2 more, so the tree shrinks by 11 to 73 bytes.
    for (const std::optional<Bytes>& none : {std::optional<Bytes>(), std::optional<Bytes>("")}) {
        const Bytes without = qs::bank_trigger("Q?", {{1, 2}, {3, 4}}, 9, 5, none);
        EXPECT_EQ(without.size(), 84u - 11u);
        EXPECT_EQ(qs::scan_scripts(without + bx("FF FF FF"), 0).first, without.size());
    }
}

TEST(ScriptBuilders, RefuseValuesOutsideTheirFields) {
    // The upper cases are mostly one past the field's limit: 65536 for two bytes, 4294967296 for
    // four. Negative values must be refused too, since cutting -1 down to two bytes would silently
    // write 65535.
    const std::function<void()> refused[] = {
        [] { qs::has_artifact(65536); },
        [] { qs::has_artifact(-1); },
        [] { qs::rem_artifact(70000); },
        [] { qs::give_creature(1, 65536); },
        [] { qs::give_creature(-2, 1); },
        [] { qs::inc_exp(4294967296LL); },
        [] { qs::give_material(-1); },
        [] { qs::give_material(0, {{"wood", 4294967296LL}}); },
        [] { qs::combat({{1, 65536}}); },
        [] { qs::write_str(Bytes(65536, 'x')); },
        [] { qs::ask(Bytes(65536, 'x')); },
    };
    for (const auto& f : refused) EXPECT_THROW(f(), ValueError);
    // The largest values that still fit must pass, which pins the limit from the other side: a
    // check that is off by one would fail here.
    EXPECT_EQ(qs::inc_exp(4294967295LL), bx("07 00 'inc_exp' 01 FF FF FF FF"));
    EXPECT_EQ(qs::write_str(Bytes(65535, 'x')).substr(0, 2), bx("FF FF"));
    EXPECT_EQ(message_of<ValueError>([] { qs::has_artifact(65536); }), "artifact id out of range: 65536 (0 to 65535)");
}

TEST(ScriptBuilders, RefuseTextsOutsideTheCodePage) {
    // The result is one byte per character in cp1251. The letter ё is worth including because its
    // code, B8, lies outside the contiguous run that holds the other Russian letters.
    EXPECT_EQ(qs::encode("Привет, ёж"), bx("CF F0 E8 E2 E5 F2 2C 20 B8 E6"));
    // A question mark is ordinary text here. An encoder that took '?' as the sign of a failed
    // conversion would wrongly refuse it.
    EXPECT_EQ(qs::encode("a?b"), "a?b");
    // Four ways to fail: a letter and an emoji that cp1251 lacks, a UTF-8 sequence cut after its
    // lead byte, and the well-formed replacement character U+FFFD, which has no cp1251 code
    // either.
    for (const char* text : {"λ", "😀", "\xC3", "\xEF\xBF\xBD"}) {
        EXPECT_THROW(qs::encode(text), ValueError) << text;
        // Wrapping in Text asks for encoding from UTF-8. Plain Bytes are written unchanged, so the
        // same bytes could pass without the wrapper.
        EXPECT_THROW(qs::write_str(qs::Text{text}), ValueError) << text;
        EXPECT_THROW(qs::text_action(qs::Text{text}), ValueError) << text;
        EXPECT_THROW(qs::ask(qs::Text{text}), ValueError) << text;
        EXPECT_THROW(qs::cmd(text), ValueError) << text;
    }
}

TEST(ScriptBuilders, GiveMaterialNamesItsUnknownResourcesSorted) {
    // Gold counts as unknown in the list because its amount is the separate first argument. The
    // ore entry is valid and stays out of the message, and the names are sorted, not in call
    // order.
    EXPECT_EQ(message_of<ValueError>([] { qs::give_material(0, {{"zinc", 1}, {"gold", 2}, {"amber", 3}, {"ore", 4}}); }),
              "unknown resource(s): ['amber', 'gold', 'zinc']");
    // A repeated resource is an error; the amounts are neither added nor overwritten.
    EXPECT_EQ(message_of<ValueError>([] { qs::give_material(0, {{"wood", 1}, {"wood", 2}}); }),
              "resource given twice: 'wood'");
}

// --- Scanner ---------------------------------------------------------------------------------

TEST(ScriptScanner, EndsEachTreeAtItsLastByte) {
    // A six-byte leaf without payload, used as a filler wherever a node needs a child.
    const Bytes t = qs::cmd("true");
    // A combat node with five leaves after its stack data but no child yet. It is not a complete
    // tree, so each case that uses it has to append the child.
    const Bytes combat_run = qs::combat({{1, 2}}) + qs::cmd("var", lp("x")) + qs::text_action("hi") +
                             qs::cmd("has_hero", "\x01" + lp("Bo")) + qs::cmd("lit", bx("01 02 03 04")) +
                             qs::rem_event();
    struct Case {
        const char* what;
        Bytes tree;
    };
    // The scanner has to know how many children each node takes: one for 'not' and combat, two for
    // 'if', 'ask' and the comparison and logic nodes, and the number in its own word for seq. When
    // a nested child ends, control must return to the parent still waiting for its next one.
    const Case cases[] = {
        {"leaf", qs::rem_event()},
        {"empty seq", qs::seq()},
        {"completion", qs::seq({qs::rem_artifact(3), qs::give_material(15000), qs::rem_event()})},
        {"nested seq", qs::seq({qs::seq({t, t}), qs::seq(), t})},
        {"seq counts from its own word", bx("03 00 'seq' 03 00") + t + t + t},
        {"not", qs::cmd("not") + t},
        {"if", qs::cmd("if") + qs::cmd("is_human", bx("01")) + qs::seq({qs::rem_event()})},
        {"comparisons", qs::cmd(">=") + qs::cmd("lit", bx("01 00 00 00")) + qs::cmd("<") + qs::cmd("var", lp("n")) +
                            qs::cmd("lit", bx("05 00 00 00"))},
        {"or of and", qs::cmd("or") + qs::all_of({t, t, t}) + qs::cmd("!=") + t + qs::cmd("==") + t + t},
        {"ask", qs::ask(bx("98 FF 00")) + qs::text_action(bx("98")) + qs::cmd(">") + t + t},
        // The combat node owns the leaves after its stack data; its one child comes after them.
        {"combat leaf run, then a branch child", combat_run + qs::cmd("if") + t + qs::rem_event()},
        {"combat leaf run ended by ask", qs::combat({}) + qs::rem_event() + qs::ask("?") + qs::seq() + qs::seq()},
        {"combat as the child of combat", qs::combat({}) + qs::combat({{7, 7}}) + qs::give_creature(1, 1) + qs::seq()},
        {"combat with leaves as the first of two children",
         qs::seq({combat_run + qs::seq({t}), qs::cmd("not") + t})},
        {"combat without leaves", qs::combat({{1, 2}, {3, 4}}) + qs::seq({t})},
        {"bank trigger", qs::bank_trigger("Q?", {{1, 2}, {3, 4}}, 9, 5, Bytes("W"))},
    };
    // Starts with a valid leaf on purpose. A scanner that reads one node too many would not hit an
    // error there, so only the end offset and the returned bytes reveal it.
    const Bytes trailer = qs::rem_event() + bx("FF 00 FF");
    for (const auto& c : cases) {
        // Two bytes in front make the start offset nonzero. The returned end is a position in the
        // whole buffer, 2 plus the tree size, while the returned bytes leave out the prefix.
        const Bytes buf = bx("AA BB") + c.tree + trailer;
        EXPECT_EQ(qs::scan_scripts(buf, 2), std::make_pair(2 + c.tree.size(), c.tree)) << c.what;
    }
}

TEST(ScriptScanner, TakesEveryLeafKindWithItsPayloadSize) {
    struct Case {
        const char* name;
        // Bytes after the name; the name and its length word are not counted.
        std::size_t payload;
    };
    // Fixed sizes, then the three string forms with a three-byte string inside.
    const Case cases[] = {
        {"lit", 4},           {"nothing", 0},       {"true", 0},         {"false", 0},        {"player", 1},
        {"creatures", 3},     {"materials", 2},     {"has_artifact", 4}, {"exp_level", 1},    {"is_human", 1},
        {"is_color", 2},      {"is_eliminated", 1}, {"give_material", 29}, {"take_material", 29},
        {"give_creature", 5}, {"take_creature", 5}, {"give_artifact", 5}, {"rem_artifact", 5}, {"inc_exp", 5},
        {"inc_max_hp", 4},    {"inc_damage", 4},    {"inc_max_mana", 4}, {"rem_this", 0},     {"rem_event", 0},
        {"win", 1},
    };
    for (const auto& c : cases) {
        const Bytes leaf = qs::cmd(c.name, Bytes(c.payload, '\x07'));
        // The seq behind the leaf supplies readable bytes, so a payload size that is too large
        // shows up as a wrong end offset.
        EXPECT_EQ(qs::scan_scripts(leaf + qs::seq(), 0).first, leaf.size()) << c.name;
        // The leaf reader starts after the name, at 2 plus the name's length, and returns the
        // offset just past the payload.
        EXPECT_EQ(qs::detail::_read_leaf(leaf, 2 + std::string_view(c.name).size(), c.name), leaf.size()) << c.name;
    }
    for (const char* name : {"set_num", "set_bool", "set_vc_text", "var"}) {
        // The 5 is the string "abc" with its two-byte length.
        EXPECT_EQ(qs::scan_scripts(qs::cmd(name, lp("abc")) + qs::seq(), 0).first, 2 + strlen(name) + 5) << name;
    }
    // 2 + 4 bytes of name, then 5 of string and 2 that follow it. For has_hero the extra byte
    // comes before the string instead: 10 of name, then 1 + 5.
    EXPECT_EQ(qs::scan_scripts(qs::cmd("text", lp("abc") + bx("01 00")) + qs::seq(), 0).first, 6u + 7u);
    EXPECT_EQ(qs::scan_scripts(qs::cmd("has_hero", bx("01") + lp("abc")) + qs::seq(), 0).first, 10u + 6u);
    // Names that take children give no value instead of an error. This is how a caller can tell
    // that a run of leaves has ended.
    EXPECT_EQ(qs::detail::_read_leaf(bx("00 00"), 0, "seq"), std::nullopt);
    EXPECT_EQ(qs::detail::_read_leaf(bx("00 00"), 0, "ask"), std::nullopt);
}

TEST(ScriptScanner, PeeksNamesAndReadsStrings) {
    const Bytes b = bx("EE 06 00 'combat' 03 00 'abc' 00 00");
    // The second value is the length of the name, 6, and not an end offset. read_str differs: its
    // second value is the offset after the string, 9 + 2 + 3 = 14.
    EXPECT_EQ(qs::detail::_peek_name(b, 1), std::make_pair(std::string("combat"), std::size_t{6}));
    EXPECT_EQ(qs::read_str(b, 9), std::make_pair(Bytes("abc"), std::size_t{14}));
    EXPECT_EQ(qs::read_str(b, 14), std::make_pair(Bytes(), std::size_t{16}));
    // Names are decoded from cp1251 to UTF-8, whereas read_str returns the raw bytes.
    EXPECT_EQ(qs::detail::_peek_name(bx("02 00 C0 E1"), 0).first, "Аб");
    // Three ways to run out: one byte left of the length word, a length larger than what follows,
    // and a start beyond the buffer.
    EXPECT_THROW(qs::read_str(b, 15), EndOfDataError);
    EXPECT_THROW(qs::read_str(bx("05 00 'abc'"), 0), EndOfDataError);
    EXPECT_THROW(qs::read_str(b, 40), EndOfDataError);
}

TEST(ScriptScanner, NamesAnUnknownCommandAndItsOffset) {
    const Bytes bogus = qs::cmd("bogus");
    struct Case {
        const char* what;
        Bytes buf;
        std::string message;
    };
    // The offset is that of the name's length word, counted from the start of the buffer. After
    // seq it is 2 + 3 + 2 = 7; after the combat it is 13 bytes of combat plus 11 of rem_event, 24.
    const Case cases[] = {
        {"child of seq", bx("03 00 'seq' 01 00") + bogus, "unknown script command 'bogus' at offset 7"},
        {"root", bogus, "unknown script command 'bogus' at offset 0"},
        // A name that is no leaf ends the combat's leaf run; it is then read as its child.
        {"after a combat's leaves", qs::combat({}) + qs::rem_event() + bogus,
         "unknown script command 'bogus' at offset 24"},
        {"under branches", bx("03 00 'not' 03 00 'not'") + bogus, "unknown script command 'bogus' at offset 10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of<qs::UnknownCommand>([&] { qs::scan_scripts(c.buf, 0); }), c.message) << c.what;
        // UnknownCommand must also be catchable as ValueError, so callers that handle only the
        // general type still see it.
        EXPECT_THROW(qs::scan_scripts(c.buf, 0), ValueError) << c.what;
    }
}

TEST(ScriptScanner, RefusesTreesItCannotFollow) {
    // A tree cut anywhere is a read error, never a shorter tree.
    const Bytes whole = qs::seq({qs::bank_trigger("Q?", {{1, 2}}, 9, 5, Bytes("W")), qs::cmd("var", lp("x")),
                                 qs::cmd("has_hero", bx("00") + lp("Bo")), qs::text_action("hi")});
    // Covers cuts inside names, length words, strings, stack data and between children. It expects
    // FormatError throughout, which therefore has to include EndOfDataError.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        EXPECT_THROW(qs::scan_scripts(whole.substr(0, n), 0), FormatError) << n;
    }
    EXPECT_EQ(qs::scan_scripts(whole, 0).first, whole.size());

    EXPECT_THROW(qs::scan_scripts(bx("06 00 'combat' 00 00 00 00 01 00"), 0), FormatError);  // no FF
    EXPECT_THROW(qs::scan_scripts(qs::combat({}), 0), EndOfDataError);                        // no child
    // The leaf joins the combat's own run and does not count as its child, so the child is still
    // missing when the data ends.
    EXPECT_THROW(qs::scan_scripts(qs::combat({}) + qs::rem_event(), 0), EndOfDataError);
    EXPECT_THROW(qs::scan_scripts(bx("03 00 'seq' 02 00") + qs::rem_event(), 0), EndOfDataError);
    EXPECT_THROW(qs::scan_scripts(bx("02 00 'x' 98"), 0), FormatError);  // a byte cp1251 lacks
    // The node is 11 bytes long, so offset 12 already lies beyond the end.
    EXPECT_THROW(qs::scan_scripts(qs::rem_event(), 12), EndOfDataError);
}

// --- Hut records -----------------------------------------------------------------------------

namespace {

// A hut record written field by field from the layout.
struct Record {
    // The head is 43 bytes: 12 + 1 + 5 + 4 + 11 + 2 + 4 + 4. Its last two bytes, at offset 41, are
    // the length of an empty biome name.
    Bytes head = u32le(5) + u32le(6) + u32le(1) + bx("00") + lp("Hut") + bx("00 00 28 00") + lp("seers_hut") +
                 bx("03 00") + lp("st") + bx("04 00 00 00");
    Bytes version = bx("07 01");
    Bytes texts = lp("a") + lp("") + lp("bc") + lp("\xC0");
    Bytes trigger = qs::seq();
    Bytes requirement = qs::has_artifact(7);
    Bytes done = lp("ok");
    Bytes completion = qs::seq({qs::rem_artifact(7), qs::give_material(500), qs::rem_event()});
    Bytes empty = lp("no");
    Bytes tail = bx("DE AD 00 02");

    // The word stands before the trigger, the requirement and the completion. The done text
    // follows the requirement directly, without one.
    Bytes bytes(Bytes word = bx("02 00")) const {
        return head + version + texts + word + trigger + word + requirement + done + word + completion + empty + tail;
    }
};

}  // namespace

TEST(HutRecord, ParsesIntoItsFieldsAndBuildsBackByteForByte) {
    const Record r;
    const qs::HutFields p = qs::parse_hut(r.bytes());
    EXPECT_EQ(p.head, r.head);
    EXPECT_EQ(p.head.size(), 43u);
    EXPECT_EQ(p.version, 0x0107);
    // Texts stay raw bytes: C0 is kept as it is and not turned into UTF-8.
    EXPECT_EQ(p.texts, (std::vector<Bytes>{"a", "", "bc", "\xC0"}));
    EXPECT_EQ(p.trigger, r.trigger);
    EXPECT_EQ(p.requirement, r.requirement);
    EXPECT_EQ(p.done_text, "ok");
    EXPECT_EQ(p.completion, r.completion);
    EXPECT_EQ(p.empty_text, "no");
    EXPECT_EQ(p.tail, r.tail);
    EXPECT_EQ(qs::build_hut(p), r.bytes());

    // The tail has no length of its own, so a record that ends right after the empty text is
    // complete and gives an empty tail.
    Record bare = r;
    bare.tail.clear();
    EXPECT_EQ(qs::parse_hut(bare.bytes()).tail, "");
    EXPECT_EQ(qs::build_hut(qs::parse_hut(bare.bytes())), bare.bytes());
}

TEST(HutRecord, WritesTwoAsEveryScriptWord) {
    const Record r;
    // Other script words are accepted but not remembered, so such a record does not build back to
    // its own bytes: 09 00 comes out as 02 00.
    EXPECT_EQ(qs::build_hut(qs::parse_hut(r.bytes(bx("09 00")))), r.bytes());
    EXPECT_EQ(qs::parse_hut(r.bytes(bx("FF FF"))), qs::parse_hut(r.bytes()));
}

TEST(HutRecord, ChangedFieldsChangeOnlyTheirBytes) {
    const Record r;
    qs::HutFields p = qs::parse_hut(r.bytes());
    // The replacement is as long as what it replaces, so the later fields keep their offsets. A
    // head of another length would shift them.
    p.head.replace(0, 12, u32le(70) + u32le(71) + u32le(0));
    Bytes moved = r.bytes();
    moved.replace(0, 12, u32le(70) + u32le(71) + u32le(0));
    EXPECT_EQ(qs::build_hut(p), moved);

    p = qs::parse_hut(r.bytes());
    // These changes alter field lengths, so the build must write new length words and move the
    // fields behind them.
    p.texts[2] = "";
    p.done_text = qs::encode("Спасибо");
    p.requirement = qs::has_artifact(300);
    Record want = r;
    want.texts = lp("a") + lp("") + bx("00 00") + lp("\xC0");
    want.done = lp(bx("D1 EF E0 F1 E8 E1 EE"));
    want.requirement = qs::has_artifact(300);
    EXPECT_EQ(qs::build_hut(p), want.bytes());
    EXPECT_EQ(qs::parse_hut(want.bytes()), p);
}

TEST(HutRecord, RefusesARecordWhoseLayoutItCannotFollow) {
    const Record r;
    // A biome name would put every later field at a guessed offset.
    Record biome = r;
    // Swaps the empty biome name at the end of the head for a three-byte one, which puts its
    // length word at 43 - 2 = 41.
    biome.head = biome.head.substr(0, biome.head.size() - 2) + lp("abc");
    EXPECT_EQ(message_of<FormatError>([&] { qs::parse_hut(biome.bytes()); }),
              "hut record has a biome name of 3 bytes at offset 41; a hut record carries none");

    // Cut before the end of empty_text: a read error; cut inside the tail: a shorter tail.
    const Bytes whole = r.bytes();
    const std::size_t fields_end = whole.size() - r.tail.size();
    for (std::size_t n = 0; n < fields_end; ++n) {
        EXPECT_THROW(qs::parse_hut(whole.substr(0, n)), FormatError) << n;
    }
    EXPECT_EQ(qs::parse_hut(whole.substr(0, fields_end + 1)).tail, r.tail.substr(0, 1));

    Record unknown = r;
    unknown.requirement = qs::cmd("bogus");
    // The offset counts from the start of the record, not of the script: 43 + 2 + 12 + 2 + 7 + 2 =
    // 68, where the 2s are the version and two script words.
    const std::size_t at = r.head.size() + 2 + r.texts.size() + 2 + r.trigger.size() + 2;
    EXPECT_EQ(message_of<qs::UnknownCommand>([&] { qs::parse_hut(unknown.bytes()); }),
              "unknown script command 'bogus' at offset " + std::to_string(at));
}

TEST(HutRecord, BuildRefusesFieldsThatDoNotFit) {
    const qs::HutFields p = qs::parse_hut(Record().bytes());
    for (auto change : std::initializer_list<std::function<void(qs::HutFields&)>>{
             [](qs::HutFields& f) { f.version = 65536; },
             [](qs::HutFields& f) { f.version = -1; },
             [](qs::HutFields& f) { f.texts[0] = Bytes(65536, 'x'); },
             [](qs::HutFields& f) { f.done_text = Bytes(65536, 'x'); },
             [](qs::HutFields& f) { f.empty_text = Bytes(70000, 'x'); },
         }) {
        // A fresh copy for each change, so that exactly one field is out of range at a time and a
        // refusal can only come from that field.
        qs::HutFields f = p;
        change(f);
        EXPECT_THROW(qs::build_hut(f), ValueError);
    }
}
