// Local distances of one test frame against every reference frame at once.
#pragma once

#include "featdist.h"

namespace featdist {

constexpr int LOCAL_BLOCK = 8;  // reference frames whose sums stay in registers together
constexpr int LOCAL_PADDED_MAX = (MAXNFRAME + LOCAL_BLOCK - 1) / LOCAL_BLOCK * LOCAL_BLOCK;

// Copies the first n values of p reference frames component-major into refT (value k of
// frame i at k * stride + i), zero-padding each component to a whole block. Returns stride.
int transposeReference(const featureFrame* ref, int p, int n, double* refT);

// d[i] = distance(reference frame i, t, n) for i < stride, bit for bit: each sum runs over
// k = 0..n-1 in order before its square root. n must be positive.
void localColumn(const double* refT, int stride, int n, const double* t, double* d);

}  // namespace featdist
