// The passes of the spotting search over the stretches of the recording:
// - The path costs: for every start, the cost of one path of its segment of the template's
//   length, which bounds the cost of that segment's best path from above.
// - The backward pass, one recurrence over a whole table of p rows and the stretch's columns,
//   bounds every start at a limit lambda. A segment's D is at most lambda
//   exactly when the cost of its best path (the sum of the weighted local distances along it,
//   which its last cell holds) less lambda (p + L) is at most 0; along a path that charge is a
//   sum too, lambda for each column the path enters. So V[i][j], the least over every way on
//   from cell (i, j) to the last row of the costs of the cells after it less lambda for each
//   column after it, follows the fill's recurrence backwards, and a start s may hold such a
//   segment only where 2 d(0, s) + V[0][s] - lambda (p + 1) <= 0.
// Rounding makes the fills' sums and the passes' differ in the last bits, so the backward pass
// takes lambda a little larger than asked: by a factor 1 + 16 (p + n) u, more than every
// rounding of either along a path of at most p + n cells can move a sum, relative to the sums
// charged. A NaN or infinite local distance stops every fill that meets it: both passes take
// it as infinite. They ignore the segment lengths and the bound: they may keep a start that
// holds no segment, never leave out one that holds one.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "simd.h"
#include "spotsearch.h"
#include "workspace.h"

namespace featdist {

const double* distancesOf(spotSearch& x, int e0, int nt, double* into) {
    if (x.m.distances != nullptr) return x.m.distances + static_cast<ptrdiff_t>(e0) * x.stride;
    x.localBand(x.ws->refT, x.stride, x.ref.dim, x.rec.values + e0 * x.rec.stride, x.rec.stride,
                nt, into);
    return into;
}

bool computeDistances(spotSearch& x) {
    for (int e0 = 0; e0 < x.n; e0 += LOCAL_BAND) {
        if (stopRequested(x.ws)) return false;
        const int nt = std::min(LOCAL_BAND, x.n - e0);
        double* band = x.m.distances + static_cast<ptrdiff_t>(e0) * x.stride;
        x.localBand(x.ws->refT, x.stride, x.ref.dim, x.rec.values + e0 * x.rec.stride,
                    x.rec.stride, nt, band);
        for (int b = 0; b < nt; ++b) {
            // Four sums at once: the sum only bounds what cells may reach, with a margin far
            // beyond any order's rounding.
            const double* d = band + static_cast<ptrdiff_t>(b) * x.stride;
            double sum[4] = {0.0, 0.0, 0.0, 0.0};
            int i = 1;
            for (; i + 3 < x.p; i += 4)
                for (int l = 0; l < 4; ++l) sum[l] += d[i + l];
            for (; i < x.p; ++i) sum[0] += d[i];
            x.m.columnSum[e0 + b] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
        }
        progressed(x, static_cast<double>(e0 + nt) / x.n);
    }
    return true;
}

// A segment of L columns whose best path costs G has G - c (L - 1) >= reach at the pass's charge
// c, as every way on from (0, s) does: so D = G / (p + L) >= c + (reach - c (p + 1)) / (p + L),
// least at the shortest length where reach <= c (p + 1), else at the longest. Rounding moves G
// and reach by less than 4 (p + L) u c' (p + L) for a segment within lambda, c' the larger of
// the charges at lambda and at the pass's limit: a sixteenth of what is taken off.
double lowestD(const spotSearch& x, int s, double lambda) {
    const double c = chargeOf(x, x.passAt), p = x.p;
    const double over = x.m.reach[s] - c * (p + 1);
    const double below = 64.0 * (p + x.n) * 0x1p-53 * std::max(c, chargeOf(x, lambda));
    return c + over / (p + (over <= 0.0 ? x.lmin : x.lmax)) - below;
}

namespace {

// A local distance as the passes take it: a NaN stops every fill that meets it, as an
// infinite one does.
inline double passed(double d) { return d == d ? d : INFINITY; }

// The frames of the stretches passed over so far, for the progress.
void framesPassed(spotSearch& x, int& done, int frames) {
    done += frames;
    progressed(x, static_cast<double>(done) / std::max(1, x.stretchFrames));
}

// out[-t] += 2 d[t], t = 0 .. count - 1: the diagonal terms one column adds to the path costs
// of the starts before it.
void addDiagonal(double* out, const double* d, int count) {
    for (int t = 0; t < count; ++t) out[-t] += 2 * passed(d[t]);
}

#if defined(__x86_64__)
// passed on every lane: min takes its second operand where the first is NaN.
__attribute__((target("avx512f"), always_inline)) inline __m512d passedLanes(__m512d d) {
    return _mm512_min_pd(d, _mm512_set1_pd(INFINITY));
}

__attribute__((target("avx512f"))) void addDiagonalAvx512(double* out, const double* d, int count) {
    const __m512i reverse = _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
    int t = 0;
    for (; t + 8 <= count; t += 8) {
        const __m512d dd = passedLanes(_mm512_loadu_pd(d + t));
        double* at = out - t - 7;
        _mm512_storeu_pd(at, _mm512_add_pd(_mm512_loadu_pd(at), _mm512_permutexvar_pd(reverse, _mm512_add_pd(dd, dd))));
    }
    addDiagonal(out - t, d + t, count - t);
}
#endif

using addDiagonalFunction = void (*)(double*, const double*, int);

addDiagonalFunction widestAddDiagonal(bool vectors) {
#if defined(__x86_64__)
    if (vectors && processorSets().avx512f) return addDiagonalAvx512;
#endif
    (void)vectors;
    return addDiagonal;
}

// The path costs of the stretch first..last. Column j holds the cell of offset t = j - s of
// start s's path: row t while t < min(p, L) - 1 is on the diagonal (weight 2, the first cell
// too); past the template's last row, row p - 1 (a step along the segment, weight 2); at the
// segment's last column, with a longer template, rows L - 1 (weight 2) and L to p - 1 (steps
// along the template, weight 1). Each start's terms are added in the order of t.
bool pathCostsOver(spotSearch& x, int first, int last, int L, int& done) {
    const int p = x.p;
    const int lastStart = last - L + 1;
    const addDiagonalFunction diagonal = widestAddDiagonal(x.way.wavefront);
    for (int s = first; s <= lastStart; ++s) x.m.pathCost[s] = 0.0;
    for (int j0 = first; j0 <= last; j0 += LOCAL_BAND) {
        if (stopRequested(x.ws)) return false;
        const int nt = std::min(LOCAL_BAND, last - j0 + 1);
        const double* band = distancesOf(x, j0, nt, x.m.passBand);
        for (int b = 0; b < nt; ++b) {
            const int j = j0 + b;
            const double* d = band + static_cast<ptrdiff_t>(b) * x.stride;
            // Offsets t whose start lies in the stretch and leaves room for the segment.
            const int tFrom = std::max(0, j - lastStart), tTo = std::min(L - 1, j - first);
            const int diagonalTo = std::min(tTo, std::min(L, p) - 2);
            if (tFrom <= diagonalTo) diagonal(x.m.pathCost + (j - tFrom), d + tFrom, diagonalTo - tFrom + 1);
            for (int t = std::max(tFrom, diagonalTo + 1); t <= tTo; ++t) {
                double term;
                if (L >= p) {
                    term = 2 * passed(d[p - 1]);
                } else {
                    term = 2 * passed(d[L - 1]);
                    for (int i = L; i < p; ++i) term += passed(d[i]);
                }
                x.m.pathCost[j - t] += term;
            }
        }
        framesPassed(x, done, nt);
    }
    return true;
}

// The backward pass over one band of nt columns, the columns of the band's distances, from the
// highest down. On entry y holds Y of the column after the band (infinities where no column
// follows), on return of the band's first column; V of band column b goes to v[b]. Y of a cell
// is what entering it from the column before costs a path that goes on from it: 2 d - c + V.
// y is readable 8 places either side, where it holds infinities. end is what ending a segment
// at the last row of a column leaves: 0, or infinity where no segment may end in the band.
using passBandFunction = void (*)(const double* band, int stride, int p, int nt, double c,
                                  double end, double* y, double* const* v);

void passBandScalar(const double* band, int stride, int p, int nt, double c, double end,
                    double* y, double* const* v) {
    for (int b = nt - 1; b >= 0; --b) {
        const double* d = band + static_cast<ptrdiff_t>(b) * stride;
        // The last row ends a segment here or goes on along it; above it, a cell goes on up its
        // column or into the next.
        double w = std::min(end, y[p - 1]);
        v[b][p - 1] = w;
        for (int i = p - 2; i >= 0; --i) {
            w = passed(d[i + 1]) + w;
            const double across = y[i] < y[i + 1] ? y[i] : y[i + 1];
            w = across < w ? across : w;
            v[b][i] = w;
        }
        for (int i = 0; i < p; ++i) y[i] = (2 * passed(d[i]) - c) + v[b][i];
    }
}

#if defined(__x86_64__)

#define FEATDIST_PASS_TARGET __attribute__((target("avx512f")))

// Of the rows first .. first + 7, those within 0 .. rows - 1.
inline __mmask8 rowsWithin(int first, int rows) {
    return static_cast<__mmask8>(lanesBetween(-first, rows - 1 - first));
}

// The same recurrence on the band's columns at once, as the fill's wavefront does it: lane k
// carries column b = nt - 1 - k, one row behind lane k - 1, so that at step t it computes row
// p - 2 - t + k from its own row below, done the step before, and lane k - 1's two rows
// beside it, done the two steps before. Rows p - 1 come first, along the band. Lanes past the
// band repeat a column of it and store nothing. Every value is the scalar recurrence's: the
// same operations on the same operands, and min takes the same of two numbers in any order.
FEATDIST_PASS_TARGET void passBandAvx512(const double* band, int stride, int p, int nt, double c,
                                         double end, double* y, double* const* v) {
    alignas(64) double heldX[8], heldY[8];
    const double* column[8];
    double next = y[p - 1];
    for (int k = 0; k < 8; ++k) {
        const int b = k < nt ? nt - 1 - k : nt - 1;
        column[k] = band + static_cast<ptrdiff_t>(b) * stride;
        const double d = passed(column[k][p - 1]);
        const double w = k < nt ? std::min(end, next) : end;
        if (k < nt) v[b][p - 1] = w;
        heldX[k] = d + w;
        heldY[k] = (2 * d - c) + w;
        next = heldY[k];
    }
    if (p > 1) {
        const __m512d charge = _mm512_set1_pd(c);
        const __m512d twoX = _mm512_load_pd(heldX), twoY = _mm512_load_pd(heldY);
        __m512d xo = twoX, y1 = twoY, y2 = twoY;
        const int steps = (p - 1) + 7;
        for (int t0 = 0; t0 < steps; t0 += 8) {
            // Lane k's rows p - 9 - t0 + k .. p - 2 - t0 + k; step s takes the 7 - s-th.
            __m512d dist[8], out[8];
            // Every lane's rows lie within the column, but for the first block and the last,
            // whose lanes outside it wait at row p - 1 or have passed row 0: what they read
            // (the band's rows after the column, or at most 14 before the band's first row, in
            // its margin) goes into no value kept.
            const bool inside = t0 >= 8 && t0 <= p - 9;
            for (int k = 0; k < 8; ++k) dist[k] = _mm512_loadu_pd(column[k] + (p - 9 - t0 + k));
            transpose8(dist);
#pragma GCC unroll 8
            for (int s = 0; s < 8; ++s) {
                const int t = t0 + s, row = p - 2 - t;  // lane 0's
                const __m512d dd = passedLanes(dist[7 - s]);
                // Past row 0, lane 0's neighbours are never used; y holds infinities there.
                const int at = row < -8 ? -8 : row;
                // y1, the step before's, comes last: the other two are ready a step sooner.
                const __m512d w = _mm512_min_pd(shiftIn(y1, y[at]), _mm512_min_pd(xo, shiftIn(y2, y[at + 1])));
                __m512d xn = _mm512_add_pd(dd, w);
                __m512d yn = _mm512_add_pd(_mm512_sub_pd(_mm512_add_pd(dd, dd), charge), w);
                if (t < 7) {
                    // Lanes that have not reached row p - 2 yet hold their row p - 1.
                    const auto waiting = static_cast<__mmask8>(0xffu << (t + 1));
                    xn = _mm512_mask_blend_pd(waiting, xn, twoX);
                    yn = _mm512_mask_blend_pd(waiting, yn, twoY);
                }
                // Last step first, so that each lane's rows come out ascending.
                out[7 - s] = w;
                xo = xn;
                y2 = y1;
                y1 = yn;
            }
            transpose8(out);
            for (int k = 0; k < nt; ++k) {
                if (inside)
                    _mm512_storeu_pd(v[nt - 1 - k] + (p - 9 - t0 + k), out[k]);
                else
                    storeRows(v[nt - 1 - k], p - 9 - t0 + k, rowsWithin(p - 9 - t0 + k, p - 1), out[k]);
            }
        }
    }
    const __m512d charge = _mm512_set1_pd(c);
    for (int i = 0; i < p; i += 8) {
        const __mmask8 rows = rowsWithin(i, p);
        const __m512d d = passedLanes(loadRows(band, i, rows));
        storeRows(y, i, rows, _mm512_add_pd(_mm512_sub_pd(_mm512_add_pd(d, d), charge), loadRows(v[0], i, rows)));
    }
}

#endif

passBandFunction widestPassBand(bool vectors) {
#if defined(__x86_64__)
    if (vectors && processorSets().avx512f) return passBandAvx512;
#endif
    (void)vectors;
    return passBandScalar;
}

// The backward pass at the limit lambda over the stretch first..last, from its last frame back.
bool backwardOver(spotSearch& x, int first, int last, double lambda, int& done) {
    const int p = x.p;
    constexpr int RING = LOCAL_BAND + 1;
    const double c = chargeOf(x, lambda);
    const passBandFunction passBand = widestPassBand(x.way.wavefront);
    double* y = x.m.onwardNext + 8;
    // No column follows the stretch's last.
    std::fill(y - 8, y + p + 8, INFINITY);
    double* v[LOCAL_BAND];
    const int lastStart = std::min(x.nstarts - 1, last - x.lmin + 1);
    for (int j0 = first + (last - first) / LOCAL_BAND * LOCAL_BAND; j0 >= first; j0 -= LOCAL_BAND) {
        if (stopRequested(x.ws)) return false;
        const int nt = std::min(LOCAL_BAND, last - j0 + 1);
        const double* band = distancesOf(x, j0, nt, x.m.passBand);
        for (int b = 0; b < nt; ++b) {
            const int j = j0 + b;
            v[b] = x.m.onward != nullptr ? x.m.onward + static_cast<ptrdiff_t>(j) * p
                                         : x.m.onwardRing + static_cast<ptrdiff_t>(j % RING) * p;
        }
        passBand(band, x.stride, p, nt, c, 0.0, y, v);
        for (int b = 0; b < nt && j0 + b <= lastStart; ++b)
            x.m.reach[j0 + b] = 2 * passed(band[static_cast<ptrdiff_t>(b) * x.stride]) + v[b][0];
        framesPassed(x, done, nt);
    }
    return true;
}

}  // namespace

bool pathCosts(spotSearch& x, int L) {
    int done = 0;
    for (int k = 0; k < x.nstretches; ++k)
        if (!pathCostsOver(x, x.m.stretches[k].first, x.m.stretches[k].last, L, done)) return false;
    return true;
}

bool backwardPass(spotSearch& x, double lambda) {
    int done = 0;
    x.passAt = lambda;
    x.cellsAtPass = x.result->cells;
    // The blocks held were made from the last pass's V: none is held before a pass.
    if (x.m.blockFirst != nullptr) {
        std::fill(x.m.blockFirst, x.m.blockFirst + BLOCKS_HELD, -1);
        std::fill(x.m.blockUsed, x.m.blockUsed + BLOCKS_HELD, 0);
    }
    for (int k = 0; k < x.nstretches; ++k)
        if (!backwardOver(x, x.m.stretches[k].first, x.m.stretches[k].last, lambda, done)) return false;
    return true;
}

bool blockOnward(spotSearch& x, int s, blockBound* out) {
    const int p = x.p, first = s - s % START_BLOCK, until = first + x.lmin - 1;
    *out = {nullptr, 0, 0};
    if (x.m.blockOnward == nullptr || until <= s) return true;
    int slot = 0;
    for (int b = 0; b < BLOCKS_HELD; ++b) {
        if (x.m.blockFirst[b] == first) {
            slot = b;
            break;
        }
        if (x.m.blockUsed[b] < x.m.blockUsed[slot]) slot = b;
    }
    const size_t columns = static_cast<size_t>(x.lmin - 1);
    double* w = x.m.blockOnward + slot * columns * p;
    x.m.blockUsed[slot] = ++x.blockAsks;
    if (x.m.blockFirst[slot] != first) {
        // As the pass does it, from V of column until, but with no end before it. until lies in
        // the stretch that s does, which the pass went over; the columns before s are made for
        // the other starts of the block, and only their distances are read.
        x.m.blockFirst[slot] = -1;
        const double c = chargeOf(x, x.passAt);
        const passBandFunction passBand = widestPassBand(x.way.wavefront);
        double* y = x.m.onwardNext + 8;
        std::fill(y - 8, y + p + 8, INFINITY);
        const double* d = x.m.distances + static_cast<ptrdiff_t>(until) * x.stride;
        const double* v = x.m.onward + static_cast<ptrdiff_t>(until) * p;
        for (int i = 0; i < p; ++i) y[i] = (2 * passed(d[i]) - c) + v[i];
        double* columnsOf[LOCAL_BAND];
        for (int j0 = until - LOCAL_BAND; j0 > first - LOCAL_BAND; j0 -= LOCAL_BAND) {
            if (stopRequested(x.ws)) return false;
            const int from = std::max(first, j0), nt = j0 + LOCAL_BAND - from;
            for (int b = 0; b < nt; ++b) columnsOf[b] = w + static_cast<ptrdiff_t>(from + b - first) * p;
            passBand(distancesOf(x, from, nt, nullptr), x.stride, p, nt, c, INFINITY, y, columnsOf);
        }
        x.m.blockFirst[slot] = first;
    }
    *out = {w, first, until};
    return true;
}

}  // namespace featdist
