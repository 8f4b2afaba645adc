#include "mapfile/object_scanner.hpp"

#include <gtest/gtest.h>

#include "h4c_test_util.hpp"

namespace brimsolt::mapfile::object_scanner {
namespace {

using namespace testutil;

TEST(ObjectScanner, ByteReaders) {
    const Bytes d = bytes({0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(u8(d, 0), 1u);
    EXPECT_EQ(u16(d, 1), 0x1234u);
    EXPECT_EQ(u32(d, 3), 0x12345678u);
    EXPECT_THROW(u32(d, 4), h4c_stream::EndOfDataError);
    EXPECT_THROW(u8(d, 7), h4c_stream::EndOfDataError);
}

TEST(ObjectScanner, TryLpStr) {
    using R = std::optional<std::pair<std::string, std::size_t>>;
    struct Case {
        Bytes d;
        std::size_t p;
        R result;
    };
    const Case cases[] = {
        {bytes({}), 0, std::nullopt},
        {bytes({0x01}), 0, std::nullopt},
        {bytes({0x00, 0x00}), 0, R{{"", 2}}},
        {le16(256) + Bytes(256, 'a'), 0, R{{std::string(256, 'a'), 258}}},
        {le16(257) + Bytes(257, 'a'), 0, std::nullopt},
        {bytes({0x02, 0x00, 'a', 0x98}), 0, std::nullopt},
        {bytes({0x03, 0x00, 'a', 'b'}), 0, std::nullopt},
        {bytes({0xFF, 0x02, 0x00, 0xC0, 'b'}), 1, R{{"\u0410b", 4}}},
    };
    for (const auto& c : cases) EXPECT_EQ(try_lp_str(c.d, c.p), c.result);
}

TEST(ObjectScanner, HeaderTestBounds) {
    struct Case {
        std::uint32_t row, col, lvl;
        int flag;
        std::uint32_t name_len;
        int first;
        bool ok;
    };
    const Case cases[] = {
        {300, 300, 5, 1, 1, 0x20, true},  {301, 0, 0, 0, 1, 'a', false}, {0, 301, 0, 0, 1, 'a', false},
        {0, 0, 6, 0, 1, 'a', false},      {0, 0, 0, 2, 1, 'a', false},   {0, 0, 0, 0, 0, 'a', false},
        {0, 0, 0, 0, 129, 'a', false},    {0, 0, 0, 0, 128, 0x7E, true}, {0, 0, 0, 0, 5, 0x1F, false},
        {0, 0, 0, 0, 5, 0x7F, false},
    };
    for (const auto& c : cases) {
        const Bytes d = header(c.row, c.col, c.lvl, c.flag) + le16(c.name_len) + bytes({c.first});
        EXPECT_EQ(looks_like_header(d, 0), c.ok) << c.row << " " << c.col << " " << c.lvl;
    }
    const Bytes d = header(80, 80, 0, 0) + le16(5) + bytes({'a'});
    EXPECT_TRUE(looks_like_header(d, 0, 80));
    EXPECT_FALSE(looks_like_header(d, 0, 79));
    EXPECT_FALSE(looks_like_header(d.substr(0, 15), 0));
}

TEST(ObjectScanner, WalkDelimitsRecordsOfEachKind) {
    const Bytes decor = based_record(3, 4, 0, "Tree", "decor");
    const Bytes army = army_record(5, 6, 0, 20);
    const Bytes body = based_record(7, 8, 1, "Mine", "mine", 2, Bytes(30, '\xEE'));
    const Bytes broken = header(9, 9, 0, 0) + le16(5) + Bytes("a\x98" "bcd") + Bytes(10, '\xEE');
    const Bytes last = based_record(1, 2, 0, "Rock", "decor");
    const Bytes d = decor + army + body + broken + last;
    auto [entries, end] = scan_objects(d, 0, 5);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(end, d.size());
    std::size_t at = 0;
    const Bytes* recs[] = {&decor, &army, &body, &broken, &last};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].idx, i);
        EXPECT_EQ(entries[i].start, at);
        at += recs[i]->size();
        EXPECT_EQ(entries[i].end, at);
    }
    EXPECT_TRUE(entries[1].army);
    EXPECT_TRUE(entries[2].unknown_body);
    EXPECT_EQ(entries[2].base->int_ver, 2u);
    EXPECT_EQ(entries[3].error, "couldn't parse base");
    EXPECT_FALSE(entries[3].base.has_value());
    EXPECT_EQ(entries[0].base->name, "Tree");
    EXPECT_EQ(entries[0].base->names, (std::vector<std::string>{"decor", "sub", "biome"}));
    EXPECT_EQ(entries[0].base->ids, (std::vector<std::uint32_t>{7, 1, 2}));
    EXPECT_EQ(entries[0].row, 3u);
    EXPECT_EQ(entries[0].col, 4u);
    EXPECT_EQ(entries[2].lvl, 1u);
}

TEST(ObjectScanner, WalkEdges) {
    EXPECT_TRUE(scan_objects("abc", 1, 0).first.empty());
    EXPECT_EQ(scan_objects("abc", 1, 0).second, 1u);
    // An army directly followed by a record ends right behind its header.
    const Bytes next = based_record(1, 1, 0, "Next", "decor");
    auto [e, end] = scan_objects(army_record(2, 2, 0, 0) + next, 0, 2);
    EXPECT_EQ(e.at(0).end, 13u);
    // A walk stops when fewer than 13 bytes remain.
    auto [short_e, short_end] = scan_objects(next + Bytes(12, '\0'), 0, 3);
    EXPECT_EQ(short_e.size(), 1u);
    EXPECT_EQ(short_end, next.size());
    // An army near the end has an empty search window; with no header anywhere the window
    // ends 15 bytes before the end, or 20000 bytes after the start.
    EXPECT_EQ(scan_objects(army_record(1, 1, 0, 2), 0, 1).first.at(0).end, 13u);
    EXPECT_EQ(scan_objects(army_record(1, 1, 0, 100), 0, 1).first.at(0).end, 113u - 15);
    EXPECT_EQ(scan_objects(army_record(1, 1, 0, 30000), 0, 1).first.at(0).end, 13u + 20000);
    // The forward search bound: a record at row 81 is no header for the default bound.
    const Bytes far = based_record(81, 1, 0, "Far", "decor");
    EXPECT_EQ(scan_objects(army_record(1, 1, 0, 4) + far, 0, 1).first.at(0).end, far.size() + 17 - 15);
    EXPECT_EQ(scan_objects(army_record(1, 1, 0, 4) + far, 0, 1, 81).first.at(0).end, 17u);
    // Any flag but 1 is read as a base.
    Bytes flag2 = based_record(1, 1, 0, "Odd", "decor");
    flag2[12] = 2;
    auto odd = scan_objects(flag2, 0, 1).first.at(0);
    EXPECT_EQ(odd.flag, 2u);
    ASSERT_TRUE(odd.base.has_value());
    EXPECT_EQ(odd.base->name, "Odd");
    EXPECT_EQ(odd.end, flag2.size());
}

TEST(ObjectScanner, HeaderIndexAnswersAsTheForwardSearch) {
    // Records, runs without any header, and headers near block edges and the end.
    Bytes d = based_record(3, 4, 0, "Tree", "decor") + army_record(5, 6, 0, 5000);
    d += Bytes(4096 - d.size() % 4096 - 3, '\xEE') + based_record(1, 1, 0, "Edge", "decor");
    d += Bytes(30000, '\xEE') + based_record(2, 2, 0, "Far", "decor") + based_record(81, 1, 0, "Row81", "decor");
    std::mt19937 gen(7);
    for (int i = 0; i < 3000; ++i) d.push_back(static_cast<char>(gen() % 3 == 0 ? gen() % 256 : gen() % 2));
    d += header(9, 9, 0, 0) + le16(5) + Bytes("a\x98" "bcd") + based_record(4, 4, 0, "Body", "mine", 3, Bytes(9, '\x01'));
    d += based_record(1, 2, 0, "Last", "decor");
    for (std::uint32_t bound : {80u, 81u}) {
        const HeaderIndex index(d, bound);
        for (std::size_t start = 0; start <= d.size() + 2; start += start < 500 || start > d.size() - 600 ? 1 : 37) {
            for (std::size_t window : {std::size_t{0}, std::size_t{1}, std::size_t{100}, DEFAULT_MAX_SCAN}) {
                ASSERT_EQ(index.next_header(start, window), forward_scan_next_header(d, start, bound, window))
                    << start << " " << window << " " << bound;
            }
        }
        // Walking by record ends alone delimits the records as the full walk does.
        for (std::size_t start : {std::size_t{0}, std::size_t{31}, std::size_t{5003}}) {
            std::size_t p = start;
            for (const ScanEntry& e : scan_objects(d, start, 60, bound).first) {
                const RecordEnd r = record_end(d, p, index);
                ASSERT_EQ(r.end, e.end) << start << " " << e.idx;
                EXPECT_EQ(r.searched, e.army || e.error.has_value() || e.unknown_body) << start << " " << e.idx;
                p = r.end;
            }
        }
    }
}

}  // namespace
}  // namespace brimsolt::mapfile::object_scanner
