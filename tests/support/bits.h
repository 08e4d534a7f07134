// A double's bits, for comparisons that must tell NaNs and zeros apart.
#pragma once

#include <cstdint>
#include <cstring>

inline uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double fromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}
