// The program's own JSON reader against the library's: every text it reads must give exactly
// the library's value (number kinds, member order, doubles to the bit), and every text the
// library refuses must be left to it.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"

using namespace brimsolt::core;

namespace {

// The same value: same kinds all the way down, objects in the same order, doubles bit for bit.
bool same(const Json& a, const Json& b) {
    // The library's == treats 1 and 1.0 as equal, so without this check a number read as the wrong
    // kind would go unnoticed.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            // Both iterators move in step, so the same members in another order count as
            // different. The equal sizes checked above keep j from running past its end.
            auto i = a.items().begin();
            auto j = b.items().begin();
            for (; i != a.items().end(); ++i, ++j)
                if (i.key() != j.key() || !same(i.value(), j.value())) return false;
            return true;
        }
        case Json::value_t::array:
            if (a.size() != b.size()) return false;
            for (std::size_t k = 0; k < a.size(); ++k)
                if (!same(a[k], b[k])) return false;
            return true;
        case Json::value_t::number_float:
            // Comparing bits tells -0.0 from 0.0, which == would call equal.
            return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
        default:
            return a == b;
    }
}

// The library's reading with the program's nesting limit; nothing when it refuses the text.
std::optional<Json> library(std::string_view text) {
    try {
        Json result;
        // The builder fills result while the text is being parsed. Both ways of refusing, a
        // library error and too deep nesting, arrive as exceptions and end in nullopt, so a
        // half-built value is never returned.
        DepthLimitedBuilder builder(result);
        Json::sax_parse(text, &builder);
        return result;
    } catch (const Json::exception&) {
    } catch (const JsonTooDeep&) {
    }
    return std::nullopt;
}

// Fails unless the direct reader gives the library's value or leaves the text to it.
void expect_agrees(std::string_view text, const std::string& what) {
    const std::optional<Json> direct = detail::parse_json_direct(text);
    // Declining is no failure here, so a reader that declined everything would pass this helper.
    // Callers have to check separately that texts are read directly.
    if (!direct) return;
    const std::optional<Json> ref = library(text);
    ASSERT_TRUE(ref.has_value()) << what << ": the library refuses what the direct reader read";
    EXPECT_TRUE(same(*direct, *ref)) << what << ": " << direct->dump() << " vs " << ref->dump();
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + "0" + std::string(depth, ']'); }

// With repeat_first the last member takes the first key again: object_of(3, true) gives
// {"k0":0,"k1":1,"k0":2}.
std::string object_of(std::size_t members, bool repeat_first) {
    std::string text = "{";
    for (std::size_t i = 0; i < members; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(repeat_first && i + 1 == members ? 0 : i) + "\":" + std::to_string(i);
    return text + "}";
}

}  // namespace

TEST(JsonDirectReader, ReadsWhatTheLibraryReadsAndLeavesItTheRest) {
    struct Case {
        std::string text;
        bool direct;  // whether the direct reader reads it itself
    };
    // A false flag covers invalid texts and also valid ones left to the library, such as a
    // repeated key or a number out of range. 18446744073709551615 and -9223372036854775808 are the
    // ends of the unsigned and signed 64-bit ranges, and one step beyond either is declined. The
    // objects with 40 members check that a repeated key is still noticed when the two uses lie far
    // apart.
    const std::vector<Case> cases = {
        // values and white space
        {"null", true}, {"true", true}, {"false", true}, {" \t\r\n[1, \"a\", {}]\n", true},
        {"{}", true}, {"[]", true}, {R"({"b": [], "a": {"c": [null, true]}})", true},
        // numbers: kinds and edges
        {"0", true}, {"-0", true}, {"42", true}, {"-42", true},
        {"18446744073709551615", true}, {"18446744073709551616", false},
        {"-9223372036854775808", true}, {"-9223372036854775809", false},
        {"1.0", true}, {"-0.0", true}, {"0.1", true}, {"1e2", true}, {"1E+2", true}, {"2.5e-3", true},
        {"1.7976931348623157e308", true}, {"1e309", false}, {"-1e309", false},
        {"5e-324", true}, {"2.2250738585072011e-308", true}, {"1e-400", false},
        {"123456789012345678901234567890.5", true}, {"0.30000000000000004", true},
        {"01", false}, {"-", false}, {"+1", false}, {".5", false}, {"1.", false}, {"1e", false},
        {"1e+", false}, {"-a", false}, {"0x10", false}, {"1 2", false},
        // texts: escapes, UTF-8, controls
        {R"("plain")", true}, {R"("\"\\\/\b\f\n\r\t")", true}, {R"("\u0000x")", true},
        {R"("\u00e9\u20AC")", true}, {R"("\ud83d\ude00")", true}, {R"("\ud83d")", false},
        {R"("\ude00")", false}, {R"("\ud83d\u0041")", false}, {R"("\ud83dx")", false},
        {R"("\x")", false}, {R"("\u12")", false}, {R"("\u12g4")", false},
        {"\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \x7F\"", true}, {"\"\xC0\x80\"", false},
        {"\"\xE0\x80\x80\"", false}, {"\"\xED\xA0\x80\"", false}, {"\"\xF4\x90\x80\x80\"", false},
        {"\"\xF5\x80\x80\x80\"", false}, {"\"\xC3\"", false}, {"\"\x80\"", false}, {"\"a\x01\"", false},
        {"\"open", false}, {std::string("\"a\0b\"", 5), false},
        // structure
        {"[1,]", false}, {"{\"a\":1,}", false}, {"{\"a\" 1}", false}, {"{a:1}", false}, {"[1 2]", false},
        {"{\"a\":1}}", false}, {"[", false}, {"", false}, {"   ", false}, {"tru", false}, {"nul", false},
        {"truex", false}, {"[true false]", false}, {"\xEF\xBB\xBF{}", false}, {"\v1", false},
        {R"({"a": 1, "a": 2, "b": 3})", false}, {object_of(40, false), true}, {object_of(40, true), false},
        {nested(MAX_JSON_DEPTH), true}, {nested(MAX_JSON_DEPTH + 1), false},
    };
    for (const Case& c : cases) {
        // This fixes which reader handles the text; the next call compares the values when the
        // direct reader took it.
        EXPECT_EQ(detail::parse_json_direct(c.text).has_value(), c.direct) << c.text;
        expect_agrees(c.text, c.text);
    }
    // The program's reading of a declined text is the library's, with its failures.
    EXPECT_EQ(parse_json(R"({"a": 1, "a": 2})").dump(), R"({"a":2})");
    // One above the largest unsigned 64-bit integer, so the library falls back to a double.
    EXPECT_TRUE(parse_json("18446744073709551616").is_number_float());
    // The largest double is about 1.8e308, and the library refuses a number that would become
    // infinite.
    EXPECT_THROW(parse_json("1e309"), Json::exception);
    EXPECT_THROW(parse_json(nested(MAX_JSON_DEPTH + 1)), JsonTooDeep);
}

TEST(JsonDirectReader, ReadsEveryShippedDataFileAsTheLibraryDoes) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(program_dir())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        // A file above 64 MiB or one that cannot be read becomes empty text, which the library
        // refuses, so it is passed over below and not counted.
        const std::string text = read_regular_file(entry.path(), std::size_t{64} << 20).value_or("");
        const std::optional<Json> ref = library(text);
        if (!ref) continue;
        ++files;
        const std::optional<Json> direct = detail::parse_json_direct(text);
        // Stricter than expect_agrees: for these files, declining a text that the library accepts
        // is itself a failure.
        ASSERT_TRUE(direct.has_value()) << entry.path();
        EXPECT_TRUE(same(*direct, *ref)) << entry.path();
    }
    // Without a minimum the test would pass when the folder holds no data files and the loop
    // compares nothing.
    EXPECT_GT(files, 20u);
}

TEST(JsonDirectReader, AgreesOnRandomTextsAndTheirDamagedCopies) {
    // The fixed seed gives the same random sequence in each run, so a failing text can be produced
    // again.
    std::mt19937 rng(20240611);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so an integer that passed through
    // a double would come out changed.
    const std::vector<std::string> atoms = {"0", "-1", "17", "1.5", "-2e-3", "1E5", "9007199254740993",
                                            "18446744073709551615", "null", "true", "false", "\"\"",
                                            "\"a\\nb\"", "\"\\u00e9\"", "\"\xC3\xA9\"", "\"k\""};
    // Builds an atom, a list or an object, each with up to four children. Past depth 3 only atoms
    // are chosen, so at most four containers nest and the recursion ends. A std::function is used
    // because the lambda calls itself by name.
    std::function<std::string(int)> make = [&](int depth) -> std::string {
        const std::size_t kind = depth > 3 ? 0 : pick(3);
        if (kind == 0) return atoms[pick(atoms.size())];
        const std::size_t n = pick(5);
        std::string text = kind == 1 ? "[" : "{";
        for (std::size_t i = 0; i < n; ++i) {
            if (i) text += pick(2) ? "," : " , ";
            // With eight possible keys for up to four members, repeated keys do occur, so even an
            // undamaged text may be declined by the direct reader.
            if (kind == 2) text += "\"m" + std::to_string(pick(8)) + "\":";
            text += make(depth + 1);
        }
        return text + (kind == 1 ? "]" : "}");
    };
    // Structural characters and parts of numbers, plus two bytes that are not valid UTF-8 on their
    // own: 0x80 only continues a character and 0xC3 only starts one.
    const std::string damage = "\"\\{}[],: 0-e.\x80\xC3";
    std::size_t read = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = make(0);
        // Odd rounds overwrite one byte. The shortest atom has one character, so the text is never
        // empty and pick never divides by zero. The result may still be valid JSON, which is why
        // only agreement is demanded.
        if (round % 2) text[pick(text.size())] = damage[pick(damage.size())];
        if (detail::parse_json_direct(text)) ++read;
        expect_agrees(text, text);
        // A failed ASSERT leaves only expect_agrees itself, so the loop has to ask for it in order
        // to stop at the first such text.
        if (HasFatalFailure()) return;
    }
    // The floor is needed because expect_agrees accepts a declined text, so the loop alone would
    // not notice a reader that declines them all.
    EXPECT_GT(read, 1000u);  // the undamaged texts are read directly, most of them at least
}
