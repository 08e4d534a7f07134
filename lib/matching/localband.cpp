// Local-distance kernel. Built with -fno-math-errno so that sqrt can stay in vector registers:
// the sums are never negative, so sqrt never has an errno to set anyway. The AVX variants run
// the same IEEE operations in the same order, with no contraction into FMA, so their results
// are those of the baseline variant; the tests hold every variant to that.
#include <cmath>

#include "localband.h"
#include "nansum.h"
#include "simd.h"

namespace featdist {

int localStride(int p) {
    int stride = (p + LOCAL_BLOCK - 1) / LOCAL_BLOCK * LOCAL_BLOCK;
    // Rows a multiple of 1 KiB apart fall into the same few L1 sets, and the kernel walks
    // down the rows: one block more keeps them apart.
    if (stride % 128 == 0) stride += LOCAL_BLOCK;
    return stride;
}

int transposeReference(const featdist_view& ref, int n, double* refT) {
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
static void localBandBaseline(const double* refT, int stride, int n, const double* test,
                              ptrdiff_t testStride, int nt, double* d) {
    for (int i0 = 0; i0 < stride; i0 += LOCAL_BLOCK) {
        for (int b = 0; b < nt; ++b) {
            const double* t = test + b * testStride;
            double acc[LOCAL_BLOCK] = {};
            for (int k = 0; k < n; ++k) {
                const double tk = t[k];
                const double* r = refT + static_cast<ptrdiff_t>(k) * stride + i0;
                for (int x = 0; x < LOCAL_BLOCK; ++x) {
                    double diff = r[x] - tk;
                    acc[x] += diff * diff;
                }
            }
            double* out = d + static_cast<ptrdiff_t>(b) * stride + i0;
            for (int x = 0; x < LOCAL_BLOCK; ++x)
                out[x] = (acc[x] == acc[x])
                             ? std::sqrt(acc[x])
                             : std::sqrt(firstNaNSquare(refT + i0 + x, stride, t, n));
        }
    }
}

#if defined(__x86_64__)
// The same sums with the vectors spelt out: the compilers leave the square roots and the NaN
// test scalar when they vectorise the loops of localBandBaseline themselves.

// Writes the square roots of a block's sums; a lane whose sum is NaN takes the root of its
// first NaN square instead, as the frame distance does.
__attribute__((target("avx512f"))) static inline void finishAvx512(__m512d sum, double* out,
                                                                   const double* refCol,
                                                                   int stride, const double* t,
                                                                   int n) {
    _mm512_storeu_pd(out, _mm512_sqrt_pd(sum));
    __mmask8 nan = _mm512_cmp_pd_mask(sum, sum, _CMP_UNORD_Q);
    for (int x = 0; nan != 0; ++x, nan >>= 1)
        if (nan & 1) out[x] = std::sqrt(firstNaNSquare(refCol + x, stride, t, n));
}

// Two test frames over one block of 32 reference frames: eight independent sums per value.
__attribute__((target("avx512f"))) static void localBandAvx512(const double* refT, int stride,
                                                               int n, const double* test,
                                                               ptrdiff_t testStride, int nt,
                                                               double* d) {
    static_assert(LOCAL_BLOCK == 32);
    for (int i0 = 0; i0 < stride; i0 += LOCAL_BLOCK) {
        const double* block = refT + i0;
        for (int b = 0; b < nt; b += 2) {
            const double* t0 = test + b * testStride;
            const double* t1 = (b + 1 < nt) ? t0 + testStride : t0;
            __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            __m512d e0 = a0, e1 = a0, e2 = a0, e3 = a0;
            for (int k = 0; k < n; ++k) {
                const double* r = block + static_cast<ptrdiff_t>(k) * stride;
                const __m512d r0 = _mm512_loadu_pd(r), r1 = _mm512_loadu_pd(r + 8);
                const __m512d r2 = _mm512_loadu_pd(r + 16), r3 = _mm512_loadu_pd(r + 24);
                const __m512d u = _mm512_set1_pd(t0[k]), w = _mm512_set1_pd(t1[k]);
                __m512d x;
                x = _mm512_sub_pd(r0, u), a0 = _mm512_add_pd(a0, _mm512_mul_pd(x, x));
                x = _mm512_sub_pd(r1, u), a1 = _mm512_add_pd(a1, _mm512_mul_pd(x, x));
                x = _mm512_sub_pd(r2, u), a2 = _mm512_add_pd(a2, _mm512_mul_pd(x, x));
                x = _mm512_sub_pd(r3, u), a3 = _mm512_add_pd(a3, _mm512_mul_pd(x, x));
                x = _mm512_sub_pd(r0, w), e0 = _mm512_add_pd(e0, _mm512_mul_pd(x, x));
                x = _mm512_sub_pd(r1, w), e1 = _mm512_add_pd(e1, _mm512_mul_pd(x, x));
                x = _mm512_sub_pd(r2, w), e2 = _mm512_add_pd(e2, _mm512_mul_pd(x, x));
                x = _mm512_sub_pd(r3, w), e3 = _mm512_add_pd(e3, _mm512_mul_pd(x, x));
            }
            double* out = d + b * static_cast<ptrdiff_t>(stride) + i0;
            finishAvx512(a0, out, block, stride, t0, n);
            finishAvx512(a1, out + 8, block + 8, stride, t0, n);
            finishAvx512(a2, out + 16, block + 16, stride, t0, n);
            finishAvx512(a3, out + 24, block + 24, stride, t0, n);
            if (b + 1 == nt) break;
            out += stride;
            finishAvx512(e0, out, block, stride, t1, n);
            finishAvx512(e1, out + 8, block + 8, stride, t1, n);
            finishAvx512(e2, out + 16, block + 16, stride, t1, n);
            finishAvx512(e3, out + 24, block + 24, stride, t1, n);
        }
    }
}

__attribute__((target("avx2"))) static inline void finishAvx2(__m256d sum, double* out,
                                                              const double* refCol, int stride,
                                                              const double* t, int n) {
    _mm256_storeu_pd(out, _mm256_sqrt_pd(sum));
    int nan = _mm256_movemask_pd(_mm256_cmp_pd(sum, sum, _CMP_UNORD_Q));
    for (int x = 0; nan != 0; ++x, nan >>= 1)
        if (nan & 1) out[x] = std::sqrt(firstNaNSquare(refCol + x, stride, t, n));
}

// One test frame over one block of 32 reference frames: eight independent sums per value.
__attribute__((target("avx2"))) static void localBandAvx2(const double* refT, int stride, int n,
                                                          const double* test,
                                                          ptrdiff_t testStride, int nt,
                                                          double* d) {
    for (int i0 = 0; i0 < stride; i0 += LOCAL_BLOCK) {
        const double* block = refT + i0;
        for (int b = 0; b < nt; ++b) {
            const double* t = test + b * testStride;
            __m256d a[8];
            for (int x = 0; x < 8; ++x) a[x] = _mm256_setzero_pd();
            for (int k = 0; k < n; ++k) {
                const double* r = block + static_cast<ptrdiff_t>(k) * stride;
                const __m256d u = _mm256_set1_pd(t[k]);
                for (int x = 0; x < 8; ++x) {
                    const __m256d diff = _mm256_sub_pd(_mm256_loadu_pd(r + 4 * x), u);
                    a[x] = _mm256_add_pd(a[x], _mm256_mul_pd(diff, diff));
                }
            }
            double* out = d + b * static_cast<ptrdiff_t>(stride) + i0;
            for (int x = 0; x < 8; ++x) finishAvx2(a[x], out + 4 * x, block + 4 * x, stride, t, n);
        }
    }
}
#endif

int localBandVariants(localBandVariant* out) {
    int count = 0;
    out[count++] = {"baseline", localBandBaseline};
#if defined(__x86_64__)
    if (processorSets().avx2) out[count++] = {"avx2", localBandAvx2};
    if (processorSets().avx512f) out[count++] = {"avx512f", localBandAvx512};
#endif
    return count;
}

localBandFunction widestLocalBand() {
    localBandVariant variants[LOCAL_BAND_VARIANTS];
    return variants[localBandVariants(variants) - 1].run;
}

}  // namespace featdist
