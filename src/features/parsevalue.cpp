// Number conversion for the value lists: strtod's value, end position and ERANGE, faster on the
// plain decimals that feature files hold. A number of at most 15 digits with an optional
// point, such as -5.6742, is an integer m < 2^53 divided by a power of ten of at most 10^15,
// both exact in a double, so one IEEE division rounds it correctly, as strtod does; it can
// neither overflow nor underflow. Anything else (a sign other than '-', an exponent, hex,
// infinity, NaN, more digits, a leading point) goes to strtod itself.
#include <cstdint>
#include <cstdlib>

#include "parsevalue.h"

namespace featdist {

static bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
static bool isDigit(char c) { return c >= '0' && c <= '9'; }

static const double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int MAX_DIGITS = 15;

double parseValue(const char* s, char** end) {
    const char* p = s;
    while (isCSpace(*p)) ++p;
    // The end of the line ends every value list: no number, and strtod would say the same.
    if (*p == '\0') {
        *end = const_cast<char*>(s);
        return 0.0;
    }
    const bool negative = (*p == '-');
    if (negative) ++p;
    if (isDigit(*p)) {
        uint64_t m = 0;  // wraps harmlessly past MAX_DIGITS, where it is not used
        int digits = 0;
        int fraction = 0;
        for (; isDigit(*p); ++p, ++digits) m = m * 10 + (*p - '0');
        if (*p == '.')
            for (++p; isDigit(*p); ++p, ++digits, ++fraction) m = m * 10 + (*p - '0');
        // An exponent or a letter after the number is strtod's to read.
        const char c = *p;
        const bool plainEnd = !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '.';
        if (digits <= MAX_DIGITS && plainEnd) {
            double v = static_cast<double>(m) / POW10[fraction];
            *end = const_cast<char*>(p);
            return negative ? -v : v;
        }
    }
    return std::strtod(s, end);
}

}  // namespace featdist
