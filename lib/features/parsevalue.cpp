// Number conversion for the value lists: strtod's value, end position and ERANGE, faster on the
// decimals that feature files hold. A decimal number is an integer m times 10^e10. When m is at
// most 2^53 and |e10| at most 22, both m and 10^|e10| are exact doubles, so one IEEE
// multiplication or division gives the correctly rounded value, which is what strtod returns;
// such a result can neither overflow nor underflow. Everything else (more significant digits,
// larger exponents, hex, infinity, NaN, no digits at all) goes to strtod itself.
#include <cstdint>
#include <cstdlib>

#include "chars.h"
#include "parsevalue.h"

namespace featdist {

constexpr uint64_t MAX_EXACT = uint64_t{1} << 53;
// 19 digits always fit in 64 bits; digits beyond are not collected.
constexpr int MAX_COLLECTED = 19;
// Far beyond any exponent a double can take, and small enough that adding it to the digit
// count of a line cannot overflow an int.
constexpr int EXPONENT_CAP = 100000;

double parseValue(const char* s, char** end) {
    const char* p = s;
    while (isCSpace(*p)) ++p;
    // The end of the line ends every value list: no number, and strtod would say the same.
    if (*p == '\0') {
        *end = const_cast<char*>(s);
        return 0.0;
    }
    const bool negative = (*p == '-');
    if (*p == '-' || *p == '+') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return std::strtod(s, end);

    uint64_t m = 0;
    int collected = 0;  // digits in m, counted from its first nonzero one
    int e10 = 0;
    bool anyDigit = false;
    bool dropped = false;  // a nonzero digit did not fit into m
    // Leading zeros add nothing to m, so they take no place among the collected digits.
    for (; *p == '0'; ++p) anyDigit = true;
    for (; isDigit(*p); ++p) {
        anyDigit = true;
        if (collected < MAX_COLLECTED) {
            m = m * 10 + static_cast<uint64_t>(*p - '0');
            ++collected;
        } else {
            dropped |= (*p != '0');
            ++e10;
        }
    }
    if (*p == '.') {
        ++p;
        if (m == 0)
            for (; *p == '0'; ++p, --e10) anyDigit = true;
        for (; isDigit(*p); ++p) {
            anyDigit = true;
            if (collected < MAX_COLLECTED) {
                m = m * 10 + static_cast<uint64_t>(*p - '0');
                ++collected;
                --e10;
            } else {
                dropped |= (*p != '0');
            }
        }
    }
    if (!anyDigit) return std::strtod(s, end);

    // An 'e' belongs to the number only with at least one digit after it (and its sign).
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        const bool negativeExponent = (*q == '-');
        if (*q == '-' || *q == '+') ++q;
        if (isDigit(*q)) {
            int x = 0;
            for (; isDigit(*q); ++q)
                if (x < EXPONENT_CAP) x = x * 10 + (*q - '0');
            e10 += negativeExponent ? -x : x;
            p = q;
        }
    }

    // Trailing zeros of a long m move into the exponent; the value stays the same.
    while (m > MAX_EXACT && m % 10 == 0) {
        m /= 10;
        ++e10;
    }
    if (dropped || m > MAX_EXACT || e10 < -MAX_POW10 || e10 > MAX_POW10)
        return std::strtod(s, end);

    const double mm = static_cast<double>(m);
    const double v = e10 >= 0 ? mm * POW10[e10] : mm / POW10[-e10];
    *end = const_cast<char*>(p);
    return negative ? -v : v;
}

}  // namespace featdist
