// The two object-list tools: the sample-map object dump and the batch map scan, on maps of
// our own (crafted payloads, and maps the program builds from its scaffold and record pack).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/random.hpp"
#include "data/scratch_dir.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/object_scanner.hpp"
#include "mapfile/record_builder.hpp"
#include "mapfile/scaffold.hpp"
#include "mapfile/scan_all_maps.hpp"
#include "mapfile/template_lib.hpp"

namespace os = brimsolt::mapfile::object_scanner;
namespace sa = brimsolt::mapfile::scan_all_maps;
namespace tl = brimsolt::mapfile::template_lib;
using brimsolt::mapfile::testutil::plain_record;

namespace {

// Writes the lowest byte first, independent of the machine's byte order: 15 becomes 0F 00 00 00.
std::string u32le(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Moves a finished record to another place and leaves the rest of its bytes alone, so its size
// stays the same.
std::string at(std::string record, std::uint32_t row, std::uint32_t col) { return tl::patch_xy(record, row, col); }

// An army record: header with flag 1, a name, then opaque bytes.
std::string army(std::uint32_t row, std::uint32_t col, std::size_t extra) {
    // The explicit length 6 is needed because the literal contains a zero byte, where a plain C
    // string would end. The literal is split before Army because A is a hex digit and would
    // otherwise be read into the escape. A record takes 12 + 1 + 6 + extra bytes, so extra 5 gives
    // 24.
    return u32le(row) + u32le(col) + u32le(0) + std::string(1, '\x01') + std::string("\x04\x00" "Army", 6) +
           std::string(extra, '\xEE');
}

// A map file is 15 leading bytes and then the gzip stream of the payload. The offsets in these
// tests count within the unpacked payload, not within the file.
std::string map_file(const std::string& payload) { return std::string(15, 'H') + brimsolt::mapfile::h4c_gzip::gzip(payload); }

}  // namespace

TEST(ObjectDump, ReportIsGolden) {
    brimsolt::testing::ScratchDir dir;
    using brimsolt::mapfile::testutil::le16;
    const std::string tree = at(plain_record("Tree", "decorative", "tree", "pine"), 1, 2);
    const std::string mine = at(plain_record("Mine", "mine", "gold", "", 1, std::string(20, '\0')), 3, 4);
    const std::string mine2 = at(plain_record("Mine", "mine", "gold", "", 1, std::string(10, '\0')), 5, 6);
    const std::string quoted = at(plain_record("Q", "it's", "", "", 2, std::string(30, '\0')), 7, 8);
    // A header whose base does not read: its type name is longer than 256 bytes.
    const std::string broken = u32le(9) + u32le(9) + u32le(0) + std::string(1, '\0') + le16(3) + "Bad" + le16(0) + le16(1) +
                               le16(300) + std::string(8, '\0');
    const std::string rock = at(plain_record("Rock", "decorative", "rock", ""), 10, 11);
    const std::string first_army = army(2, 2, 5);
    // The record that does not read is followed by a good rock, so the scan has to find its way
    // back to the next header. If it did not, the counts of everything behind it would be wrong.
    std::vector<std::string> parts = {tree, mine, first_army, mine2, quoted, broken, rock};
    // Together with the first army and the longer one below this makes eight, more than the five
    // the report shows, so the cut-off is tested too.
    for (int i = 0; i < 6; ++i) parts.push_back(army(20 + i, 1, 3));
    parts.push_back(army(30, 30, 10));
    parts.push_back(rock);
    std::string records;
    std::vector<std::size_t> starts;
    for (const auto& part : parts) {
        // Records begin at 464, behind 460 opaque bytes and the four-byte count.
        starts.push_back(464 + records.size());
        records += part;
    }
    const std::string payload = std::string(460, '\0') + u32le(15) + records;
    const auto path = dir.write("sample.h4c", map_file(payload));

    std::ostringstream out;
    os::main(path, out);
    auto hex_at = [&](std::size_t p) {
        static const char* d = "0123456789abcdef";
        std::string h;
        // A dump takes up to 48 bytes and stops only at the end of the payload. Armies of 22 or 24
        // bytes are shorter than that, so the dump runs on into the following record.
        for (std::size_t i = p; i < std::min(payload.size(), p + 48); ++i) {
            if (!h.empty()) h += ' ';
            h += d[static_cast<unsigned char>(payload[i]) >> 4];
            h += d[static_cast<unsigned char>(payload[i]) & 15];
        }
        return h;
    };
    std::string peek;
    // The first five armies by list index. Indexes 7 to 10 come from the loop above, so index 9
    // has row 20 + 2 = 22.
    for (std::size_t idx : {2u, 7u, 8u, 9u, 10u}) {
        const std::size_t row = idx == 2 ? 2 : 20 + (idx - 7), col = idx == 2 ? 2 : 1;
        peek += "  obj[" + std::to_string(idx) + "] @ " + std::to_string(starts[idx]) + ": row=" + std::to_string(row) +
                " col=" + std::to_string(col) + " lvl=0 size=" + std::to_string(parts[idx].size()) + "\n    hex: " +
                hex_at(starts[idx]) + "\n";
    }
    // Right-aligns in five columns and therefore expects a number of at most five digits.
    auto n5 = [](std::size_t v) {
        std::string s = std::to_string(v);
        return std::string(5 - s.size(), ' ') + s;
    };
    // The classes add up to the count: 3 + 8 + 3 + 1 = 15. The unreadable record appears as ? in
    // the histogram but has no line among the body sizes. For the two mines the median is the
    // larger size, so an even count takes the upper of the two middle values. A type name with an
    // apostrophe is put in double quotes.
    const std::string expected =
        "num_objects = 15\n"
        "\n"
        "Scanned 15 objects. ends at byte " + std::to_string(payload.size()) + "\n"
        "  decoratives (int_ver=0): 3\n"
        "  army (flag=1):           8\n"
        "  unknown body (int_ver>0):3\n"
        "  parse errors:            1\n"
        "\n"
        "Type histogram (flag=0):\n"
        "  'decorative'                 3\n"
        "  'mine'                       2\n"
        "  \"it's\"                       1\n"
        "  '?'                          1\n"
        "\n"
        "Non-decorative object body sizes (start..end):\n"
        "  'mine'                    count=   2  min=" + n5(mine2.size()) + " med=" + n5(mine.size()) + " max=" +
        n5(mine.size()) + "\n"
        "  \"it's\"                    count=   1  min=" + n5(quoted.size()) + " med=" + n5(quoted.size()) + " max=" +
        n5(quoted.size()) + "\n"
        "\n"
        "First 5 army objects:\n" + peek +
        "\n"
        "Total object section size (estimate): " + std::to_string(payload.size() - 464) + " bytes\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(ObjectDump, EmptyListAndFailures) {
    brimsolt::testing::ScratchDir dir;
    std::ostringstream out;
    os::main(dir.write("empty.h4c", map_file(std::string(460, '\0') + u32le(0))), out);
    // With no objects the report ends after the army heading, without the line for the section
    // size.
    EXPECT_EQ(out.str(),
              "num_objects = 0\n\nScanned 0 objects. ends at byte 464\n"
              "  decoratives (int_ver=0): 0\n  army (flag=1):           0\n  unknown body (int_ver>0):0\n"
              "  parse errors:            0\n\nType histogram (flag=0):\n\n"
              "Non-decorative object body sizes (start..end):\n\nFirst 0 army objects:\n");
    std::ostringstream nothing;
    // One byte short: the count occupies bytes 460 to 463, so the payload needs at least 464
    // bytes.
    EXPECT_THROW(os::main(dir.write("short.h4c", map_file(std::string(463, '\0'))), nothing), brimsolt::core::FormatError);
    EXPECT_THROW(os::main(dir.write("plain.h4c", std::string(40, 'x')), nothing), brimsolt::core::FormatError);
    EXPECT_THROW(os::main(dir.path() / "missing.h4c", nothing), brimsolt::core::FileNotFoundError);
    // The three failures happen before the first output, so a caller never sees the beginning of a
    // report for a file that cannot be read.
    EXPECT_EQ(nothing.str(), "");
}

TEST(BatchScan, MapsTheProgramWrites) {
    brimsolt::testing::ScratchDir dir;
    static const tl::TemplateLib lib;  // the program's record pack
    // The fixed seed makes the picks from the record pack repeatable.
    brimsolt::core::Random rng(2);
    auto doc = brimsolt::mapfile::scaffold::build(76);
    doc.objects.push_back(tl::patch_xy(lib.get("decorative", rng, {.subtype = "rock"})->blob, 10, 12));
    // Several records share one position on purpose of scanning only: the list order is what
    // counts here. The hero is inserted at index 3 below, right behind the rock, the mine and the
    // town.
    for (const char* type : {"mine", "town", "treasure"}) doc.objects.push_back(tl::patch_xy(lib.get(type, rng)->blob, 10, 12));
    // The town's hero right behind it, a quest hut, and the guards last.
    doc.objects.insert(doc.objects.begin() + 3, tl::patch_xy(*tl::make_starting_hero(0, "life", rng), 10, 13));
    doc.objects.push_back(brimsolt::mapfile::testutil::seer_hut(20, 20, 0, "Empty."));
    for (std::uint32_t r : {30u, 31u}) doc.objects.push_back(brimsolt::mapfile::testutil::compact_guard(r, 5, {{17, 50}}));
    doc.save(dir.path() / "made.h4c");
    auto empty = brimsolt::mapfile::scaffold::build(76);
    empty.objects.push_back(tl::patch_xy(lib.by_type.at("decorative").front()->blob, 1, 1));
    empty.save(dir.path() / "b_one_object_and_a_rather_long_file_name_indeed.h4c");
    dir.write("broken.h4c", "not a map at all, just text");
    // Forty bytes are enough to unpack but too few to hold an object count, so this map fails at a
    // later step than the one that is no map at all.
    dir.write("nocount.h4c", map_file(std::string(40, '\0')));
    // Neither this file nor the text file is counted among the four maps, so the match on the
    // extension is case-sensitive.
    dir.write("CAPS.H4C", "ignored");
    dir.write("notes.txt", "ignored");

    const auto made = sa::scan_one(dir.path() / "made.h4c");
    // Stops the test if the scan failed, since the counters below would then say nothing. The
    // error text is read only in that case.
    ASSERT_FALSE(made.err) << *made.err;
    EXPECT_EQ(made.n_obj, 8u);
    EXPECT_EQ(made.n_parsed, 8u);
    EXPECT_EQ(made.decor, 1u);
    // One decorative, four unknown and three army records make up the eight parsed ones, so no
    // record is counted twice or lost.
    EXPECT_EQ(made.unknown, 4u);
    EXPECT_EQ(made.army, 3u);
    EXPECT_EQ(made.errs, 0u);
    EXPECT_EQ(made.max_coord, 80u);

    std::ostringstream out;
    sa::main(dir.path(), out);
    auto row = [](const std::string& name, const sa::ScanResult& r) {
        auto rj = [](std::size_t v, std::size_t w) {
            std::string s = std::to_string(v);
            return std::string(w - s.size(), ' ') + s;
        };
        // Names fill 40 columns, so the caller has to pass one that is already cut to that length.
        // The long file name above is expected with its first 40 characters and no padding.
        return name + std::string(40 - name.size(), ' ') + " " + rj(r.n_obj, 6) + " " + rj(r.n_parsed, 6) + " " +
               rj(r.decor, 6) + " " + rj(r.unknown, 4) + " " + rj(r.army, 4) + " " + rj(r.errs, 4) + " " + rj(r.max_coord, 6) + "\n";
    };
    const auto one = sa::scan_one(dir.path() / "b_one_object_and_a_rather_long_file_name_indeed.h4c");
    // The message is taken from the scan itself, so this test fixes where the error appears in the
    // table but not its wording.
    const std::string broken_err = *sa::scan_one(dir.path() / "broken.h4c").err;
    // Rows come in the order of the file names, whatever order they were written in. A failed map
    // gets its error in place of the numbers and the scan goes on to the next, which gives two
    // clean maps and two errors.
    const std::string expected = "Scanning 4 maps in " + dir.path().string() + "\n" +
                                 "map                                       n_obj parsed  decor  unk army errs  max_c\n" +
                                 row("b_one_object_and_a_rather_long_file_name", one) +
                                 "broken.h4c                               ERROR: " + broken_err + "\n" +
                                 row("made.h4c", made) +
                                 "nocount.h4c                              ERROR: no num_objects found\n"
                                 "\nSummary: clean=2 bad=0 err=2\n";
    EXPECT_EQ(out.str(), expected);

    brimsolt::testing::ScratchDir nothing;
    std::ostringstream none;
    sa::main(nothing.path(), none);
    EXPECT_EQ(none.str(), "Scanning 0 maps in " + nothing.path().string() + "\n" +
                              "map                                       n_obj parsed  decor  unk army errs  max_c\n\nSummary: clean=0 bad=0 err=0\n");
    // An empty folder is a valid input with zeros in the summary, while a folder that does not
    // exist is an error.
    EXPECT_THROW(sa::main(nothing.path() / "absent", none), std::exception);
}
