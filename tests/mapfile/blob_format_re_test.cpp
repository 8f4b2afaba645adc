/*
 * Checks how record bytes become a blob and how the analysis helpers use blobs. The input starts
 * from plain_record, which builds a well-formed record; tests then overwrite bytes or append a
 * body, and parse_blob gives back the fields, with the leftover bytes as body, or an empty
 * optional. Later tests write such records to scratch folders, so that load_type and main read
 * real files.
 */
#include "mapfile/blob_format_re.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "core/errors.hpp"
#include "data/scratch_dir.hpp"
#include "mapfile/record_builder.hpp"

namespace bf = brimsolt::mapfile::blob_format_re;
namespace fs = std::filesystem;

namespace {

using brimsolt::mapfile::testutil::le16;
using brimsolt::mapfile::testutil::plain_record;


}  // namespace

// With four empty texts the header takes 31 bytes, and whatever follows, be it 1 byte or 40,
// becomes the body. The file name stays empty when none is passed.
TEST(ParseBlob, TheMinimalRecordAndItsBody) {
    const std::string minimal = plain_record();
    ASSERT_EQ(minimal.size(), 31u);
    auto b = bf::parse_blob(minimal, "min.bin");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name + b->type + b->subtype + b->biome, "");
    EXPECT_EQ((std::vector<unsigned>{b->idA, b->idB, b->idC}), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(b->header_end, 31u);
    EXPECT_EQ(b->body, "");
    EXPECT_EQ(b->file_name, "min.bin");
    EXPECT_EQ(b->full, minimal);
    for (std::size_t extra : {1u, 40u}) {
        auto longer = bf::parse_blob(minimal + std::string(extra, '\x5A'));
        ASSERT_TRUE(longer);
        EXPECT_EQ(longer->header_end, 31u);
        EXPECT_EQ(longer->body, std::string(extra, '\x5A'));
        EXPECT_EQ(longer->full.size(), 31 + extra);
        EXPECT_EQ(longer->file_name, "");
    }
}

TEST(ParseBlob, FieldsAtTheirOffsets) {
    std::string r = plain_record("Tree", "decorative", "tree", "pine", 7, "\x01\x02");
    r.replace(0, 4, "\xFF\xFF\xFF\xFF");
    // The fields are little-endian, so setting the lowest byte is enough while the three bytes
    // above it are zero.
    r[4] = 5;
    r[8] = 1;
    auto b = bf::parse_blob(r);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->row, 4294967295u);
    EXPECT_EQ(b->col, 5u);
    EXPECT_EQ(b->level, 1u);
    EXPECT_EQ(b->name, "Tree");
    EXPECT_EQ(b->type, "decorative");
    EXPECT_EQ(b->subtype, "tree");
    EXPECT_EQ(b->biome, "pine");
    EXPECT_EQ(b->int_ver, 7u);
    EXPECT_EQ(b->header_end, 31u + 4 + 10 + 4 + 4);
    EXPECT_EQ(b->body, "\x01\x02");
}

TEST(ParseBlob, RefusesEveryMalformedRecord) {
    // The two-letter name fills offsets 15 and 16, which puts the field that must be zero at 17.
    // The record has 31 + 2 + 1 + 1 + 1 = 36 bytes and parses as it stands, so a refusal comes
    // from the change made to it.
    const std::string ok = plain_record("ab", "t", "s", "b");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (std::size_t n = 0; n <= 30; ++n) cases.push_back({"short", ok.substr(0, n)});
    for (int flag : {1, 2, 255}) {
        std::string r = ok;
        r[12] = static_cast<char>(flag);
        cases.push_back({"flag", r});
    }
    // 1 sets the low byte and 256 the high byte, so testing one byte alone would miss a case.
    for (unsigned mbz : {1u, 256u}) {
        std::string r = ok;
        r.replace(17, 2, le16(mbz));
        cases.push_back({"must be zero", r});
    }
    {
        std::string r = ok;
        r.replace(13, 2, le16(65535));
        cases.push_back({"name runs past the end", r});
    }
    cases.push_back({"0x98 in the name", plain_record("a\x98")});
    // Without the two bytes of int_ver, 34 bytes remain. That is more than the minimum of 31, so a
    // check of the total size alone would not refuse it.
    const std::string biome_end = ok.substr(0, ok.size() - 2);
    cases.push_back({"ends after the biome name", biome_end});
    for (const auto& c : cases) EXPECT_FALSE(bf::parse_blob(c.bytes)) << c.what << " " << c.bytes.size();
    EXPECT_TRUE(bf::parse_blob(ok));  // ends right after int_ver: an empty body
}

TEST(ParseBlob, DecodesCp1251Strictly) {
    auto b = bf::parse_blob(plain_record("\xC0\xE0"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name, "\xD0\x90\xD0\xB0");  // two Cyrillic letters
    // CP1251 leaves 0x98 undefined, and a name holding it refuses the whole record instead of
    // getting a replacement character.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const bool decodes = bf::parse_blob(plain_record(std::string(1, static_cast<char>(byte)))).has_value();
        EXPECT_EQ(decodes, byte != 0x98) << byte;
    }
}

TEST(ParseBlob, BodyHex) {
    // The explicit length is needed because the body starts with a zero byte, where a C string
    // would end.
    auto b = bf::parse_blob(plain_record() + std::string("\x00\xAB\xFF", 3));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->body_hex(), "00 ab ff");
    EXPECT_EQ(b->body_hex(""), "00abff");
    EXPECT_EQ(bf::parse_blob(plain_record())->body_hex(), "");
}

TEST(RecordAnalysis, LoadTypeOrderAndSkips) {
    brimsolt::testing::ScratchDir dir;
    dir.write("tree/b.bin", plain_record("b", "tree"));
    dir.write("tree/A.BIN", plain_record("a", "tree"));
    dir.write("tree/c.txt", plain_record("c", "tree"));
    // 20 bytes cannot hold a record, so this file is passed over without an error. c.txt holds a
    // good record but has the wrong extension, while .BIN counts as .bin.
    dir.write("tree/short.bin", std::string(20, '\0'));
    const auto blobs = bf::load_type("tree", dir.path());
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].file_name, "A.BIN");
    EXPECT_EQ(blobs[1].file_name, "b.bin");
    EXPECT_TRUE(bf::load_type("missing", dir.path()).empty());
}

TEST(RecordAnalysis, CommonPrefixAndSuffix) {
    auto with_body = [](const std::string& body) { return *bf::parse_blob(plain_record() + body); };
    // The bodies part at the third byte, hence 2. The suffix is counted from each body's own end,
    // where 04 meets 09, so the 04 at the same offset in both does not count.
    const std::vector<bf::ObjectBlob> differ = {with_body("\x01\x02\x03\x04"), with_body("\x01\x02\x09\x04\x09")};
    EXPECT_EQ(bf::common_prefix(differ), 2u);
    EXPECT_EQ(bf::common_suffix(differ), 0u);
    // Equal bodies count in full from both ends, so prefix plus suffix can exceed the body length.
    const std::vector<bf::ObjectBlob> same = {with_body("\x01\x02\x03"), with_body("\x01\x02\x03")};
    EXPECT_EQ(bf::common_prefix(same), 3u);
    EXPECT_EQ(bf::common_suffix(same), 3u);
    EXPECT_EQ(bf::common_prefix({}), 0u);
    EXPECT_EQ(bf::common_suffix({with_body("ab"), with_body("")}), 0u);
    EXPECT_EQ(bf::common_prefix({with_body("xyz")}), 3u);
}

TEST(RecordAnalysis, HexDump) {
    std::string body(33, '\x01');
    body[0] = 'A';
    body[1] = '\0';
    body[2] = 'z';
    body[3] = '\x7F';
    auto b = *bf::parse_blob(plain_record("n", "t", "s", "b", 2) + body, "x.bin");
    const std::string dump = bf::hex_dump_blob(b);
    std::istringstream lines(dump);
    std::string l1, l2, l3, l4, rest;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    std::getline(lines, l4);
    EXPECT_FALSE(std::getline(lines, rest));
    EXPECT_EQ(l1, "# x.bin");
    EXPECT_EQ(l2, "#   type='t' subtype='s' biome='b' int_ver=2 body_len=33");
    std::string hex = "41 00 7a 7f";
    for (int i = 4; i < 32; ++i) hex += " 01";
    EXPECT_EQ(l3, "  0000  " + hex + "   " + "A.z." + std::string(28, '.'));
    // A row holds 32 bytes and its hex column is 96 wide. The 33rd byte therefore starts a row at
    // offset 0x20, and its two digits need 94 spaces to keep the text column aligned.
    EXPECT_EQ(l4, "  0020  01" + std::string(94, ' ') + "  .");
    EXPECT_EQ(dump.back(), '.');  // no newline after the last line
    EXPECT_EQ(bf::hex_dump_blob(*bf::parse_blob(plain_record(), "e.bin")), "# e.bin\n#   type='' subtype='' biome='' int_ver=0 body_len=0");
}

TEST(RecordAnalysis, ToolReportIsGolden) {
    brimsolt::testing::ScratchDir dir;
    dir.write("empty/only.bin", std::string(20, '\0'));
    dir.write("five/one.bin", plain_record("o", "five", "", "", 0, "hello"));
    // The body lengths fall from 12 to 8 in file name order, which shows that the report sorts the
    // lengths but dumps the blobs by name.
    for (int i = 0; i < 5; ++i) dir.write("many/r" + std::to_string(i) + ".bin", plain_record("r", "many", "", "", 1, std::string(12 - i, 'q')));
    std::ostringstream out;
    bf::main({"five", "empty", "many"}, out, dir.path());
    const std::string five = "--- five: 1 blobs, int_vers=[0], body lens=[5]...\n"
                             "# one.bin\n#   type='five' subtype='' biome='' int_ver=0 body_len=5\n"
                             "  0000  68 65 6c 6c 6f" + std::string(96 - 14, ' ') + "  hello\n\n";
    auto many_dump = [](int i) {
        const int n = 12 - i;
        std::string hex;
        for (int k = 0; k < n; ++k) hex += (k ? " 71" : "71");
        return "# r" + std::to_string(i) + ".bin\n#   type='many' subtype='' biome='' int_ver=1 body_len=" + std::to_string(n) +
               "\n  0000  " + hex + std::string(96 - hex.size(), ' ') + "  " + std::string(n, 'q') + "\n\n";
    };
    // Types appear in the order asked for, five before empty, and only the first three of the five
    // blobs are dumped.
    const std::string expected = five + "--- empty: NO BLOBS\n" +
                                 "--- many: 5 blobs, int_vers=[1], body lens=[8, 9, 10, 11, 12]...\n" + many_dump(0) +
                                 many_dump(1) + many_dump(2);
    EXPECT_EQ(out.str(), expected);

    // Without type names: every type folder in code order; twelve lengths show the first ten.
    brimsolt::testing::ScratchDir all;
    for (int i = 0; i < 12; ++i) all.write("b/" + std::to_string(100 + i) + ".bin", plain_record("x", "b", "", "", 0, std::string(i, 'w')));
    all.write("a/x.bin", "junk");
    std::ostringstream listing;
    bf::main({}, listing, all.path());
    EXPECT_EQ(listing.str().substr(0, listing.str().find('#')),
              "--- a: NO BLOBS\n--- b: 12 blobs, int_vers=[0], body lens=[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]...\n");
    // A missing root folder is an error, while load_type answers a missing type folder with an
    // empty list.
    EXPECT_THROW(bf::main({}, listing, all.path() / "nowhere"), brimsolt::core::IoError);
}
