/*
 * Checks the numeric helpers against exact expected values: floor division and modulo,
 * half-to-even rounding, text for doubles and wide integers, and bit counts. Most tests walk a
 * table of inputs and compare with EXPECT_EQ rather than a tolerance, so a result off by one unit
 * in the last place fails. Since 0.0 and -0.0 compare equal, the floating-point tables for
 * division and round_to also compare sign bits.
 */
#include "core/numbers.hpp"
#include "core/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace brimsolt::core;

TEST(Numbers, IntegerFloorDivisionAndModulo) {
    struct Case { std::int64_t a, b, q, m; };
    const Case cases[] = {{7, 2, 3, 1}, {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {0, 3, 0, 0},
                          {-6, 3, -2, 0}, {INT64_MIN, 1, INT64_MIN, 0}};
    // The quotient rounds down and the remainder takes the divisor's sign, so that a == q * b + m.
    // For -7 and 2 that gives -4 and 1, since -4 * 2 + 1 is -7, where the built-in operators would
    // give -3 and -1.
    for (const auto& c : cases) {
        EXPECT_EQ(floordiv(c.a, c.b), c.q) << c.a << " // " << c.b;
        EXPECT_EQ(floormod(c.a, c.b), c.m) << c.a << " % " << c.b;
    }
    EXPECT_THROW(floordiv(std::int64_t{1}, std::int64_t{0}), ValueError);
    EXPECT_THROW(floormod(std::int64_t{1}, std::int64_t{0}), ValueError);
}

TEST(Numbers, FloatFloorDivisionAndModulo) {
    struct Case { double a, b, q, m; };
    const Case cases[] = {{7.5, 2.0, 3.0, 1.5}, {-7.5, 2.0, -4.0, 0.5}, {7.5, -2.0, -4.0, -0.5},
                          {-0.0, 1.0, -0.0, 0.0}, {0.0, -1.0, -0.0, -0.0}};
    // A zero remainder takes its sign from the divisor: -0.0 by 1.0 leaves 0.0, while 0.0 by -1.0
    // leaves -0.0.
    for (const auto& c : cases) {
        EXPECT_EQ(floordiv(c.a, c.b), c.q);
        EXPECT_EQ(std::signbit(floordiv(c.a, c.b)), std::signbit(c.q));
        EXPECT_EQ(floormod(c.a, c.b), c.m);
        EXPECT_EQ(std::signbit(floormod(c.a, c.b)), std::signbit(c.m));
    }
    EXPECT_THROW(floordiv(1.0, 0.0), ValueError);
}

TEST(Numbers, RoundingHalvesToEven) {
    const std::pair<double, std::int64_t> ints[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2},
                                                    {2.4999999999999996, 2}, {3.7, 4}, {-3.7, -4}};
    for (auto [x, expected] : ints) EXPECT_EQ(round_half_even(x), expected) << x;
    // NaN has no integer value and 1e30 is far above the int64 maximum of about 9.2e18, so both
    // must throw rather than convert.
    EXPECT_THROW(round_half_even(std::nan("")), ValueError);
    EXPECT_THROW(round_half_even(1e30), ValueError);

    // Decimal rounding of the exact binary value (2.675 is stored just below 2.675).
    struct Case { double x; int n; double expected; };
    // Exact ties go to the even digit: 0.125 becomes 0.12 but 0.375 becomes 0.38. A negative n
    // rounds left of the point by the same rule, so at -2 the tie 1250 goes to 1200 and 1350 to
    // 1400.
    const Case cases[] = {{2.675, 2, 2.67}, {0.125, 2, 0.12}, {0.375, 2, 0.38}, {0.285, 2, 0.28},
                          {-1.005, 2, -1.0}, {2.5, 0, 2.0}, {-0.5, 0, -0.0}, {1234.5, -1, 1230.0},
                          {1249.5, -2, 1200.0}, {1250.0, -2, 1200.0}, {1350.0, -2, 1400.0},
                          {123.456, -5, 0.0}, {1e300, -300, 1e300}, {5e-324, 323, 0.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(round_to(c.x, c.n), c.expected) << c.x << " to " << c.n;
        EXPECT_EQ(std::signbit(round_to(c.x, c.n)), std::signbit(c.expected)) << c.x;
    }
    EXPECT_TRUE(std::isinf(round_to(INFINITY, 2)));
}

TEST(Numbers, ShortestRoundTripText) {
    // The pairs bracket the switch to exponent form: 1e15 is written out but 1e16 is not, and
    // 0.0001 stays plain while 1e-05 does not. Whole numbers keep a trailing ".0".
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"}, {1e-05, "1e-05"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
        {0.0001, "0.0001"}, {123456789012345678.0, "1.2345678901234568e+17"}, {-0.0, "-0.0"},
        {1.5e-7, "1.5e-07"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {2.5e100, "2.5e+100"},
        {12345.678, "12345.678"}, {5e-324, "5e-324"}, {0.55, "0.55"}, {15.0, "15.0"},
        {INFINITY, "inf"}, {-INFINITY, "-inf"}, {std::nan(""), "nan"}};
    for (auto [x, text] : cases) EXPECT_EQ(format_double(x), text);
}

TEST(Numbers, WideIntegersAsText) {
    const WideInt two63 = WideInt{1} << 63;
    EXPECT_EQ(to_string(WideInt{0}), "0");
    EXPECT_EQ(to_string(WideInt{-42}), "-42");
    EXPECT_EQ(to_string(two63 + 100), "9223372036854775908");
    EXPECT_EQ(to_string(-two63 * 4), "-36893488147419103232");
    // This is -2^127, the lowest signed 128-bit value. Its magnitude has no positive counterpart
    // in that type, so a conversion that simply negated first would overflow.
    EXPECT_EQ(to_string(-(WideInt{1} << 126) * 2), "-170141183460469231731687303715884105728");
    EXPECT_TRUE(fits_int64(two63 - 1));
    EXPECT_TRUE(fits_int64(-two63));
    // 2^63 is one past the largest int64, while -2^63 is still the smallest one, so the accepted
    // range is not symmetric.
    EXPECT_FALSE(fits_int64(two63));
    EXPECT_FALSE(fits_int64(-two63 - 1));
}

TEST(Numbers, BitLength) {
    EXPECT_EQ(bit_length(0), 0);
    EXPECT_EQ(bit_length(1), 1);
    EXPECT_EQ(bit_length(255), 8);
    EXPECT_EQ(bit_length(256), 9);
    EXPECT_EQ(bit_length(~0ull), 64);
}
