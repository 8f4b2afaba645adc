/*
 * Division, rounding and decimal text for whole numbers and doubles, under rules that differ from
 * C++'s truncation toward zero. Both floating division functions go through one helper, so
 * quotient and remainder come from the same correction. Rounding to decimals works on printed
 * digits rather than by scaling with a power of ten, which would bring in a binary error of its
 * own. No state is kept between calls.
 */
#include "core/numbers.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.hpp"

namespace brimsolt::core {

std::int64_t floordiv(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ValueError("integer division or modulo by zero");
    std::int64_t q = a / b;
    // C++ truncates toward zero, so an inexact quotient of operands with different signs is one
    // too high: -7 / 2 gives -3, corrected to -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t floormod(std::int64_t a, std::int64_t b) {
    if (b == 0) throw ValueError("integer division or modulo by zero");
    std::int64_t m = a % b;
    // The remainder of % has the sign of `a`; adding `b` once moves it to the divisor's side. For
    // -7 and 2, -1 becomes 1.
    if (m != 0 && ((m < 0) != (b < 0))) m += b;
    return m;
}

namespace {

// Quotient and remainder of floating division, rounded toward minus infinity.
void float_divmod(double a, double b, double& floor_q, double& mod) {
    if (b == 0.0) throw ValueError("float divmod()");
    // For -7.5 and 2, fmod gives -1.5 and the quotient is -6 / 2 = -3; the sign correction turns
    // them into 0.5 and -4, and -4 * 2 + 0.5 is -7.5 again.
    mod = std::fmod(a, b);
    double div = (a - mod) / b;
    if (mod != 0.0) {
        if ((b < 0) != (mod < 0)) {
            mod += b;
            div -= 1.0;
        }
    } else {
        mod = std::copysign(0.0, b);
    }
    if (div != 0.0) {
        floor_q = std::floor(div);
        // The division above may land just below a whole number, and floor would then drop a full
        // unit; this puts it back.
        if (div - floor_q > 0.5) floor_q += 1.0;
    } else {
        floor_q = std::copysign(0.0, a / b);
    }
}

}  // namespace

double floordiv(double a, double b) {
    double q, m;
    float_divmod(a, b, q, m);
    return q;
}

double floormod(double a, double b) {
    double q, m;
    float_divmod(a, b, q, m);
    return m;
}

std::int64_t round_half_even(double x) {
    if (!std::isfinite(x)) throw ValueError("cannot round a non-finite number to an integer");
    double r = std::nearbyint(x);  // the default rounding mode: to nearest, ties to even
    // The upper bound is 2^63 itself with >=, because the largest 64-bit integer has no exact
    // double. -2^63 does fit and passes.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        throw ValueError("rounded number does not fit in 64 bits");
    return static_cast<std::int64_t>(r);
}

namespace {

// Rounds the exact decimal expansion of x (as printed by "%.1100f") to a multiple of
// 10^(-ndigits) with ndigits < 0, halves to even.
double round_to_tens(double x, int ndigits) {
    // A double has at most 309 digits before the point and 1074 after it, so 1100 decimals print
    // it exactly and 2000 bytes hold the text.
    std::vector<char> buf(2000);
    int len = std::snprintf(buf.data(), buf.size(), "%.1100f", std::fabs(x));
    std::string exact(buf.data(), static_cast<std::size_t>(len));
    std::string whole = exact.substr(0, exact.find('.'));
    std::string fraction = exact.substr(exact.find('.') + 1);
    const std::size_t drop = static_cast<std::size_t>(-ndigits);
    // Fewer digits than are dropped means less than a tenth of the unit, hence zero. With equally
    // many, `keep` is empty and counts as an even 0: to hundreds, 50 gives 0 and 60 gives 100.
    if (drop > whole.size()) return std::copysign(0.0, x);
    std::string keep = whole.substr(0, whole.size() - drop);
    std::string rest = whole.substr(whole.size() - drop) + fraction;
    // Compare the dropped part with one half.
    int cmp = 0;
    if (rest[0] > '5') cmp = 1;
    else if (rest[0] < '5') cmp = -1;
    else cmp = rest.find_first_not_of('0', 1) == std::string::npos ? 0 : 1;
    // Only an exact half looks at the last kept digit: to hundreds, 1250 keeps 12 and gives 1200,
    // while 1350 goes from 13 to 1400.
    bool up = cmp > 0 || (cmp == 0 && !keep.empty() && ((keep.back() - '0') % 2 == 1));
    if (keep.empty()) keep = "0";
    if (up) {
        // The carry turns trailing nines into zeros. For 9960 to hundreds, "99" becomes "00" and
        // then gains a leading 1, giving 10000.
        int i = static_cast<int>(keep.size()) - 1;
        while (i >= 0 && keep[static_cast<std::size_t>(i)] == '9') keep[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) keep.insert(keep.begin(), '1');
        else ++keep[static_cast<std::size_t>(i)];
    }
    std::string text = keep + std::string(drop, '0');
    return std::copysign(std::strtod(text.c_str(), nullptr), x);
}

}  // namespace

double round_to(double x, int ndigits) {
    if (!std::isfinite(x) || x == 0.0) return x;
    // Past 340 decimals a rounding step is far smaller than the gap between neighbouring doubles,
    // so x would come back unchanged anyway.
    if (ndigits > 340) return x;
    if (ndigits < 0) {
        if (ndigits < -330) return std::copysign(0.0, x);
        return round_to_tens(x, ndigits);
    }
    // glibc prints the correctly rounded decimal of the exact binary value, ties to even.
    std::vector<char> buf(400 + static_cast<std::size_t>(ndigits));
    // The tie rule applies to the stored value, not to the literal: 2.675 is stored slightly below
    // and gives 2.67 at two decimals, while 0.125 is an exact tie and gives 0.12.
    std::snprintf(buf.data(), buf.size(), "%.*f", ndigits, x);
    double r = std::strtod(buf.data(), nullptr);
    if (std::isinf(r)) throw ValueError("rounded value too large to represent");
    return r;
}

std::string format_double(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision argument to_chars writes the fewest digits that read back to x; the rest
    // only rearranges them.
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    // sci is [-]d[.ddd]e(+|-)xx
    std::string sign;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        sign = "-";
        pos = 1;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    const int exponent = std::atoi(sci.c_str() + e + 1);
    if (exponent >= -4 && exponent < 16) {
        std::string out;
        if (exponent < 0) {
            // 0.00012 has digits "12" and exponent -4, so three zeros follow the point.
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else {
            const std::size_t point = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= point) {
                // 1500.0 has digits "15" and four places before the point: two zeros are filled in
                // and ".0" marks it as a double.
                out = digits + std::string(point - digits.size(), '0') + ".0";
            } else {
                out = digits.substr(0, point) + "." + digits.substr(point);
            }
        }
        return sign + out;
    }
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    std::string exp_text = std::to_string(std::abs(exponent));
    if (exp_text.size() < 2) exp_text = "0" + exp_text;
    return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exp_text;
}

int bit_length(std::uint64_t n) { return static_cast<int>(std::bit_width(n)); }

std::string to_string(WideInt n) {
    if (fits_int64(n)) return std::to_string(static_cast<std::int64_t>(n));
    const bool negative = n < 0;
    // Adding 1 before negating keeps the most negative value in range; the unsigned addition
    // afterwards restores the magnitude.
    unsigned __int128 mag = negative ? static_cast<unsigned __int128>(-(n + 1)) + 1 : static_cast<unsigned __int128>(n);
    std::string digits;
    while (mag != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
        mag /= 10;
    }
    return negative ? "-" + digits : digits;
}

bool fits_int64(WideInt n) {
    return n >= static_cast<WideInt>(INT64_MIN) && n <= static_cast<WideInt>(INT64_MAX);
}

}  // namespace brimsolt::core
