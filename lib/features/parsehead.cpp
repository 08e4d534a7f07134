// The head of a data line without sscanf, for the shape that feature files are written in:
// a frame number of at most 9 digits, which an int holds whatever they are, and a time of at
// most 15 digits with an optional point, which is an integer below 2^53 over a power of ten
// of at most 10^15, both exact doubles, so one IEEE division gives the correctly rounded
// value, as the strtod behind %lf does. The time must be followed by white space or the 'm'
// of "ms": neither can continue a number, so %lf takes exactly these characters and no
// exponent, hex digit or second point. Every other head goes to sscanf itself.
#include <cstdint>
#include <cstdio>

#include "chars.h"
#include "parsehead.h"

namespace featdist {

static const char* skipSpace(const char* p) {
    while (isCSpace(*p)) ++p;
    return p;
}

constexpr int MAX_FRAME_DIGITS = 9;
constexpr int MAX_TIME_DIGITS = 15;

bool scanHeadFast(const char* s, int* frame, double* time, char* type) {
    const char* p = skipSpace(s);
    const bool negativeFrame = (*p == '-');
    if (*p == '-' || *p == '+') ++p;
    const char* digits = p;
    while (isDigit(*p)) ++p;
    if (p == digits || p - digits > MAX_FRAME_DIGITS) return false;
    int n = 0;
    for (const char* d = digits; d < p; ++d) n = n * 10 + (*d - '0');

    p = skipSpace(p);
    if (p[0] != 'p' || p[1] != 'n' || p[2] != 't') return false;
    p = skipSpace(p + 3);

    const bool negativeTime = (*p == '-');
    if (*p == '-' || *p == '+') ++p;
    uint64_t m = 0;  // wraps harmlessly past MAX_TIME_DIGITS, where it is not used
    int count = 0;
    int fraction = 0;
    for (; isDigit(*p); ++p, ++count) m = m * 10 + static_cast<uint64_t>(*p - '0');
    if (*p == '.')
        for (++p; isDigit(*p); ++p, ++count, ++fraction) m = m * 10 + static_cast<uint64_t>(*p - '0');
    if (count == 0 || count > MAX_TIME_DIGITS) return false;

    // Only white space or the 'm' of "ms" gets past here, and neither continues a number.
    p = skipSpace(p);
    if (p[0] != 'm' || p[1] != 's') return false;
    p = skipSpace(p + 2);
    if (*p == '\0') return false;

    const double t = static_cast<double>(m) / POW10[fraction];
    *frame = negativeFrame ? -n : n;
    *time = negativeTime ? -t : t;
    *type = *p;
    return true;
}

int scanHead(const char* s, int* frame, double* time, char* type) {
    if (scanHeadFast(s, frame, time, type)) return 3;
    return std::sscanf(s, "%d pnt %lf ms %c:", frame, time, type);
}

}  // namespace featdist
