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

#if defined(__x86_64__)
namespace featdist {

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
