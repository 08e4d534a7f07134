// The characters that the reader's number and head parsers classify, in the C locale, and the
// powers of ten that are exact doubles.
#pragma once

namespace featdist {

// The white space of scanf's directives and of strtod, in the C locale.
inline bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 10^k for k = 0..MAX_POW10, each an exact double.
constexpr int MAX_POW10 = 22;
inline constexpr double POW10[MAX_POW10 + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace featdist
