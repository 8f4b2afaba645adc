/*
 * Checks the search that finds an object count inside raw map bytes: a number in range, followed
 * by something that looks like a record header. The helpers put such payloads together byte by
 * byte, and the table gives for each one the count and the offset of the header behind it. Where
 * nothing fits, both results must be empty.
 */
#include "mapfile/scan_all_maps.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mapfile_scan_all_maps_test {

using brimsolt::mapfile::scan_all_maps::find_num_objects;

namespace {

std::string u32le(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A record header: row, column, level, flag, then a length-prefixed name.
std::string header(std::uint32_t row, std::uint32_t col) {
    // The header takes 4 + 4 + 4 + 1 + 2 + 4 = 19 bytes, which is the 19 in the third case's
    // start.
    return u32le(row) + u32le(col) + u32le(0) + std::string(1, '\0') + std::string("\x04\x00", 2) + "Tree";
}

}  // namespace

TEST(FindNumObjects, FirstCountFollowedByAPlausibleHeader) {
    struct Case {
        const char* name;
        std::string payload;
        std::optional<std::uint32_t> count;
        std::optional<std::size_t> start;
    };
    // Read as a number, four 07 bytes are 117901063, far too large for a count, so the padding
    // can't match by itself.
    const std::string pad(60, '\x07');
    const Case cases[] = {
        {"count then header", pad + u32le(3) + header(10, 20), 3u, 64u},
        {"count as large as the largest maps hold", pad + u32le(7874) + header(1, 1), 7874u, 64u},
        {"count too large is skipped", pad + u32le(80001) + header(1, 1) + u32le(2) + header(5, 5), 2u, 64u + 19 + 4},
        {"coordinates above 400 are refused", pad + u32le(2) + header(401, 1), std::nullopt, std::nullopt},
        {"nothing before offset 50", std::string(10, '\0') + u32le(1) + header(1, 1), std::nullopt, std::nullopt},
        {"short payload", std::string(40, '\0'), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = find_num_objects(c.payload);
        EXPECT_EQ(found.count, c.count);
        EXPECT_EQ(found.start, c.start);
    }
    // Nothing at or past offset 8000 is considered.
    EXPECT_FALSE(find_num_objects(std::string(8000, '\x07') + u32le(1) + header(1, 1)).count);
}

}  // namespace mapfile_scan_all_maps_test
