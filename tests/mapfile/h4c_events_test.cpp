/*
 * Checks the events block in both directions: bytes to EventsBlock through read_events, and back
 * through serialize_events. The block is four lists in the order timed, triggered, continuous,
 * placed, each led by a 16-bit count; a record starts with a 32-bit preamble and a script. Scripts
 * are flat command lists whose end follows from the commands themselves, so the stream position
 * after a read is checked as well as the values.
 */
#include "mapfile/h4c_events.hpp"

#include <gtest/gtest.h>

#include "h4c_test_util.hpp"

namespace brimsolt::mapfile::h4c_events {
namespace {

using testutil::bytes;
using testutil::error_of;
using testutil::le32;

// A 16-bit name length, the name and a 16-bit child count of zero: 7 bytes, the shortest script
// used here.
const Bytes EMPTY_SEQ = bytes({0x03, 0x00, 's', 'e', 'q', 0x00, 0x00});

TEST(Events, EmptyBlockIsEightZeroBytes) {
    const Bytes zeros(8, '\0');
    Stream s(zeros);
    EXPECT_EQ(read_events(s), EventsBlock{});
    EXPECT_EQ(s.pos, 8u);
    EXPECT_EQ(serialize_events(EventsBlock{}), zeros);
}

TEST(Events, ExampleScriptReadsAsSixCommands) {
    // The outer seq counts two children: "if" with two sequences behind it, and "not" with one.
    // That makes 7 + 4 + 7 + 7 + 5 + 7 = 37 bytes, and the reader must stop there without touching
    // "tail".
    const Bytes script = bytes({0x03, 0x00, 's', 'e', 'q', 0x02, 0x00, 0x02, 0x00, 'i', 'f'}) +
                         EMPTY_SEQ + EMPTY_SEQ + bytes({0x03, 0x00, 'n', 'o', 't'}) + EMPTY_SEQ;
    ASSERT_EQ(script.size(), 37u);
    const Bytes data = script + "tail";
    Stream s(data);
    const auto cmds = read_scripts(s);
    EXPECT_EQ(s.pos, 37u);
    ASSERT_EQ(cmds.size(), 6u);
    const char* names[] = {"seq", "if", "seq", "seq", "not", "seq"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(cmds[i].name, names[i]);
        EXPECT_EQ(cmds[i].seq_count, i == 0 ? 2 : 0);
    }
    Bytes out;
    serialize_scripts(out, cmds);
    EXPECT_EQ(out, script);
}

TEST(Events, MinimalRecordSizesAndLayout) {
    ScriptCommand seq{"seq", 0, {}, {}};
    EventsBlock eb;
    TimedEvent t;
    t.scripts = {seq};
    PlacedEvent p;
    p.scripts = {seq};
    p.run_for_mask = 0x21;
    p.human_or_comp = 0x07;
    TriggeredEvent g;
    g.scripts = {seq};
    ContinuousEvent c;
    c.scripts = {seq};
    struct Case {
        EventsBlock block;
        std::size_t record_size;
    };
    EventsBlock timed_only, placed_only, triggered_only, continuous_only;
    timed_only.timed = {t};
    placed_only.placed = {p};
    triggered_only.triggered = {g};
    continuous_only.continuous = {c};
    // The sizes add up from preamble 4, script 7 and an empty name 2, which is the continuous
    // event's 13. Effects text (2) and seven resources (28) make the triggered event 43; two
    // one-byte fields make the placed event 45, and two 16-bit days on top of those make the timed
    // event 49.
    for (const Case& k : {Case{timed_only, 49}, Case{triggered_only, 43},
                          Case{continuous_only, 13}, Case{placed_only, 45}}) {
        const Bytes b = serialize_events(k.block);
        EXPECT_EQ(b.size(), 8 + k.record_size);
        Stream s(b);
        EXPECT_EQ(read_events(s), k.block);
        EXPECT_EQ(s.pos, b.size());
    }
    // The placed event's two one-byte fields come before its (empty) name, at the very end.
    const Bytes b = serialize_events(placed_only);
    EXPECT_EQ(b.substr(b.size() - 4), bytes({0x21, 0x07, 0x00, 0x00}));
    // The three empty lists before it take 6 bytes, then come the count 1 and the placed preamble
    // 0x00020001.
    EXPECT_EQ(b.substr(6, 6), bytes({0x01, 0x00, 0x01, 0x00, 0x02, 0x00}));
    // The timed event's first day follows its name.
    const Bytes tb = serialize_events(timed_only);
    EXPECT_EQ(tb.substr(2 + 49 - 8, 6), bytes({0x00, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST(Events, RichBlockRoundTripsByteForByte) {
    EventsBlock eb;
    TimedEvent t;
    t.scripts = {{"seq", 1, {}, {}}, {"ask", 0, {}, {}}, {"seq", 0, {}, {}}, {"combat", 0, {}, {}},
                 {"and", 0, {}, {}}, {"seq", 0, {}, {}}, {"or", 0, {}, {}}, {"seq", 0, {}, {}},
                 {"seq", 0, {}, {}}, {"seq", 0, {}, {}}};
    t.name = "Весна";
    t.effects_text = "Gold!";
    // The last value is the largest that fits the four bytes of a resource.
    t.resources = {1, 2, 3, 4, 5, 6, 4294967295LL};
    t.first_day = 3;
    t.next_day = 7;
    t.run_for_mask = 0xFF;
    t.human_or_comp = 2;
    eb.timed = {t, t};
    TriggeredEvent g;
    g.scripts = {{"seq", 0, {}, {}}};
    g.name = "trig";
    eb.triggered = {g};
    PlacedEvent p;
    p.scripts = {{"not", 0, {}, {}}, {"seq", 0, {}, {}}};
    p.name = "box";
    eb.placed = {p};
    const Bytes b = serialize_events(eb);
    Stream s(b);
    EXPECT_EQ(read_events(s), eb);
    Stream again(b);
    EXPECT_EQ(serialize_events(read_events(again)), b);
}

TEST(Events, ReadFailuresCarryTheirMessages) {
    const Bytes tail_timed = EMPTY_SEQ + bytes({0, 0}) + Bytes(28, '\0') + bytes({0, 0, 1, 0, 0, 0, 0, 0});
    struct Case {
        Bytes data;
        const char* message;
    };
    // Zero counts in front lead the reader to the list under test. In the last case 2 + 4 + 7 + 2
    // = 15 bytes come before the resources; ten zero bytes give two whole values, and the third,
    // at 23, finds two bytes left.
    const Case cases[] = {
        {bytes({1, 0}) + le32(0x00020001) + tail_timed, "timed event: bad preamble 0x00020001"},
        {bytes({0, 0, 1, 0}) + le32(0x12345678), "triggered event: bad preamble 0x12345678"},
        {bytes({0, 0, 0, 0, 1, 0}) + le32(0), "continuous event: bad preamble 0x00000000"},
        {bytes({0, 0, 0, 0, 0, 0, 1, 0}) + le32(0x00020000), "placed event: bad preamble 0x00020000"},
        {bytes({1, 0}) + le32(0x00020000) + bytes({3, 0, 'a', 'b', 'c'}), "unknown script command: 'abc'"},
        {bytes({1, 0}) + le32(0x00020000) + bytes({3, 0, 'S', 'e', 'q'}), "unknown script command: 'Seq'"},
        {bytes({1, 0}) + le32(0x00020000) + EMPTY_SEQ + bytes({0, 0}) + Bytes(10, '\0'),
         "want 4 bytes at pos 23, only 2 left"},
    };
    for (const auto& c : cases) {
        Stream s(c.data);
        EXPECT_EQ(error_of([&] { read_events(s); }), c.message);
    }
    // An "ask" followed by its text, as the game stores it, is not readable here.
    const Bytes ask = bytes({3, 0, 'a', 's', 'k', 2, 0, 'h', 'i'});
    // The reader expects a command right after "ask", so it takes the text "hi" for a command
    // name.
    Stream s(ask);
    EXPECT_THROW(read_scripts(s), h4c_stream::UnsupportedError);
}

TEST(Events, UndefinedByteInTextComesBackAsQuestionMark) {
    const Bytes rec = le32(0x00020000) + EMPTY_SEQ + bytes({1, 0, 0x98});
    const Bytes block = bytes({0, 0, 0, 0, 1, 0}) + rec + bytes({0, 0});
    Stream s(block);
    const EventsBlock eb = read_events(s);
    EXPECT_EQ(eb.continuous.at(0).name, "\uFFFD");
    Bytes expected = block;
    // The name byte sits behind 6 bytes of counts, the preamble, the script and the name length.
    // One byte replaces one byte, so the length field still holds.
    expected[6 + 4 + 7 + 2] = '?';
    EXPECT_EQ(serialize_events(eb), expected);
}

TEST(Events, RawPayloadFollowsCommandsButNotSeq) {
    Bytes out;
    // The "if" lacks its sequences, yet it is written: serialize_scripts does not check that a
    // list forms a complete script.
    serialize_scripts(out, {{"if", 0, "XY", {}}, {"seq", 1, "ZZ", {}}});
    EXPECT_EQ(out, bytes({2, 0, 'i', 'f', 'X', 'Y', 3, 0, 's', 'e', 'q', 1, 0}));
}

TEST(Events, WriterRefusesWhatWouldNotReadBack) {
    ScriptCommand seq{"seq", 0, {}, {}};
    struct Case {
        EventsBlock block;
        const char* message;
    };
    std::vector<Case> cases;
    {
        EventsBlock eb;
        eb.timed.emplace_back();  // default record: empty script
        eb.timed[0].name = "t";
        cases.push_back({eb, "timed event 't' has an empty script"});
    }
    {
        EventsBlock eb;
        eb.placed.emplace_back();
        eb.placed[0].scripts = {seq};
        eb.placed[0].resources = {1, 2, 3};
        cases.push_back({eb, "resources must hold 7 values, not 3"});
    }
    {
        EventsBlock eb;
        eb.timed.emplace_back();
        eb.timed[0].scripts = {seq};
        eb.timed[0].first_day = 70000;
        cases.push_back({eb, "value out of range for u16: 70000"});
    }
    {
        EventsBlock eb;
        eb.continuous.emplace_back();
        eb.continuous[0].scripts = {{"seq", 65536, {}, {}}};
        cases.push_back({eb, "value out of range for u16: 65536"});
    }
    {
        EventsBlock eb;
        // These default records have empty scripts too, so the message shows that the count is
        // checked before the records are written.
        eb.triggered.resize(65536);
        cases.push_back({eb, "too many triggered events: 65536 (at most 65535)"});
    }
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { serialize_events(c.block); }), c.message);
}

}  // namespace
}  // namespace brimsolt::mapfile::h4c_events
