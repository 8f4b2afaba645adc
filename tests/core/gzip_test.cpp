// The gzip writer against zlib asked in one call with room for the whole stream: the
// stream taken chunk by chunk must be the same bytes, whatever its length.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "core/gzip.hpp"

namespace {

// The deflate stream of `plain` from one deflate call with deflateBound's room.
std::string one_call_deflate(const std::string& plain, int level) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, static_cast<uLong>(plain.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

TEST(GzipMember, TheStreamIsZlibsOneCallStreamWhateverItsLength) {
    std::mt19937 rng(7);
    const auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& ch : s) ch = static_cast<char>(rng());
        return s;
    };
    std::string tiles;  // repetitive records with some variety, as a map's terrain section
    for (int i = 0; tiles.size() < (3u << 20); ++i) tiles += std::string("\x01\x00\x00\x00\x00", 5) + static_cast<char>(i % 7);
    const std::vector<std::string> inputs = {
        "", "a", noise(10000), noise(16384), noise(16400), noise(200000), tiles,
    };
    for (const std::string& plain : inputs) {
        for (const int level : {6, 9}) {
            const std::string member = brimsolt::core::gzip_member(plain, level, 0x01020304);
            const std::string stream = one_call_deflate(plain, level);
            ASSERT_GE(member.size(), 18u);
            EXPECT_EQ(member.substr(0, 4), std::string("\x1F\x8B\x08\x00", 4));
            EXPECT_EQ(member.substr(4, 4), "\x04\x03\x02\x01");
            EXPECT_EQ(member[8], level == 9 ? '\x02' : '\x00');
            EXPECT_TRUE(member.compare(10, stream.size(), stream) == 0 && member.size() == stream.size() + 18)
                << plain.size() << " bytes at level " << level;
            const auto crc = static_cast<std::uint32_t>(
                crc32(0L, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size())));
            std::string tail;
            for (const std::uint32_t v : {crc, static_cast<std::uint32_t>(plain.size())})
                for (int i = 0; i < 4; ++i) tail += static_cast<char>((v >> (8 * i)) & 0xFF);
            EXPECT_EQ(member.substr(member.size() - 8), tail);
        }
    }
}
