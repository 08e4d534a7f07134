// Number conversion for the value lists. std::from_chars is correctly rounded, like strtod, but
// knows no signs other than '-', no hex, infinity or NaN, no leading white space and no errno.
// It therefore takes only what it provably reads the same way: an optional '-', a digit, and
// a result that is a normal, non-zero double followed by a character that cannot extend the
// number. Everything else goes to strtod itself.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "featdist.h"

namespace featdist {

static bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
static bool isDigit(char c) { return c >= '0' && c <= '9'; }
static bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

double parseValue(const char* s, char** end) {
    const char* p = s;
    while (isCSpace(*p)) ++p;
    const char* digits = (*p == '-') ? p + 1 : p;
    if (isDigit(*digits)) {
        double v;
        // A window is enough: a number cut by its end is followed by a character that could
        // extend it, and is handed to strtod below.
        const char* limit = p + ::strnlen(p, 64);
        auto [stop, ec] = std::from_chars(p, limit, v, std::chars_format::general);
        // A result at or below the smallest normal double may be an underflow, which strtod
        // flags with ERANGE even when it rounds up to that smallest normal; a letter, digit or
        // point after the number may be hex or a form from_chars reads differently.
        if (ec == std::errc() && std::isfinite(v) && std::fabs(v) > DBL_MIN && !isAlnum(*stop) &&
            *stop != '.') {
            *end = const_cast<char*>(stop);
            return v;
        }
    }
    return std::strtod(s, end);
}

}  // namespace featdist
