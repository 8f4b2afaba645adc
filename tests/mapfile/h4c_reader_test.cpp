/*
 * Runs the h4c_dump tool in process and compares its report, error text and exit status with
 * expected strings. Each test writes .h4c files into a temporary directory, either by saving a map
 * document or by joining serialized pieces, then passes their paths to the tool through one helper
 * that captures both streams. The tests cover an ordinary map, unusual field values with long
 * descriptions, and input that is rejected or only partly parsed. Most comparisons take in the
 * whole output, so a change of spacing or wording in the report needs the same change here.
 */
#include "mapfile/h4c_reader.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "h4c_test_util.hpp"

namespace brimsolt::mapfile::h4c_reader {
namespace {

using namespace testutil;
using h4c_events::EventsBlock;

// Keeps the two streams apart so a test can tell a report from an error. The field order matters,
// because dump() fills the struct by position.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// The program name is a separate argument of main, so args holds only what a user would type after
// it.
ToolRun dump(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = main("h4c_dump", args, out, err);
    return {status, out.str(), err.str()};
}

// The fixture map: two players, two teams, a victory text, a prologue and one event of each
// kind, saved as the map document saves it.
h4c_map::H4CMap fixture_doc() {
    // Only the events are changed below; the scenario texts, players and teams come from make_doc.
    // It must also supply one timed event, since timed[0] is edited in place.
    h4c_map::H4CMap doc = make_doc(76, 1, {based_record(1, 1, 0, "A", "decor")});
    h4c_events::TriggeredEvent g;
    g.scripts = {{"seq", 0, {}, {}}};
    // A triggered event adds to the count in the report but gets no detail line of its own, unlike
    // the other three kinds.
    doc.events->triggered = {g};
    h4c_events::ContinuousEvent c;
    c.scripts = {{"not", 0, {}, {}}, {"seq", 0, {}, {}}};
    c.name = "Always";
    doc.events->continuous = {c};
    h4c_events::PlacedEvent p;
    p.scripts = {{"seq", 0, {}, {}}};
    p.name = "Box";
    p.run_for_mask = 0x3;
    doc.events->placed = {p};
    // Six letters that take twelve bytes in UTF-8. The report must say effects_len=6, so printing
    // the UTF-8 byte count would fail the test.
    doc.events->timed[0].effects_text = "Золото";
    doc.events->timed[0].first_day = 3;
    doc.events->timed[0].next_day = 7;
    // Printed as two hex digits, so 0xA must appear as 0x0a.
    doc.events->timed[0].run_for_mask = 0xA;
    doc.events->timed[0].human_or_comp = 1;
    return doc;
}

TEST(MapDump, GoldenOutputOfTheFixture) {
    TempDir dir;
    const auto doc = fixture_doc();
    doc.save(dir / "fixture.h4c");
    // What the parser leaves unread is the payload minus the scenario and events blocks. Working
    // it out from the serializers keeps the expected count right if the fixture changes size.
    const std::size_t rest = doc.build_payload().size() -
                             h4c_scenario::serialize_scenario_map(*doc.scenario).size() -
                             h4c_events::serialize_events(*doc.events).size();
    const ToolRun r = dump({(dir / "fixture.h4c").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Text is shown quoted and escaped. The description prints two backslashes before the n, so
    // the stored text holds a backslash and a letter n, not a line break. An alignment mask of no
    // bits prints as (any), and sub_version has no line for version 27.
    EXPECT_EQ(r.out,
              "File header:\n"
              "  magic   = 'H4CAMPAIGN'\n"
              "  version = 5\n"
              "  kind    = SCENARIO\n"
              "\n"
              "Scenario map:\n"
              "  scenario_version = 27\n"
              "  map_size         = 76  (S)\n"
              "  num_levels       = 1  (surface only)\n"
              "  unknown_4B       = 0x01020304  (16909060)\n"
              "  difficulty       = 2\n"
              "  name             = 'Карта'\n"
              "  description      = 'Two players\\\\nand a river'\n"
              "  intended_for_mp  = 0\n"
              "  standard_victory = 1\n"
              "  players (2):\n"
              "    [0] color=Red human=True custom_alignments=False alignments=Life,Death  unknown=3\n"
              "    [1] color=Blue human=False custom_alignments=True alignments=(any)  unknown=0\n"
              "  teams (2):\n"
              "    [0] members=Red  mask=0x01\n"
              "    [1] members=Blue  mask=0x02\n"
              "  victory_condition= 'Win'\n"
              "  prologue: text='Once'  pic='pic.bmp'  audio=''\n"
              "\n"
              "  events_parsed = True\n"
              "  events: timed=1 triggered=1 continuous=1 placed=1\n"
              "    timed: name='Day one' day=3/7 run_for=0x0a hc=1 scripts=1 effects_len=6\n"
              "    continuous: name='Always' scripts=2\n"
              "    placed: name='Box' scripts=1 run_for=0x03\n"
              "  remaining unparsed bytes after parse: " +
                  std::to_string(rest) + "\n");
}

TEST(MapDump, OddValuesAndLongDescriptions) {
    TempDir dir;
    h4c_scenario::ScenarioMap sm;
    sm.scenario_version = 29;
    // Version 29 adds the sub_version line that the version 27 fixture lacks.
    sm.sub_version = 4;
    sm.map_size = 100;
    sm.num_levels = 2;
    // Colour 7 has no name in the report and falls back to the bare number, while 0x3F sets six
    // bits and lists all six alignments.
    sm.players = {{7, false, false, 0, 0x3F}};
    // An empty mask prints (none). 0xC3 has bits 0, 1, 6 and 7 set, but only Red and Blue are
    // named; the hex value still shows the full mask.
    sm.teams = {{0}, {0xC3}};
    sm.description = std::string(150, 'd');
    // The single quotes inside the text make the report switch to double quotes around it instead
    // of escaping them.
    sm.loss_condition = h4c_scenario::TextBlock{"Lose 'all'"};
    sm.epilogue = {true, "", "", "x"};
    sm.carryover_description = "tab\there";
    sm.intended_for_multiplayer = 1;
    // The eight zero bytes parse as an events block with no events, so only the four bytes of
    // "rest" are left over, which is the count that ends the tail.
    write_file(dir / "odd.h4c", map_file(h4c_scenario::serialize_scenario_map(sm) + Bytes(8, '\0') + "rest"));
    const std::string head =
        "File header:\n  magic   = 'H4CAMPAIGN'\n  version = 5\n  kind    = SCENARIO\n\n"
        "Scenario map:\n  scenario_version = 29\n  sub_version      = 4\n"
        "  map_size         = 100  (?(100))\n  num_levels       = 2  (surface+underground)\n"
        "  unknown_4B       = 0x00000000  (0)\n  difficulty       = 0\n  name             = ''\n";
    const std::string tail =
        "  intended_for_mp  = 1\n  standard_victory = 1\n  players (1):\n"
        "    [0] color=7 human=False custom_alignments=False "
        "alignments=Life,Order,Death,Chaos,Nature,Might  unknown=0\n"
        "  teams (2):\n    [0] members=(none)  mask=0x00\n    [1] members=Red,Blue  mask=0xc3\n"
        "  loss_condition   = \"Lose 'all'\"\n"
        "  epilogue: text=''  pic=''  audio='x'\n"
        "  carryover_descr  = 'tab\\there'\n\n"
        "  events_parsed = True\n  events: timed=0 triggered=0 continuous=0 placed=0\n"
        "  remaining unparsed bytes after parse: 4\n";
    // Without --verbose a long description is cut to 97 characters plus three dots, 100 in all.
    // The two runs differ in this line alone, so head and tail serve both.
    const ToolRun shortened = dump({(dir / "odd.h4c").string()});
    EXPECT_EQ(shortened.out, head + "  description      = '" + std::string(97, 'd') + "...'\n" + tail);
    const ToolRun whole = dump({"--verbose", (dir / "odd.h4c").string()});
    EXPECT_EQ(whole.out, head + "  description      = '" + std::string(150, 'd') + "'\n" + tail);
    // Exactly 100 characters is the longest description still printed whole, which pins the limit
    // against an off-by-one change.
    sm.description = std::string(100, 'e');
    write_file(dir / "hundred.h4c", map_file(h4c_scenario::serialize_scenario_map(sm) + Bytes(8, '\0')));
    EXPECT_NE(dump({(dir / "hundred.h4c").string()}).out.find("'" + std::string(100, 'e') + "'"),
              std::string::npos);
}

TEST(MapDump, UnreadableEventsCampaignsAndFailures) {
    TempDir dir;
    const Bytes meta = h4c_scenario::serialize_scenario_map(small_scenario(76, 1));
    // An events block that starts plausibly but can't be read to its end.
    const Bytes action = testutil::bytes({1, 0}) + le32(0x00020000) + lp("give") + "...";
    write_file(dir / "action.h4c", map_file(meta + action));
    const H4cFile h = read_h4c(dir / "action.h4c");
    EXPECT_FALSE(h.events_parsed);
    // After a failed events parse the position goes back to the end of the scenario data, so the
    // entire block counts as trailing and no half-read events stay in the result.
    EXPECT_EQ(h.parse_pos, static_cast<std::int64_t>(meta.size()));
    EXPECT_EQ(h.trailing_bytes, static_cast<std::int64_t>(action.size()));
    EXPECT_EQ(h.scenario->events, EventsBlock{});
    const ToolRun r = dump({(dir / "action.h4c").string()});
    EXPECT_NE(r.out.find("\n  events_parsed = False\n  remaining unparsed bytes after parse: " +
                         std::to_string(action.size()) + "\n"),
              std::string::npos);

    // A campaign is recognised from the header alone. The body is not valid gzip, yet reading
    // succeeds and reports its 8 bytes as trailing, so nothing tries to decompress it.
    write_file(dir / "campaign.h4c", h4c_scenario::serialize_file_header({"H4CAMPAIGN", 9, true}) + "not gzip");
    EXPECT_EQ(read_h4c(dir / "campaign.h4c").trailing_bytes, 8);
    EXPECT_EQ(dump({(dir / "campaign.h4c").string()}).out,
              "File header:\n  magic   = 'H4CAMPAIGN'\n  version = 9\n  kind    = CAMPAIGN\n"
              "  (campaign parsing not yet implemented)\n");

    // The error quotes just the ten bytes of the magic field, not the digits after it.
    write_file(dir / "magic.h4c", "H4CAMPAIGX12345");
    const std::string missing = (dir / "missing.h4c").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::string usage = "usage: h4c_dump [-h] [--verbose] path\n";
    // Status 1 means the file could not be read, 2 means bad arguments, with the usage line before
    // the error. Help returns 0, needs no path and goes to the normal output stream.
    const Case cases[] = {
        {{missing}, 1, "", "ERROR: No such file or directory: " + missing + "\n"},
        {{(dir / "magic.h4c").string()}, 1, "", "ERROR: bad magic: 'H4CAMPAIGX'\n"},
        {{}, 2, "", usage + "h4c_dump: error: the following arguments are required: path\n"},
        {{"--loud", "x"}, 2, "", usage + "h4c_dump: error: unrecognized arguments: --loud\n"},
        {{"-h"}, 0,
         usage + "\nH4C map reader\n\npositional arguments:\n  path        path to .h4c file\n\n"
                 "options:\n  -h, --help  show this help message and exit\n  --verbose\n",
         ""},
    };
    for (const auto& c : cases) {
        const ToolRun run = dump(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
}  // namespace brimsolt::mapfile::h4c_reader
