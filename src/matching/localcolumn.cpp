// Local-distance kernel. Built with -fno-math-errno so that sqrt can stay in vector registers:
// the sums are never negative, so sqrt never has an errno to set anyway. The AVX2 clone runs
// the same IEEE operations in the same order, with no contraction into FMA, so its results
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

#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void localColumn(const double* refT, int stride, int n, const double* t, double* d) {
    for (int i0 = 0; i0 < stride; i0 += LOCAL_BLOCK) {
        double acc[LOCAL_BLOCK] = {};
        for (int k = 0; k < n; ++k) {
            const double tk = t[k];
            const double* r = refT + static_cast<long>(k) * stride + i0;
            for (int b = 0; b < LOCAL_BLOCK; ++b) {
                double diff = r[b] - tk;
                acc[b] += diff * diff;
            }
        }
        for (int b = 0; b < LOCAL_BLOCK; ++b) d[i0 + b] = std::sqrt(acc[b]);
    }
}

}  // namespace featdist
