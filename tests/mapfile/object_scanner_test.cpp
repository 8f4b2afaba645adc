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

TEST(ObjectScanner, RecordHeader) {
    // A header behind two bytes of something else, with a byte of body after it.
    const Bytes d = bytes({0xAA, 0xBB}) + le32(0x01020304) + le32(300) + le32(1) + bytes({0x01, 0x7F});
    const RecordHeader h = record_header(d, 2);
    EXPECT_EQ(h.row, 0x01020304u);
    EXPECT_EQ(h.col, 300u);
    EXPECT_EQ(h.level, 1u);
    EXPECT_EQ(h.flag, 1u);
    EXPECT_EQ(record_header(d.substr(2, RECORD_HEADER_SIZE)).col, 300u);
    // Twelve bytes are not a header; nor is an offset past the end.
    EXPECT_THROW(record_header(d.substr(2, 12)), h4c_stream::EndOfDataError);
    EXPECT_THROW(record_header(d, 4), h4c_stream::EndOfDataError);
    EXPECT_THROW(record_header(d, d.size() + 1), h4c_stream::EndOfDataError);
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

TEST(ObjectScanner, ArmiesOfKnownLayoutsAreDelimitedExactly) {
    const std::vector<std::pair<int, std::uint32_t>> seven = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}};
    Bytes no_separator = compact_guard(2, 3, {{17, 50}, {27, 20}});
    no_separator[12 + 7 + 8] = 0x01;  // where the 00 between the two stacks belongs
    Bytes bad_tail = compact_guard(2, 3, {{17, 50}});
    bad_tail[bad_tail.size() - 3] = 0x00;
    Bytes bad_hero = hero_record(4, 5, 1);
    bad_hero[24] = 0x00;
    struct Case {
        const char* name;
        Bytes record;
        std::optional<Layout> layout;
        bool header;  // whether a plausible header starts it
    };
    const Case cases[] = {
        {"guard of one stack", compact_guard(2, 3, {{17, 50}}), Layout::compact_guard, true},
        {"guard of three stacks underground", compact_guard(2, 3, {{17, 50}, {27, 20}, {36, 3}}, 1), Layout::compact_guard,
         true},
        {"guard of seven stacks", compact_guard(70, 70, seven), Layout::compact_guard, true},
        {"hero", hero_record(4, 5, 1), Layout::hero, true},
        {"guard without stacks", compact_guard(2, 3, {}), std::nullopt, false},
        {"stacks without the 00 between them", no_separator, std::nullopt, false},
        {"guard with another tail", bad_tail, std::nullopt, false},
        {"hero without the specialty FF", bad_hero, std::nullopt, false},
        {"army of another layout, named", army_record(2, 3, 0, 60), std::nullopt, true},
    };
    const Bytes next = based_record(1, 1, 0, "Next", "decor");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes d = c.record + next;
        const auto known = known_record(d, 0);
        ASSERT_EQ(known.has_value(), c.layout.has_value());
        // A guard of n stacks takes 164 + 8n bytes, a hero 64.
        if (known) EXPECT_EQ(known->size, c.record.size());
        EXPECT_EQ(known_record(c.record.substr(0, c.record.size() - 1), 0).has_value(), false);
        EXPECT_EQ(looks_like_header(d, 0), c.header);
        const auto [entries, end] = scan_objects(d, 0, 2);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_TRUE(entries[0].army);
        EXPECT_EQ(entries[0].layout, c.layout);
        EXPECT_EQ(entries[0].end, c.record.size());
        EXPECT_EQ(end, d.size());
    }
    EXPECT_EQ(compact_guard(2, 3, seven).size(), 220u);
    // Records of known layouts are headers wherever they stand: a body of unstated length
    // ends in front of them.
    const Bytes body = based_record(7, 8, 0, "Town", "town", 3, Bytes(40, '\0'));
    const Bytes d = body + hero_record(7, 9, 0) + compact_guard(5, 5, {{1, 1}});
    EXPECT_EQ(forward_scan_next_header(d, body.size() - 40), body.size());
    EXPECT_EQ(forward_scan_next_header(d, body.size() + 1), body.size() + 64);
}

// A town with a body of unstated length and its hero right behind it, a seer's hut whose body
// holds a header look-alike, a decoration and the guards, all back to back.
std::vector<Bytes> listed_records(const std::string& empty_text) {
    return {based_record(10, 11, 0, "Life Town", "town", 3, bytes({1, 0, 0, 0}) + Bytes(60, '\0')),
            hero_record(10, 12, 0),
            seer_hut(20, 21, 0, empty_text),
            based_record(30, 31, 0, "Rock", "decor"),
            compact_guard(40, 41, {{17, 50}}),
            compact_guard(42, 43, {{17, 50}, {27, 20}})};
}

TEST(ObjectScanner, AWalkOfGivenLengthTakesTheSplitThatReadsEveryRecord) {
    const auto recs = listed_records("The hut stands empty.");
    Bytes d;
    std::vector<std::size_t> ends;
    for (const auto& r : recs) ends.push_back((d += r).size());
    // The forward search alone ends the hut at the look-alike inside it.
    const std::size_t hut_base = ends[1] + based_record(0, 0, 0, "Seer's Hut", "seers_hut").size() + 15;
    const std::size_t lookalike = forward_scan_next_header(d, hut_base);
    EXPECT_LT(lookalike, ends[2]);
    EXPECT_EQ(d.substr(lookalike, 15), Bytes(13, '\0') + le16(9));

    const HeaderIndex index(d, DEFAULT_SCAN_MAX_COORD);
    EXPECT_EQ(split_records(index, 0, recs.size(), true), ends);
    EXPECT_EQ(split_records(index, 0, recs.size(), false), ends);
    // A record of unstated length may pass over a header to make the count, never over a
    // record of a known layout: no split of one to four records fills the bytes, nor one of
    // two more records than there are.
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{4}, recs.size() + 2})
        EXPECT_FALSE(split_records(index, 0, n, true)) << n;
    // One record fewer: the hut takes in the decoration behind it.
    auto fewer = ends;
    fewer.erase(fewer.begin() + 2);
    EXPECT_EQ(split_records(index, 0, recs.size() - 1, true), fewer);
    EXPECT_EQ(split_records(index, 0, 0, true), std::nullopt);
    EXPECT_EQ(split_records(index, d.size(), 0, true), std::vector<std::size_t>{});

    const auto [entries, end] = scan_objects(d, 0, recs.size());
    ASSERT_EQ(entries.size(), recs.size());
    EXPECT_EQ(end, d.size());
    for (std::size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(entries[i].end, ends[i]) << i;
    EXPECT_EQ(entries[1].layout, Layout::hero);
    EXPECT_TRUE(entries[2].unknown_body);
    EXPECT_EQ(entries[2].base->names[0], "seers_hut");
    EXPECT_EQ(entries[5].layout, Layout::compact_guard);
}

TEST(ObjectScanner, HeaderIndexAnswersAsTheForwardSearch) {
    // Records, runs without any header, and headers near block edges and the end.
    Bytes d = based_record(3, 4, 0, "Tree", "decor") + army_record(5, 6, 0, 5000) + hero_record(6, 6, 2) +
              compact_guard(7, 7, {{3, 4}});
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
        // Record ends alone delimit the records as a walk of one record does.
        for (std::size_t start : {std::size_t{0}, std::size_t{31}, std::size_t{5003}}) {
            std::size_t p = start;
            for (int i = 0; i < 60 && p + 13 <= d.size(); ++i) {
                const ScanEntry e = scan_objects(d, p, 1, bound).first.at(0);
                const RecordEnd r = record_end(d, p, index);
                ASSERT_EQ(r.end, e.end) << start << " " << i;
                EXPECT_EQ(r.searched, (e.army && !e.layout) || e.error.has_value() || e.unknown_body) << start << " " << i;
                p = r.end;
            }
        }
    }
}

}  // namespace
}  // namespace brimsolt::mapfile::object_scanner
