/*
 * Checks the exact text that file_text, literal and plain produce for JSON values.
 */
#include "authoring/json_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace brimsolt::authoring::json_text {
namespace {

using core::Json;

// Numbers keep their kind: 1e15 is written out with .0, -0.0 keeps its sign, and
// 18446744073709551615, the largest unsigned 64-bit value, keeps its digits. Nesting adds one
// space per level, and an empty list or object stays on one line.
TEST(JsonText, FileTextForms) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Json value;
        const char* expected;
    };
    const Case cases[] = {
        {Json::array({std::nan(""), inf, -inf, 0.0001, 1e15, -0.0}),
         "[\n NaN,\n Infinity,\n -Infinity,\n 0.0001,\n 1000000000000000.0,\n -0.0\n]"},
        {Json("a\x01\b\f\n\r\t\"\\é"), "\"a\\u0001\\b\\f\\n\\r\\t\\\"\\\\é\""},
        {Json::parse(R"({"a": {}, "b": [], "c": {"d": [1, null, true]}})"),
         "{\n \"a\": {},\n \"b\": [],\n \"c\": {\n  \"d\": [\n   1,\n   null,\n   true\n  ]\n }\n}"},
        {Json::parse("18446744073709551615"), "18446744073709551615"},
        {Json::object(), "{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_text(c.value), c.expected);
}

// literal stays on one line and keeps the quotes round a text, whereas plain gives a bare text
// without them.
TEST(JsonText, LiteralAndPlainForms) {
    EXPECT_EQ(literal(Json::parse(R"([null, true, false, 1, 0.5, 1.0, "it's", "x"])")),
              R"([null, true, false, 1, 0.5, 1.0, "it's", "x"])");
    EXPECT_EQ(literal(Json::parse(R"({"k": [1e-05], "n": {}})")), "{\"k\": [1e-05], \"n\": {}}");
    EXPECT_EQ(plain(Json("north")), "north");
    EXPECT_EQ(plain(Json(nullptr)), "null");
    EXPECT_EQ(plain(Json(3)), "3");
}

}  // namespace
}  // namespace brimsolt::authoring::json_text
