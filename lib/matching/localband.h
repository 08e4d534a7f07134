// Local distances of a band of test frames against every reference frame at once.
#pragma once

#include <cstddef>

#include "core.h"

namespace featdist {

constexpr int LOCAL_BLOCK = 32;  // reference frames whose sums stay in registers together
constexpr int LOCAL_BAND = 8;    // test frames per pass over the reference
// Doubles beside a band of local distances that its readers may touch: the kernels read a
// band's rows whole, a little past the last, and the lanes of the spotting search's backward
// pass a little before the first. A band's room keeps this much on the side it is read past.
constexpr int BAND_MARGIN = 16;

// The row stride of a component-major reference of p frames: whole blocks, and at most one
// block more.
int localStride(int p);

// Copies the first n values of the frames of ref component-major into refT (value k of frame
// i at k * stride + i), zero-padding each row to the stride. Returns stride, localStride(p).
int transposeReference(const featdist_view& ref, int n, double* refT);

// The local-distance kernel: d[b * stride + i] = frameDistance(reference frame i, test frame
// b, n) for b < nt (at most LOCAL_BAND) and i < stride, bit for bit: each sum runs over
// k = 0..n-1 in order before its square root. Test frame b's values begin at
// test + b * testStride. n must be positive. There is one for each instruction set that this
// processor runs, the widest last.
using localBandFunction = void (*)(const double*, int, int, const double*, ptrdiff_t, int,
                                   double*);
struct localBandVariant {
    const char* name;
    localBandFunction run;
};
constexpr int LOCAL_BAND_VARIANTS = 3;
// Fills out (room for LOCAL_BAND_VARIANTS) and returns how many there are.
int localBandVariants(localBandVariant* out);
// The widest of them, which the fill runs; a fill asks once and keeps the answer.
localBandFunction widestLocalBand();

}  // namespace featdist
