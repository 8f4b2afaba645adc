/*
 * Runs the round-trip check and save_h4c on map files written to a temporary folder. A file is
 * read, its payload parsed and written again, and the result is compared with the source payload,
 * either through round_trip or through the command-line tool's status and output. Payloads are
 * compared after decompression, since the gzip member also carries the time of writing. The exit
 * status is 0 for a match, 1 for a difference or a failure, and 2 for wrong arguments.
 */
#include "mapfile/h4c_writer.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "h4c_test_util.hpp"
#include "mapfile/h4c_gzip.hpp"

namespace brimsolt::mapfile::h4c_writer {
namespace {

using namespace testutil;

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Calls the tool's main inside the test process with string streams for its output, so that its
// status and both texts can be compared exactly.
ToolRun check(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = main("h4c_roundtrip", args, out, err);
    return {status, out.str(), err.str()};
}

TEST(RoundTripTool, MatchingMapPrintsOkUnlessQuiet) {
    TempDir dir;
    const auto doc = make_doc(76, 1, {based_record(1, 1, 0, "A", "decor")});
    const std::string path = (dir / "ok.h4c").string();
    doc.save(path);
    const RoundTrip rt = round_trip(path);
    EXPECT_EQ(rt.mismatch, -1);
    EXPECT_EQ(rt.source, doc.build_payload());
    EXPECT_EQ(rt.reemitted, rt.source);
    const ToolRun loud = check({path});
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.out, "OK    " + path + "  (" + std::to_string(rt.source.size()) + " bytes match)\n");
    const ToolRun quiet = check({"--quiet", path});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

TEST(RoundTripTool, DifferenceIsReportedInFull) {
    TempDir dir;
    Bytes payload = h4c_scenario::serialize_scenario_map([] {
        h4c_scenario::ScenarioMap sm;
        sm.scenario_version = 27;
        sm.map_size = 76;
        sm.num_levels = 1;
        return sm;
    }());
    payload[15] = 1;  // the word that is always written as 0
    payload += Bytes(8, '\0') + "0123456789";
    const std::string path = (dir / "diff.h4c").string();
    write_file(path, map_file(payload));
    // The payload has 25 + 8 + 10 = 43 bytes. The window reaches from 16 bytes before the
    // mismatch, but not below 0, up to 16 behind it with the end left out: byte 15 gives [0:31].
    const std::string expected =
        "DIFF  " + path + "  mismatch at byte 15  (orig=43, new=43)\n"
        "  orig[0:31] = 1b 00 4c 00 01 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00\n"
        "  new [0:31] = 1b 00 4c 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00\n";
    // The quiet flag silences matches; a difference is printed in full either way.
    for (const auto& args : {std::vector<std::string>{path}, std::vector<std::string>{"--quiet", path}}) {
        const ToolRun r = check(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, expected);
    }
    // Near the end of the payload the window is cut at the source's length: a continuous
    // event named by the byte without a character is the payload's last event.
    payload = payload.substr(0, 15) + '\0' + payload.substr(16, 9) + bytes({0, 0, 0, 0, 1, 0}) +
              le32(0x00020000) + lp("seq") + bytes({0, 0, 1, 0, 0x98, 0, 0});
    write_file(path, map_file(payload));
    const ToolRun r = check({path});
    EXPECT_EQ(r.status, 1);
    // The source has 25 + 6 + 4 + 5 + 7 = 47 bytes with the 98 at index 44. The window starts at
    // 44 - 16 = 28, and its end, 44 + 16 = 60, is cut to 47. The 98 is read as U+FFFD and written
    // as 3F.
    EXPECT_EQ(r.out, "DIFF  " + path + "  mismatch at byte 44  (orig=47, new=47)\n"
                     "  orig[28:47] = 00 01 00 00 00 02 00 03 00 73 65 71 00 00 01 00 98 00 00\n"
                     "  new [28:47] = 00 01 00 00 00 02 00 03 00 73 65 71 00 00 01 00 3f 00 00\n");
}

TEST(RoundTripTool, UnreadableEventsTravelInsideTheTrailingBytes) {
    TempDir dir;
    const Bytes meta = h4c_scenario::serialize_scenario_map(small_scenario(76, 1));
    // What follows the scenario cannot be read as events, so it has to be carried along byte for
    // byte for the round trip to match.
    const Bytes payload = meta + bytes({1, 0}) + le32(0x00020001) + "junk";
    write_file(dir / "ev.h4c", map_file(payload));
    EXPECT_EQ(round_trip(dir / "ev.h4c").mismatch, -1);
    save_h4c(dir / "ev.h4c", dir / "ev2.h4c");
    // The first 15 bytes are the uncompressed file header; the gzip member starts behind them.
    EXPECT_EQ(h4c_gzip::gunzip(h4c_gzip::read_file_bytes(dir / "ev2.h4c").substr(15)), payload);
}

TEST(SaveH4c, RewritesTheScenarioAndKeepsTheRest) {
    TempDir dir;
    const auto doc = make_doc(76, 1, {based_record(1, 1, 0, "A", "decor")});
    doc.save(dir / "in.h4c");
    save_h4c(dir / "in.h4c", dir / "same.h4c");
    const Bytes same = h4c_gzip::read_file_bytes(dir / "same.h4c");
    EXPECT_EQ(same.substr(0, 15), doc.file_header.value());
    EXPECT_EQ(h4c_gzip::gunzip(std::string_view(same).substr(15)), round_trip(dir / "in.h4c").reemitted);
    // Bytes 19 to 22 are the gzip time field: 15 bytes of file header and an offset of 4 inside
    // the member.
    EXPECT_NE(same.substr(19, 4), Bytes(4, '\0'));  // the current time

    // The callback changes the parsed file before it is written. The header version lands behind
    // the ten-byte magic, at bytes 10 to 13.
    save_h4c(dir / "in.h4c", dir / "renamed.h4c", [](H4cFile& f) {
        f.scenario->name = "Новая";
        f.header.version = 6;
        f.events_parsed = false;  // the events are still written: they were read
    });
    const h4c_map::H4CMap back(dir / "renamed.h4c");
    EXPECT_EQ(back.scenario->name, "Новая");
    EXPECT_EQ(back.file_header->substr(10, 4), le32(6));
    EXPECT_EQ(back.events, doc.events);
    EXPECT_EQ(back.objects, doc.objects);
}

TEST(SaveH4c, CampaignsAndFailuresWriteNothing) {
    TempDir dir;
    // The x is no gzip member, so the campaign messages show that the flag is checked before the
    // payload is unpacked.
    write_file(dir / "c.h4c", h4c_scenario::serialize_file_header({"H4CAMPAIGN", 1, true}) + "x");
    EXPECT_EQ(error_of([&] { save_h4c(dir / "c.h4c", dir / "out.h4c"); }), "campaign save not implemented");
    EXPECT_EQ(error_of([&] { round_trip(dir / "c.h4c"); }), "campaign round-trip not implemented");
    write_file(dir / "bad.h4c", map_file(bytes({19, 0})));
    EXPECT_EQ(error_of([&] { save_h4c(dir / "bad.h4c", dir / "out.h4c"); }), "scenario_version out of range: 19");
    // Both failed saves named the same target, so this one check covers the campaign and the bad
    // version.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.h4c"));
    const ToolRun r = check({(dir / "c.h4c").string()});
    // A failure shares status 1 with a difference; the two are told apart by the stream, as
    // failures go to the error output.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: campaign round-trip not implemented\n");
    const ToolRun usage = check({});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: h4c_roundtrip [-h] [--quiet] path\n"
                         "h4c_roundtrip: error: the following arguments are required: path\n");
}

}  // namespace
}  // namespace brimsolt::mapfile::h4c_writer
