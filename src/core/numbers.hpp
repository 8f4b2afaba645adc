// Number helpers with the rounding rules the generator relies on.
#pragma once

#include <cstdint>
#include <string>

namespace brimsolt::core {

// Integer division and modulo rounding toward minus infinity (the remainder takes the
// divisor's sign). Division by zero throws ValueError.
std::int64_t floordiv(std::int64_t a, std::int64_t b);
std::int64_t floormod(std::int64_t a, std::int64_t b);
// The same for doubles: floor(a / b) and a - b * floor(a / b) with the divisor's sign.
double floordiv(double a, double b);
double floormod(double a, double b);

// Nearest integer, halves to the even neighbour. ValueError for NaN or infinity.
std::int64_t round_half_even(double x);
// x rounded to `ndigits` decimals as correctly rounded decimal rounding of its exact
// binary value (halves to even); negative ndigits round to tens, hundreds, ...
// NaN and infinities come back unchanged.
double round_to(double x, int ndigits);

// The shortest text that reads back to the same double, spelled "1.0", "0.5", "1e-05",
// "1e+16", "1.5e+300", "inf", "-inf", "nan": positional for decimal exponents -4..15,
// scientific otherwise.
std::string format_double(double x);

// Number of bits needed for |n| (0 for 0).
int bit_length(std::uint64_t n);

}  // namespace brimsolt::core
