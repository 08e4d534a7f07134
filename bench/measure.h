// What the benchmark programs share: the median of their rounds, and whether two matches are
// the same to the last bit.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "featdist/featdist.h"

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline bool sameMatch(const featdist_match& a, const featdist_match& b) {
    return a.ref == b.ref && a.start == b.start && a.end == b.end &&
           std::memcmp(&a.D, &b.D, sizeof(double)) == 0;
}
