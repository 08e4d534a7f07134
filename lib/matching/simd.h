// The x86 vector intrinsics, for the kernels that choose their instruction set at run time.
#pragma once

#if defined(__x86_64__)
// g++ 12 warns of the undefined vector that its own intrinsics start from, in every file that
// uses them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#endif

namespace featdist {

// The instruction sets of this processor that a kernel may choose, asked once: every kernel
// that picks its code at run time picks it from here.
struct vectorSets {
    bool avx2;
    bool avx512f;
    bool avx512vl;
    bool avx512bw;
    bool bmi2;
};

inline const vectorSets& processorSets() {
    static const vectorSets sets = [] {
        vectorSets v{};
#if defined(__x86_64__)
        __builtin_cpu_init();
        v.avx2 = __builtin_cpu_supports("avx2");
        v.avx512f = __builtin_cpu_supports("avx512f");
        v.avx512vl = __builtin_cpu_supports("avx512vl");
        v.avx512bw = __builtin_cpu_supports("avx512bw");
        v.bmi2 = __builtin_cpu_supports("bmi2");
#endif
        return v;
    }();
    return sets;
}

}  // namespace featdist

#if defined(__x86_64__)
#include <cstdint>

namespace featdist {

// The lanes lo..hi, clipped to 0..7, as a mask.
inline unsigned lanesBetween(int lo, int hi) {
    if (lo < 0) lo = 0;
    if (hi > 7) hi = 7;
    if (hi < lo) return 0;
    return ((2u << hi) - 1) & ~((1u << lo) - 1);
}

// Each lane takes the value of the lane below it; lane 0 takes x.
__attribute__((target("avx512f"), always_inline)) inline __m512d shiftIn(__m512d v, double x) {
    return _mm512_castsi512_pd(
        _mm512_alignr_epi64(_mm512_castpd_si512(v), _mm512_castpd_si512(_mm512_set1_pd(x)), 7));
}

// Rows first .. first + 7 of a column, those outside mask as 0 and unread: first may lie
// before the column's start, the rows outside it masked.
__attribute__((target("avx512f"), always_inline)) inline __m512d loadRows(const double* column,
                                                                          int first, __mmask8 mask) {
    const auto at = reinterpret_cast<const double*>(reinterpret_cast<uintptr_t>(column) +
                                                    static_cast<intptr_t>(first) * 8);
    return _mm512_maskz_loadu_pd(mask, at);
}

__attribute__((target("avx512f"), always_inline)) inline void storeRows(double* column, int first,
                                                                        __mmask8 mask, __m512d v) {
    auto* at = reinterpret_cast<double*>(reinterpret_cast<uintptr_t>(column) +
                                         static_cast<intptr_t>(first) * 8);
    _mm512_mask_storeu_pd(at, mask, v);
}

// Rows become columns: out[k][s] = in[s][k]. Inlined into the kernels, whose instruction sets
// all hold avx512f.
__attribute__((target("avx512f"), always_inline)) inline void transpose8(__m512d r[8]) {
    const __m512d a0 = _mm512_unpacklo_pd(r[0], r[1]), a1 = _mm512_unpackhi_pd(r[0], r[1]);
    const __m512d a2 = _mm512_unpacklo_pd(r[2], r[3]), a3 = _mm512_unpackhi_pd(r[2], r[3]);
    const __m512d a4 = _mm512_unpacklo_pd(r[4], r[5]), a5 = _mm512_unpackhi_pd(r[4], r[5]);
    const __m512d a6 = _mm512_unpacklo_pd(r[6], r[7]), a7 = _mm512_unpackhi_pd(r[6], r[7]);
    const __m512d b0 = _mm512_shuffle_f64x2(a0, a2, 0x88), b1 = _mm512_shuffle_f64x2(a0, a2, 0xDD);
    const __m512d b2 = _mm512_shuffle_f64x2(a1, a3, 0x88), b3 = _mm512_shuffle_f64x2(a1, a3, 0xDD);
    const __m512d c0 = _mm512_shuffle_f64x2(a4, a6, 0x88), c1 = _mm512_shuffle_f64x2(a4, a6, 0xDD);
    const __m512d c2 = _mm512_shuffle_f64x2(a5, a7, 0x88), c3 = _mm512_shuffle_f64x2(a5, a7, 0xDD);
    r[0] = _mm512_shuffle_f64x2(b0, c0, 0x88);
    r[4] = _mm512_shuffle_f64x2(b0, c0, 0xDD);
    r[2] = _mm512_shuffle_f64x2(b1, c1, 0x88);
    r[6] = _mm512_shuffle_f64x2(b1, c1, 0xDD);
    r[1] = _mm512_shuffle_f64x2(b2, c2, 0x88);
    r[5] = _mm512_shuffle_f64x2(b2, c2, 0xDD);
    r[3] = _mm512_shuffle_f64x2(b3, c3, 0x88);
    r[7] = _mm512_shuffle_f64x2(b3, c3, 0xDD);
}

}  // namespace featdist
#endif
