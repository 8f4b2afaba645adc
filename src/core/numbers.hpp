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

// A whole number wider than 64 bits: seeds derived from a seed (seed x 7919 + 13, seed + 101)
// keep the exact value that unbounded integers give.
using WideInt = __int128;
// Decimal digits, with a leading "-" when negative.
std::string to_string(WideInt n);
// Whether `n` fits a signed 64-bit integer.
bool fits_int64(WideInt n);

}  // namespace brimsolt::core
