// Local-distance kernel. Built with -fno-math-errno so that sqrt can stay in vector registers:
// the sums are never negative, so sqrt never has an errno to set anyway. The AVX clones run
// the same IEEE operations in the same order, with no contraction into FMA, so their results
// are those of the baseline clone.
#include <cmath>

#include "localcolumn.h"

namespace featdist {

int transposeReference(const featureFrame* ref, int p, int n, double* refT) {
    const int stride = (p + LOCAL_BLOCK - 1) / LOCAL_BLOCK * LOCAL_BLOCK;
    for (int k = 0; k < n; ++k) {
        double* row = refT + static_cast<long>(k) * stride;
        for (int i = 0; i < p; ++i) row[i] = ref[i].value[k];
        for (int i = p; i < stride; ++i) row[i] = 0.0;
    }
    return stride;
}

// The frame distance of one strided reference frame, operation for operation.
static double sumInOrder(const double* r, int stride, const double* t, int n) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        double diff = r[static_cast<long>(k) * stride] - t[k];
        sum = sumStep(sum, diff * diff);
    }
    return std::sqrt(sum);
}

// A block of reference frames (n x LOCAL_BLOCK values) stays in L1 while every test frame of
// the band passes over it; the LOCAL_BLOCK sums are independent chains, one per frame.
#if defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void localBand(const double* refT, int stride, int n, const featureFrame* test, int nt,
               double* d) {
    for (int i0 = 0; i0 < stride; i0 += LOCAL_BLOCK) {
        for (int b = 0; b < nt; ++b) {
            const double* t = test[b].value;
            double acc[LOCAL_BLOCK] = {};
            for (int k = 0; k < n; ++k) {
                const double tk = t[k];
                const double* r = refT + static_cast<long>(k) * stride + i0;
                for (int x = 0; x < LOCAL_BLOCK; ++x) {
                    double diff = r[x] - tk;
                    acc[x] += diff * diff;
                }
            }
            double* out = d + static_cast<long>(b) * stride + i0;
            bool anyNaN = false;
            for (int x = 0; x < LOCAL_BLOCK; ++x) {
                out[x] = std::sqrt(acc[x]);
                anyNaN |= (acc[x] != acc[x]);
            }
            // Which NaN a vector sum ends with is the compiler's business; the distance keeps
            // the first one, so sums that met a NaN are redone in order.
            if (anyNaN)
                for (int x = 0; x < LOCAL_BLOCK; ++x)
                    if (acc[x] != acc[x]) out[x] = sumInOrder(refT + i0 + x, stride, t, n);
        }
    }
}

}  // namespace featdist
