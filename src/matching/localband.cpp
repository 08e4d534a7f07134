// Local-distance kernel. Built with -fno-math-errno so that sqrt can stay in vector registers:
// the sums are never negative, so sqrt never has an errno to set anyway. The AVX variants run
// the same IEEE operations in the same order, with no contraction into FMA, so their results
// are those of the baseline variant; the tests hold every variant to that.
#include <cmath>

#include "localband.h"
#include "nansum.h"

namespace featdist {

int localStride(int p) {
    int stride = (p + LOCAL_BLOCK - 1) / LOCAL_BLOCK * LOCAL_BLOCK;
    // Rows a multiple of 1 KiB apart fall into the same few L1 sets, and the kernel walks
    // down the rows: one block more keeps them apart.
    if (stride % 128 == 0) stride += LOCAL_BLOCK;
    return stride;
}

int transposeReference(const seqView& ref, int n, double* refT) {
    const int stride = localStride(ref.nframe);
    for (int k = 0; k < n; ++k) {
        double* row = refT + static_cast<ptrdiff_t>(k) * stride;
        const double* v = ref.values + k;
        for (int i = 0; i < ref.nframe; ++i) row[i] = v[i * ref.stride];
        for (int i = ref.nframe; i < stride; ++i) row[i] = 0.0;
    }
    return stride;
}

// A block of reference frames (n x LOCAL_BLOCK values) stays in L1 while every test frame of
// the band passes over it; the LOCAL_BLOCK sums are independent chains, one per frame.
// Inlined into one wrapper per instruction set below, each compiling it for its own.
__attribute__((always_inline)) static inline void localBandBody(const double* refT, int stride,
                                                                int n, const double* test,
                                                                ptrdiff_t testStride, int nt,
                                                                double* d) {
    for (int i0 = 0; i0 < stride; i0 += LOCAL_BLOCK) {
        for (int b = 0; b < nt; ++b) {
            const double* t = test + b * testStride;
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
            if (anyNaN)
                for (int x = 0; x < LOCAL_BLOCK; ++x)
                    if (acc[x] != acc[x])
                        out[x] = std::sqrt(firstNaNSquare(refT + i0 + x, stride, t, n));
        }
    }
}

static void localBandBaseline(const double* refT, int stride, int n, const double* test,
                              ptrdiff_t testStride, int nt, double* d) {
    localBandBody(refT, stride, n, test, testStride, nt, d);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) static void localBandAvx2(const double* refT, int stride, int n,
                                                          const double* test,
                                                          ptrdiff_t testStride, int nt,
                                                          double* d) {
    localBandBody(refT, stride, n, test, testStride, nt, d);
}

__attribute__((target("avx512f"))) static void localBandAvx512(const double* refT, int stride,
                                                               int n, const double* test,
                                                               ptrdiff_t testStride, int nt,
                                                               double* d) {
    localBandBody(refT, stride, n, test, testStride, nt, d);
}
#endif

int localBandVariants(localBandVariant* out) {
    int count = 0;
    out[count++] = {"baseline", localBandBaseline};
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) out[count++] = {"avx2", localBandAvx2};
    if (__builtin_cpu_supports("avx512f")) out[count++] = {"avx512f", localBandAvx512};
#endif
    return count;
}

// The widest instruction set the processor has.
static localBandFunction widestLocalBand() {
    localBandVariant variants[LOCAL_BAND_VARIANTS];
    return variants[localBandVariants(variants) - 1].run;
}

void localBand(const double* refT, int stride, int n, const double* test, ptrdiff_t testStride,
               int nt, double* d) {
    // Set once, thread-safely, before any use; never changed.
    static const localBandFunction widest = widestLocalBand();
    widest(refT, stride, n, test, testStride, nt, d);
}

}  // namespace featdist
