// The DP recurrence eight test frames at a time, on AVX-512. Within one test frame every cell
// waits for the cell before it; cells of neighbouring test frames one row apart do not wait
// for each other. So lane k of a vector carries test frame jg + k, one row behind lane k - 1:
// at step t it computes row 1 + t - k, and every step advances eight independent chains.
#include "wavefront.h"

#include <cstdint>

#include "simd.h"
#include "step.h"

namespace featdist {

#if defined(__x86_64__)

#define FEATDIST_WAVEFRONT_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,bmi2")))

// Bit 8s + k moves to bit 8k + s: eight steps' masks of eight lanes become, byte by byte,
// each lane's eight rows.
static inline uint64_t transposeBits(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// What one group of test frames carries from step to step.
struct wavefrontState {
    __m512d v1;            // each lane's value at the step before: its previous row
    __m512d v2;            // each lane's value two steps before
    __m512d row0;          // each lane's row 0, held until the lane reaches row 1
    const double* left;    // test frame jg - 1, complete: lane 0's neighbours
    double* g[8];          // each lane's cells of g
    uint8_t* pg[8];        // each lane's step codes
    int p;                 // reference frames
    int lanes;             // lanes that carry a test frame of the table
};

// Eight steps from step t0 on. In a steady block every lane is between rows 1 and p - 1 at
// every step, so no lane needs masking; the others mask the lanes outside the table. Returns
// false at the first cell that reaches the bound.
template <bool Steady>
FEATDIST_WAVEFRONT_TARGET static inline bool wavefrontBlock(wavefrontState& w, const double* d,
                                                            int stride, int t0) {
    const int p = w.p;
    const unsigned laneMask = (1u << w.lanes) - 1;
    const __m512d bound = _mm512_set1_pd(FEATDIST_MAX_G);

    // Local distances of the eight steps: row k of the band from the row lane k is on.
    __m512d dist[8];
    for (int k = 0; k < 8; ++k) dist[k] = _mm512_loadu_pd(d + k * stride + (1 + t0 - k));
    transpose8(dist);

    __m512d out[8];
    uint8_t wins1[8], wins2[8];  // c1Wins and mWins of each step
#pragma GCC unroll 8
    for (int s = 0; s < 8; ++s) {
        const int step = t0 + s;
        // Lane 0's neighbours in test frame jg - 1; past its last row they are never used.
        const int row = (Steady || 1 + step < p) ? 1 + step : p - 1;
        const __m512d l1 = shiftIn(w.v1, w.left[row]);
        const __m512d l2 = shiftIn(w.v2, w.left[row - 1]);
        const __m512d dd = dist[s];
        const __m512d d2 = _mm512_add_pd(dd, dd);
        const __m512d c1 = _mm512_add_pd(w.v1, dd);
        const __m512d c2 = _mm512_add_pd(l2, d2);
        const __m512d c3 = _mm512_add_pd(l1, d2);
        // For finite candidates the chosen value is the smallest, whatever the order of the
        // minima; a candidate that is not finite stops the run, and the caller then finds the
        // stop and its value with the exact choice.
        // m = c2 > c1 ? c1 : c2, exactly: the first minimum is the choice between c1 and c2.
        const __m512d m = _mm512_min_pd(c1, c2);
        __m512d v = _mm512_min_pd(m, c3);
        const __mmask8 c1Wins = _mm512_cmp_pd_mask(c2, c1, _CMP_GT_OQ);
        const __mmask8 mWins = _mm512_cmp_pd_mask(c3, m, _CMP_GT_OQ);
        const __mmask8 below = _mm512_cmp_pd_mask(v, bound, _CMP_LT_OQ);
        if constexpr (Steady) {
            if ((laneMask & ~static_cast<unsigned>(below)) != 0) return false;
        } else {
            // Lanes that have not reached row 1 yet hold their row 0.
            if (step < 7)
                v = _mm512_mask_blend_pd(static_cast<__mmask8>(~lanesBetween(0, step)), v, w.row0);
            const unsigned active = lanesBetween(step - (p - 2), step) & laneMask;
            if ((active & ~static_cast<unsigned>(below)) != 0) return false;
        }
        out[s] = v;
        wins1[s] = c1Wins;
        wins2[s] = mWins;
        w.v2 = w.v1;
        w.v1 = v;
    }

    // Lane k's eight values are rows 1 + t0 - k .. 8 + t0 - k of its test frame.
    transpose8(out);
    uint64_t m1, m2;  // bit 8s + k: lane k at step t0 + s
    __builtin_memcpy(&m1, wins1, sizeof m1);
    __builtin_memcpy(&m2, wins2, sizeof m2);
    const uint64_t b1 = transposeBits(m1), b2 = transposeBits(m2);
    for (int k = 0; k < w.lanes; ++k) {
        const int first = 1 + t0 - k;
        const unsigned rows = Steady ? 0xff : lanesBetween(1 - first, (p - 1) - first);
        // code = mWins ? (c1Wins ? 1 : 2) : 3, a byte per row
        const uint64_t w2 = _pdep_u64((b2 >> (8 * k)) & 0xff, 0x0101010101010101ull);
        const uint64_t w1 = _pdep_u64((b1 >> (8 * k)) & (b2 >> (8 * k)) & 0xff,
                                      0x0101010101010101ull);
        const uint64_t codes = 0x0303030303030303ull - w2 - w1;
        if constexpr (Steady) {
            _mm512_storeu_pd(w.g[k] + first, out[k]);
            __builtin_memcpy(w.pg[k] + first, &codes, sizeof codes);
        } else if (rows != 0) {
            _mm512_mask_storeu_pd(w.g[k] + first, static_cast<__mmask8>(rows), out[k]);
            _mm_mask_storeu_epi8(w.pg[k] + first, static_cast<__mmask16>(rows),
                                 _mm_cvtsi64_si128(static_cast<long long>(codes)));
        }
    }
    return true;
}

FEATDIST_WAVEFRONT_TARGET static bool fillRowsAvx512(const dpTables& t, int jg, int lanes,
                                                     const double* d, int stride) {
    wavefrontState w;
    w.p = t.p;
    w.lanes = lanes;
    w.left = gColumn(t, jg - 1);
    // Lanes beyond the table repeat a real test frame, harmlessly: nothing of theirs is kept.
    alignas(64) double row0[8];
    for (int k = 0; k < 8; ++k) {
        const int j = jg + (k < lanes ? k : 0);
        w.g[k] = gColumn(t, j);
        w.pg[k] = &pgAt(t, 0, j);
        row0[k] = w.g[k][0];
    }
    w.row0 = _mm512_load_pd(row0);
    w.v1 = w.row0;
    w.v2 = w.row0;

    // Lane 7 finishes row p - 1 at step p + 5; every lane is inside the table from step 7 to
    // step p - 2.
    const int p = t.p;
    const int steps = (p - 1) + 7;
    int t0 = 0;
    for (; t0 < steps && (t0 < 7 || t0 + 7 > p - 2); t0 += 8)
        if (!wavefrontBlock<false>(w, d, stride, t0)) return false;
    for (; t0 + 7 <= p - 2; t0 += 8)
        if (!wavefrontBlock<true>(w, d, stride, t0)) return false;
    for (; t0 < steps; t0 += 8)
        if (!wavefrontBlock<false>(w, d, stride, t0)) return false;
    return true;
}

bool wavefrontAvailable() {
    const vectorSets& v = processorSets();
    return v.avx512f && v.avx512bw && v.avx512vl && v.bmi2;
}

bool fillRowsWavefront(const dpTables& t, int jg, int lanes, const double* d, int stride) {
    return fillRowsAvx512(t, jg, lanes, d, stride);
}

#else

bool wavefrontAvailable() { return false; }
bool fillRowsWavefront(const dpTables&, int, int, const double*, int) { return false; }

#endif

}  // namespace featdist
