// Local distances of a band of test frames against every reference frame at once.
#pragma once

#include "featdist.h"

namespace featdist {

constexpr int LOCAL_BLOCK = 32;  // reference frames whose sums stay in registers together
constexpr int LOCAL_BAND = 8;    // test frames per pass over the reference
// Room for a padded reference row: whole blocks, and one block more (see transposeReference).
constexpr int LOCAL_PADDED_MAX =
    (MAXNFRAME + LOCAL_BLOCK - 1) / LOCAL_BLOCK * LOCAL_BLOCK + LOCAL_BLOCK;

// Copies the first n values of p reference frames component-major into refT (value k of
// frame i at k * stride + i), zero-padding each row to the stride. Returns stride, a whole
// number of blocks and at most LOCAL_PADDED_MAX.
int transposeReference(const featureFrame* ref, int p, int n, double* refT);

// d[b * stride + i] = distance(reference frame i, test[b], n) for b < nt (at most
// LOCAL_BAND) and i < stride, bit for bit: each sum runs over k = 0..n-1 in order before its
// square root. n must be positive.
void localBand(const double* refT, int stride, int n, const featureFrame* test, int nt,
               double* d);

// The same kernel for each instruction set that this processor runs, the widest last;
// localBand uses the last.
using localBandFunction = void (*)(const double*, int, int, const featureFrame*, int, double*);
struct localBandVariant {
    const char* name;
    localBandFunction run;
};
constexpr int LOCAL_BAND_VARIANTS = 3;
// Fills out (room for LOCAL_BAND_VARIANTS) and returns how many there are.
int localBandVariants(localBandVariant* out);

}  // namespace featdist
