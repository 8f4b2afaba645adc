#include "data/rmg_data.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <typeinfo>

#include "core/errors.hpp"
#include "core/gzip.hpp"
#include "data/scratch_dir.hpp"

namespace fs = std::filesystem;
namespace rd = brimsolt::data::rmg_data;
using brimsolt::testing::ScratchDir;
using namespace brimsolt;

namespace {

std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::string to_hex(std::string_view bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Vectors computed independently with python3's hashlib and gzip:
//   key = sha256(b"test-key-material"); block k = sha256(key + k.to_bytes(8, "little")).
const rd::detail::Key& test_key() {
    static const rd::detail::Key key = rd::detail::make_key("test-key-material");
    return key;
}
constexpr std::string_view TEST_KEY_HEX = "b9b2486dbb917609db547976a17df65a2a6f7a7e94d6147bdb11fb26f16b9323";
constexpr std::string_view KEYSTREAM_70_HEX =
    "689bc8c51291cd401865e6eacc6e01b5406c0f2ef3f0a6af5254905078a71d42"
    "5bb76a49c087ba157f7ecc885b85cf81d55276ad24a26d2e8264319ec22498b6"
    "7cad4615d4b5";
// gzip.compress(content, compresslevel=9, mtime=1) XOR-ed with the keystream above.
constexpr std::string_view SAMPLE_CONTENT = R"({"name": "brimsolt", "rows": [1, 2, 3]})";
constexpr std::string_view SAMPLE_SCRAMBLED_HEX =
    "7710c0c51391cd401a9a4dbc0625cdf815de5d7eb9da6c637f9a5f7929754c12717d4566c60dff0e"
    "9556d461739d0857d752ea61a9814a2e8264";
constexpr std::string_view EMPTY_SCRAMBLED_HEX = "7710c0c51391cd401a9ae5eacc6e01b5406c0f2e";

// The exact failure kind, not one of its subclasses or bases.
template <class Kind>
void expect_kind(const std::function<void()>& call, const std::string& label) {
    try {
        call();
        ADD_FAILURE() << label << ": no failure";
    } catch (const core::Error& e) {
        EXPECT_EQ(typeid(e), typeid(Kind)) << label << ": " << e.what();
    }
}

}  // namespace

TEST(RmgDataKeystream, MatchesIndependentlyComputedBlocks) {
    EXPECT_EQ(to_hex(std::string_view(reinterpret_cast<const char*>(test_key().data()), 32)), TEST_KEY_HEX);
    const std::string full = from_hex(KEYSTREAM_70_HEX);
    for (std::size_t n : {0u, 1u, 31u, 32u, 33u, 64u, 70u}) {
        EXPECT_EQ(rd::detail::keystream(test_key(), n), full.substr(0, n)) << n;
    }
    // The keystream depends only on the length: a longer one starts with the shorter one.
    EXPECT_EQ(rd::detail::keystream(rd::detail::key(), 1000).substr(0, 100),
              rd::detail::keystream(rd::detail::key(), 100));
    EXPECT_NE(rd::detail::key(), test_key());
}

TEST(RmgDataFormat, ScramblesByteForByteLikeTheReferenceWriter) {
    EXPECT_EQ(to_hex(rd::detail::encrypt_with(test_key(), SAMPLE_CONTENT, 1)), SAMPLE_SCRAMBLED_HEX);
    EXPECT_EQ(to_hex(rd::detail::encrypt_with(test_key(), "", 1)), EMPTY_SCRAMBLED_HEX);
    EXPECT_EQ(rd::detail::decrypt_with(test_key(), from_hex(SAMPLE_SCRAMBLED_HEX)), SAMPLE_CONTENT);
    EXPECT_EQ(rd::detail::decrypt_with(test_key(), from_hex(EMPTY_SCRAMBLED_HEX)), "");
    // The time stamp of writing goes into bytes 4 to 7 of the stream and nowhere else.
    std::string stamped = rd::detail::gzip_compress(SAMPLE_CONTENT, 0x01020304);
    std::string unstamped = rd::detail::gzip_compress(SAMPLE_CONTENT, 0);
    EXPECT_EQ(stamped.substr(4, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(stamped.substr(0, 4) + stamped.substr(8), unstamped.substr(0, 4) + unstamped.substr(8));
}

TEST(RmgDataFormat, RoundTripsWithTheBuildKey) {
    std::string binary;
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
    std::string large;
    unsigned state = 12345;
    for (int i = 0; i < 300000; ++i) {
        state = state * 1103515245u + 12345u;
        large.push_back(static_cast<char>(state >> 24));
    }
    const std::string cases[] = {"", "x", std::string(31, 'a'), std::string(32, 'b'), std::string(33, 'c'),
                                 std::string("\0\0\0", 3), binary, large};
    for (const auto& plain : cases) {
        std::string scrambled = rd::encrypt(plain);
        EXPECT_FALSE(scrambled.empty());
        EXPECT_EQ(rd::decrypt(scrambled), plain) << plain.size();
    }
    EXPECT_EQ(rd::decrypt(""), "");
}

TEST(RmgDataFormat, ReadsSeveralMembersAndSkipsZeroPadding) {
    std::string stream = rd::detail::gzip_compress("first,", 0) + rd::detail::gzip_compress("", 0) +
                         std::string(4, '\0') + rd::detail::gzip_compress("second", 7) + std::string(2, '\0');
    EXPECT_EQ(rd::detail::decrypt_with(test_key(), rd::detail::xor_stream(test_key(), stream)), "first,second");
}

TEST(RmgDataFormat, KeepsTheFailureKindsApart) {
    const std::string good = rd::detail::gzip_compress("some content that compresses", 0);
    auto patched = [&](std::size_t at, char value) {
        std::string s = good;
        s[at] = value;
        return s;
    };
    struct Case {
        const char* label;
        std::string stream;  // before scrambling
        bool decompressor;   // the decompressor's own kind, else the gzip reader's I/O error
    };
    const Case cases[] = {
        {"plain bytes under the twin's name", std::string(SAMPLE_CONTENT), false},
        {"compression method other than deflate", patched(2, 7), false},
        {"check value does not match", patched(good.size() - 8, static_cast<char>(good[good.size() - 8] ^ 1)), false},
        {"length does not match", patched(good.size() - 4, static_cast<char>(good[good.size() - 4] + 1)), false},
        {"garbage after a member", good + "xy", false},
        {"header ends early", good.substr(0, 6), true},
        {"compressed data end early", good.substr(0, 14), true},
        {"trailer ends early", good.substr(0, good.size() - 3), true},
        {"invalid compressed data", good.substr(0, 10) + std::string("\xff\xff\xff\xff", 4), true},
    };
    for (const auto& c : cases) {
        std::string scrambled = rd::detail::xor_stream(test_key(), c.stream);
        if (c.decompressor) {
            expect_kind<core::FormatError>([&] { rd::detail::decrypt_with(test_key(), scrambled); }, c.label);
        } else {
            expect_kind<core::IoError>([&] { rd::detail::decrypt_with(test_key(), scrambled); }, c.label);
        }
    }
    // A file scrambled under another key is no gzip stream under this one.
    expect_kind<core::IoError>([&] { rd::decrypt(rd::detail::encrypt_with(test_key(), "x", 0)); }, "other key");
}

TEST(RmgDataFiles, PrefersTheTwinWheneverItExists) {
    ScratchDir dir;
    fs::path plain = dir.write("x.json", R"({"from": "plain"})");
    EXPECT_EQ(rd::read_json(plain), core::Json::parse(R"({"from": "plain"})"));
    dir.write("x.json.enc", rd::encrypt(R"({"from": "twin", "b": 1, "a": 2.0})"));
    core::Json got = rd::read_json(plain);
    EXPECT_EQ(got.dump(), R"({"from":"twin","b":1,"a":2.0})");
    EXPECT_TRUE(got["b"].is_number_integer());
    EXPECT_TRUE(got["a"].is_number_float());

    // A broken twin gives its own failure even though the plain file is readable.
    dir.write("x.json.enc", "not scrambled at all");
    expect_kind<core::IoError>([&] { rd::read_bytes(plain); }, "broken twin");
    dir.write("x.json.enc", "");
    EXPECT_EQ(rd::read_bytes(plain), "");
    expect_kind<core::ValueError>([&] { rd::read_json(plain); }, "empty twin");

    // Only the twin: the file exists and reads.
    ScratchDir only;
    only.write("y.json.enc", rd::encrypt("[1]"));
    EXPECT_TRUE(rd::exists(only.path() / "y.json"));
    EXPECT_EQ(rd::read_json(only.path() / "y.json"), core::Json::parse("[1]"));
}

TEST(RmgDataFiles, ReportsEachFailureKind) {
    ScratchDir dir;
    const fs::path missing = dir.path() / "missing.json";
    try {
        rd::read_bytes(missing);
        ADD_FAILURE() << "missing file read";
    } catch (const core::FileNotFoundError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find(missing.string()), std::string::npos) << text;
        EXPECT_EQ(text.find(".enc"), std::string::npos) << text;
    }
    EXPECT_THROW(rd::read_json(missing), core::FileNotFoundError);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case bad_values[] = {
        {"latin1.json", "{\"a\": \"\xe9\"}"},
        {"bom.json", "\xEF\xBB\xBF{}"},
        {"empty.json", ""},
        {"broken.json", "{\"a\": "},
        {"two.json", "{} {}"},
        {"comment.json", "// no\n{}"},
    };
    for (const auto& c : bad_values) {
        fs::path p = dir.write(c.name, c.bytes);
        expect_kind<core::ValueError>([&] { rd::read_json(p); }, c.name);
        dir.write(std::string(c.name) + ".enc", rd::encrypt(c.bytes));
        expect_kind<core::ValueError>([&] { rd::read_json(p); }, std::string(c.name) + " scrambled");
    }

    // A folder where a file is expected cannot be read; a folder as twin is still chosen.
    fs::create_directories(dir.path() / "folder.json");
    expect_kind<core::IoError>([&] { rd::read_bytes(dir.path() / "folder.json"); }, "folder");
    fs::path shadowed = dir.write("shadowed.json", "{}");
    fs::create_directories(dir.path() / "shadowed.json.enc");
    try {
        rd::read_bytes(shadowed);
        ADD_FAILURE() << "folder twin read";
    } catch (const core::IoError& e) {
        EXPECT_NE(std::string(e.what()).find("shadowed.json.enc"), std::string::npos) << e.what();
    }
}

TEST(RmgDataFiles, RefusesDeepNestingAndOversizedContent) {
    ScratchDir dir;
    const std::string deep = "{\"a\":" + std::string(90000, '[') + std::string(90000, ']') + "}";
    const fs::path plain = dir.write("deep.json", deep);
    expect_kind<core::ValueError>([&] { rd::read_json(plain); }, "deep plain");
    dir.write("deep.json.enc", rd::encrypt(deep));
    expect_kind<core::ValueError>([&] { rd::read_json(plain); }, "deep scrambled");

    // Content past the cap fails as the decompressor's kind, before it is all held.
    const std::string stream = rd::detail::gzip_compress(std::string(100, 'x'), 0);
    EXPECT_EQ(rd::detail::gzip_decompress(stream, 100), std::string(100, 'x'));
    expect_kind<core::FormatError>([&] { rd::detail::gzip_decompress(stream, 99); }, "past a small cap");
    const fs::path big = dir.path() / "big.json";
    dir.write("big.json.enc", rd::detail::xor_stream(rd::detail::key(),
                                                     core::gzip_member(std::string(rd::MAX_CONTENT_BYTES + 1, ' '), 1, 0)));
    expect_kind<core::FormatError>([&] { rd::read_bytes(big); }, "past the cap");
}

TEST(RmgDataFiles, ExistsLooksAtBothForms) {
    ScratchDir dir;
    EXPECT_FALSE(rd::exists(dir.path() / "a.json"));
    dir.write("a.json", "{}");
    dir.write("b.json.enc", "");
    EXPECT_TRUE(rd::exists(dir.path() / "a.json"));
    EXPECT_TRUE(rd::exists(dir.path() / "b.json"));
    EXPECT_FALSE(rd::exists(dir.path() / "b.json.enc.enc"));
    EXPECT_FALSE(rd::exists(dir.path() / "a.json" / "under_a_file"));
    EXPECT_EQ(rd::twin("catalog_db.json"), fs::path("catalog_db.json.enc"));
}

// Inside a ReadOnce each path is read from disk once (a rewrite is not seen until the scope
// ends); a failure is not kept, and another thread reads the disk as always.
TEST(RmgDataFiles, ReadOnceReadsEachPathOnceAndKeepsNoFailure) {
    ScratchDir dir;
    const fs::path a = dir.write("a.json", "[1]");
    const fs::path later = dir.path() / "later.json";
    {
        const rd::ReadOnce scope;
        EXPECT_EQ(rd::read_json(a), core::Json::parse("[1]"));
        EXPECT_EQ(rd::read_bytes(a), "[1]");
        EXPECT_THROW(rd::read_json(later), core::FileNotFoundError);
        dir.write("a.json", "[2]");
        dir.write("later.json", "{}");
        {
            const rd::ReadOnce nested;  // shares the outer scope's results
            EXPECT_EQ(rd::read_json(a), core::Json::parse("[1]"));
        }
        EXPECT_EQ(rd::read_json(a), core::Json::parse("[1]"));
        EXPECT_EQ(rd::read_bytes(a), "[1]");
        EXPECT_EQ(rd::read_json(later), core::Json::parse("{}"));
        // The shared reading hands out the one kept value, the same as read_json's copies.
        const auto shared = rd::read_json_shared(a);
        EXPECT_EQ(shared, rd::read_json_shared(a));
        EXPECT_EQ(*shared, core::Json::parse("[1]"));
        EXPECT_EQ(*rd::read_json_shared(later), core::Json::parse("{}"));
        std::string elsewhere;
        std::thread([&] { elsewhere = rd::read_bytes(a); }).join();
        EXPECT_EQ(elsewhere, "[2]");
    }
    EXPECT_EQ(rd::read_json(a), core::Json::parse("[2]"));
    // Outside a scope every shared reading reads the disk.
    const auto first = rd::read_json_shared(a);
    dir.write("a.json", "[3]");
    EXPECT_EQ(*first, core::Json::parse("[2]"));
    EXPECT_EQ(*rd::read_json_shared(a), core::Json::parse("[3]"));
    EXPECT_THROW(rd::read_json_shared(dir.path() / "none.json"), core::FileNotFoundError);
}

// The kept reading hands out one value while the content stays (a rewrite of the same size
// included), parses a changed file anew at the next call, fails as read_json fails and keeps
// no failure; the twin is read as everywhere else.
TEST(RmgDataFiles, KeptValuesFollowTheContent) {
    ScratchDir dir;
    const fs::path a = dir.write("a.json", "[1]");
    const auto first = rd::read_json_kept(a);
    EXPECT_EQ(*first, core::Json::parse("[1]"));
    EXPECT_EQ(rd::read_json_kept(a), first);
    dir.write("a.json", "[1]");
    EXPECT_EQ(rd::read_json_kept(a), first);
    dir.write("a.json", "[7]");
    const auto changed = rd::read_json_kept(a);
    EXPECT_EQ(*changed, core::Json::parse("[7]"));
    EXPECT_EQ(*first, core::Json::parse("[1]"));  // a value handed out never changes
    dir.write("a.json.enc", rd::encrypt("[8]"));
    EXPECT_EQ(*rd::read_json_kept(a), core::Json::parse("[8]"));
    fs::remove(dir.path() / "a.json.enc");
    dir.write("a.json", "[7");
    expect_kind<core::ValueError>([&] { rd::read_json_kept(a); }, "broken");
    dir.write("a.json", "[7]");
    EXPECT_EQ(*rd::read_json_kept(a), core::Json::parse("[7]"));
    fs::remove(a);
    EXPECT_THROW(rd::read_json_kept(a), core::FileNotFoundError);
    dir.write("a.json", "[1]");
    EXPECT_EQ(*rd::read_json_kept(a), core::Json::parse("[1]"));
    // Inside a ReadOnce the content is the scope's, as for every reading.
    {
        const rd::ReadOnce scope;
        EXPECT_EQ(*rd::read_json_kept(a), core::Json::parse("[1]"));
        dir.write("a.json", "[2]");
        EXPECT_EQ(*rd::read_json_kept(a), core::Json::parse("[1]"));
    }
    EXPECT_EQ(*rd::read_json_kept(a), core::Json::parse("[2]"));
}
