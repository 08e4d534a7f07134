// Filling the table of one start of a segment, and giving the fill up once no segment still to
// come can lie within the limit.
//
// With a limit and V of a backward pass at hand, a fill computes only the cells that may lie
// on the path of a segment within the limit: a cell is live when g + V does not exceed the
// charge of its columns, as the give-up rule tests a whole column. The best path of a segment
// within the limit passes live cells alone, each of which takes its value from the one before
// it on that path; so the cells left out (read as infinite) change no live cell, and the
// segments within the limit come out bit for bit as from the whole table. Column j's live cells
// lie at or below the first live cell of column j - 1, and below that only where a live cell
// feeds them: across from column j - 1, or down their own column. Before the last column of the
// start's shortest segment, the bound of its block (blockOnward) stands for V where it is held:
// it bounds the ways on that a segment of the start can take as V does, and lies no lower.
//
// Two things the whole table would show are then out of sight: the segments above the limit,
// which such a fill never records (so a later, larger limit fills the start again), and a cell
// left out that reaches the bound, which stops every later column. A column is kept only where
// what its cells left out can reach is shown to stay below the bound: every cell above the
// rows computed lies at most a path down the column from row 0, every cell below them a path
// down from the last row computed. Where that cannot be shown, the start is filled whole.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "localband.h"
#include "matching.h"
#include "simd.h"
#include "spotsearch.h"

namespace featdist {

int columnsOf(const spotSearch& x, int s, int last) { return std::min(x.lmax, last - s + 1); }

bool needsFill(const spotSearch& x, int s, int columns, double lambda) {
    const int to = x.m.searchedTo[s];
    return to < 0 || (to < columns && x.m.givenUpAt[s] < lambda);
}

namespace {

// The give-up rule. Every path on from the last column filled passes one of its cells, so
// with V of a backward pass at a limit of at least lambda (which bounds from below the cost of
// every way on from a cell less the charge of its columns at lambda), no segment ending later
// has a D of lambda or less once the least of g + V over that column exceeds the allowance of
// the column.
bool cannotReachLimit(const spotSearch& x, const double* g, int s, int last, double lambda) {
    const double* v = x.m.onward + static_cast<ptrdiff_t>(s + last) * x.p;
    double best = INFINITY;
    for (int i = 0; i < x.p; ++i) {
        // A NaN sum stands for a NaN distance on the way, which stops every fill there.
        const double sum = g[i] + v[i];
        best = sum < best ? sum : best;
    }
    return best - allowance(x, lambda, last) > 0.0;
}

double dOf(const spotSearch& x, double g, int j) {
    return g / (static_cast<double>(x.p) + static_cast<double>(j + 1));
}

// The whole table of start s: every segment from column searchedTo[s] on is recorded.
int fillWhole(spotSearch& x, int s, int columns, double lambda) {
    const int first = std::max(x.m.searchedTo[s], x.lmin - 1);
    // From the first segment again, after a fill of live cells: those it recorded come out the
    // same, and a shorter one that it did not record must not be held to a longer one that it
    // did.
    if (first == x.lmin - 1) x.m.bestOfStart[s] = NAN;
    x.m.searchedTo[s] = columns;
    x.m.givenUpAt[s] = -INFINITY;
    dpTables& t = x.ws->t;
    featdist_result stop{};
    const bool giveUp = lambda < INFINITY && x.m.onward != nullptr;
    for (int j0 = 0, nt = 1; j0 < columns; j0 += nt, nt = std::min(LOCAL_BAND, columns - j0)) {
        if (stopRequested(x.ws)) return FEATDIST_STOPPED;
        const double* band = distancesOf(x, s + j0, nt, x.ws->band);
        const bool complete = fillBand(t, j0, nt, band, x.stride, x.way.wavefront, &stop);
        const int done = complete ? j0 + nt : stop.j;
        x.result->cells += static_cast<long long>(x.p) * (done - j0);
        for (int j = std::max(j0, first); j < done; ++j)
            if (!addSegment(x, {dOf(x, gAt(t, x.p - 1, j), j), s, s + j})) return FEATDIST_NO_MEMORY;
        if (!complete) {
            // The bound stops every later column too.
            x.m.searchedTo[s] = std::max(columns, x.lmax);
            return FEATDIST_OK;
        }
        const int last = j0 + nt - 1;
        if (giveUp && last + 1 < columns && cannotReachLimit(x, gColumn(t, last), s, last, lambda)) {
            x.m.searchedTo[s] = std::max(first, last + 1);
            x.m.givenUpAt[s] = lambda;
            return FEATDIST_OK;
        }
    }
    return FEATDIST_OK;
}

// What a fill of live cells may not be able to settle.
constexpr int MAYBE_BOUND = -1;

// The live rows of a column of g: lo..hi (-1 when none), and the rows computed, from..to, row 0
// always.
struct liveRows {
    int lo, hi, from, to;
};

#if defined(__x86_64__)

#define FEATDIST_LIVE_TARGET __attribute__((target("avx512f")))

// One band of a fill of live cells, in the fill's wavefront form: lane k carries column
// j0 + k, one row behind lane k - 1, from row a down; lanes go on while a cell they or the
// lane before them just computed is live, and lane 0 while the column before the band feeds it.
struct liveBand {
    const double* d;         // the band's local distances: lane k's row i at d[k * stride + i]
    int stride;
    const double* left;      // column j0 - 1: infinite outside the rows it computed, row 0 kept
    double* g[8];            // each lane's column of g
    const double* v[8];      // and of V
    alignas(64) double row0[8];   // each lane's row 0, done
    alignas(64) double charge[8]; // what a path from the lane's cells may cost, g + V
    int p, lanes, a;
    int feedTo;              // the last row of lane 0 that the column before may feed
    int to[8], lo[8], hi[8]; // out: each lane's last row computed and its live rows
};

// false where a cell computed reaches the bound or is NaN.
FEATDIST_LIVE_TARGET bool fillLiveBand(liveBand& b) {
    const int p = b.p, a = b.a;
    const __m512d bound = _mm512_set1_pd(FEATDIST_MAX_G), inf = _mm512_set1_pd(INFINITY);
    // What a lane holds before it reaches row a: row a - 1 of its column, row 0 or left out.
    const __m512d above = a == 1 ? _mm512_load_pd(b.row0) : inf;
    const unsigned laneMask = (1u << b.lanes) - 1;
    const int lastStep = (p - 1 - a) + (b.lanes - 1);
    for (int k = 0; k < 8; ++k) b.lo[k] = b.hi[k] = -1;
    __m512d v1 = above, v2 = above;
    int t0 = 0;
    for (;; t0 += 8) {
        __m512d dist[8];
        for (int k = 0; k < 8; ++k) dist[k] = _mm512_loadu_pd(b.d + k * b.stride + (a + t0 - k));
        transpose8(dist);
        __m512d out[8];
        // Lanes active at a step whose cell reaches the bound: checked once the block is done,
        // before anything of it is kept. In a steady block every lane is active at every step.
        const bool steady = t0 >= 7 && t0 + 7 <= p - 1 - a;
        unsigned reached = 0;
        __mmask8 notBelow = 0;
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) {
            const int step = t0 + s;
            const int row = std::min(a + step, p - 1);  // lane 0's; past the last, unused
            const __m512d l1 = shiftIn(v1, b.left[row]);
            const __m512d l2 = shiftIn(v2, b.left[row - 1]);
            const __m512d dd = dist[s];
            const __m512d d2 = _mm512_add_pd(dd, dd);
            const __m512d c1 = _mm512_add_pd(v1, dd);
            const __m512d c2 = _mm512_add_pd(l2, d2);
            const __m512d c3 = _mm512_add_pd(l1, d2);
            __m512d v = _mm512_min_pd(_mm512_min_pd(c1, c2), c3);
            if (step < 7) v = _mm512_mask_blend_pd(static_cast<__mmask8>(~lanesBetween(0, step)), v, above);
            if (steady) {
                notBelow |= _mm512_cmp_pd_mask(v, bound, _CMP_NLT_UQ);
            } else {
                const unsigned active = lanesBetween(step - (p - 1 - a), step) & laneMask;
                const auto below = static_cast<unsigned>(_mm512_cmp_pd_mask(v, bound, _CMP_LT_OQ));
                reached |= active & ~below;
            }
            out[s] = v;
            v2 = v1;
            v1 = v;
        }
        if (reached != 0 || (notBelow & laneMask) != 0) return false;
        transpose8(out);
        unsigned frontier = 0;
        // Every lane's rows lie within a .. p - 1, but for the first block and the last.
        const bool inside = t0 >= 8 && a + t0 + 8 <= p;
        for (int k = 0; k < b.lanes; ++k) {
            const int first = a + t0 - k;
            const auto rows = inside ? static_cast<__mmask8>(0xff)
                                     : static_cast<__mmask8>(lanesBetween(a - first, (p - 1) - first));
            if (rows == 0) continue;
            storeRows(b.g[k], first, rows, out[k]);
            const __m512d sum = _mm512_add_pd(out[k], loadRows(b.v[k], first, rows));
            const auto live = static_cast<unsigned>(_mm512_mask_cmp_pd_mask(
                rows, _mm512_sub_pd(sum, _mm512_set1_pd(b.charge[k])), _mm512_setzero_pd(), _CMP_LE_OQ));
            if (live == 0) continue;
            if (b.lo[k] < 0) b.lo[k] = first + __builtin_ctz(live);
            b.hi[k] = first + 31 - __builtin_clz(live);
            frontier |= live & 0xc0u;
        }
        const int last = t0 + 7;
        if (last >= lastStep || (frontier == 0 && a + last >= b.feedTo)) break;
    }
    for (int k = 0; k < 8; ++k) b.to[k] = std::min(p - 1, a + t0 + 7 - k);
    return true;
}

// The first and last rows i of a column whose g[i] + v[i] stays within charge, as the kernel
// tests a cell (-1 for none).
FEATDIST_LIVE_TARGET void liveRowsOf(const double* g, const double* v, double charge, int p, int* lo, int* hi) {
    *lo = *hi = -1;
    const __m512d c = _mm512_set1_pd(charge);
    for (int i = 0; i < p; i += 8) {
        const auto rows = static_cast<__mmask8>(lanesBetween(0, p - 1 - i));
        const __m512d sum = _mm512_add_pd(loadRows(g, i, rows), loadRows(v, i, rows));
        const auto live = static_cast<unsigned>(
            _mm512_mask_cmp_pd_mask(rows, _mm512_sub_pd(sum, c), _mm512_setzero_pd(), _CMP_LE_OQ));
        if (live == 0) continue;
        if (*lo < 0) *lo = i + __builtin_ctz(live);
        *hi = i + 31 - __builtin_clz(live);
    }
}

// Whether a fill of live cells can run here.
bool liveFillAvailable(const spotSearch& x, double lambda) {
    return x.way.wavefront && lambda < INFINITY && x.m.onward != nullptr && x.p >= 2;
}

// The cells of g left out of column j of start s, above rows from..to and below, stay below
// the bound: by a margin far beyond any rounding of a sum of the column's distances.
bool leftOutBelowBound(const spotSearch& x, int s, int j, const liveRows& r, const double* g) {
    const double reach = std::max(g[0], g[r.to]) + x.m.columnSum[s + j];
    return reach <= 0.999 * FEATDIST_MAX_G;
}

// Column 0 of start s into g, made once for the frame; false where it reaches the bound.
bool columnZeroOf(spotSearch& x, int s, double* g) {
    const int p = x.p;
    double* zero = x.m.columnZero + static_cast<ptrdiff_t>(s) * p;
    if (!x.m.zeroMade[s]) {
        const double* d = distancesOf(x, s, 1, x.ws->band);
        zero[0] = 2 * d[0];
        for (int i = 1; i < p; ++i) {
            zero[i] = zero[i - 1] + d[i];
            if (!(zero[i] < FEATDIST_MAX_G)) {
                zero[0] = NAN;
                break;
            }
        }
        x.m.zeroMade[s] = 1;
    }
    if (!(zero[0] == zero[0])) return false;
    std::copy(zero, zero + p, g);
    return true;
}

// The fill of live cells of start s at lambda, recording every segment within lambda from
// column lmin - 1 on. MAYBE_BOUND where a cell left out might reach the bound.
int fillLive(spotSearch& x, int s, int columns, double lambda) {
    dpTables& t = x.ws->t;
    const int p = x.p;
    // As the kernel tests a cell, on the same operands.
    const auto live = [](double g, double v, double charge) { return (g + v) - charge <= 0.0; };
    auto record = [&](int j) {
        const double D = dOf(x, gAt(t, p - 1, j), j);
        return j < x.lmin - 1 || !(D <= lambda) || addSegment(x, {D, s, s + j});
    };
    // Column 0 whole, made once for the frame where there is room, as a fill makes it: down the
    // template from twice the first distance.
    if (x.m.columnZero == nullptr) {
        featdist_result stop{};
        if (!fillBand(t, 0, 1, distancesOf(x, s, 1, x.ws->band), x.stride, false, &stop)) return MAYBE_BOUND;
    } else if (!columnZeroOf(x, s, gColumn(t, 0))) {
        return MAYBE_BOUND;
    }
    x.result->cells += p;
    blockBound block;
    if (!blockOnward(x, s, &block)) return FEATDIST_STOPPED;
    auto onwardOf = [&](int f) {
        return f < block.until ? block.w + static_cast<ptrdiff_t>(f - block.first) * p
                               : x.m.onward + static_cast<ptrdiff_t>(f) * p;
    };
    const charges ch = chargesAt(x, lambda);
    liveRows r{-1, -1, 1, p - 1};
    const double* g0 = gColumn(t, 0);
    liveRowsOf(g0, onwardOf(s), allowance(x, ch, 0), p, &r.lo, &r.hi);
    if (!record(0)) return FEATDIST_NO_MEMORY;
    liveBand b;
    b.stride = x.stride;
    b.p = p;
    for (int j0 = 1, nt; j0 < columns && r.lo >= 0; j0 += nt) {
        if (stopRequested(x.ws)) return FEATDIST_STOPPED;
        nt = std::min(LOCAL_BAND, columns - j0);
        const double* band = distancesOf(x, s + j0, nt, x.ws->band);
        // Row 0 along the band, as the whole fill makes it.
        double* left = gColumn(t, j0 - 1);
        double row0 = left[0];
        for (int k = 0; k < 8; ++k) {
            const int j = j0 + std::min(k, nt - 1);
            if (k < nt) {
                row0 = row0 + 2 * band[static_cast<ptrdiff_t>(k) * x.stride];
                if (!(row0 < FEATDIST_MAX_G)) return MAYBE_BOUND;
                gColumn(t, j)[0] = row0;
            }
            b.g[k] = gColumn(t, j);
            b.v[k] = onwardOf(s + j);
            b.row0[k] = b.g[k][0];
            b.charge[k] = allowance(x, ch, j);
        }
        b.a = std::max(1, r.lo);
        // The column before reads as infinite outside the rows it computed.
        for (int i = std::max(1, b.a - 1); i < r.from; ++i) left[i] = INFINITY;
        for (int i = r.to + 1; i < p; ++i) left[i] = INFINITY;
        b.d = band;
        b.left = left;
        b.lanes = nt;
        b.feedTo = r.hi + 1;
        if (!fillLiveBand(b)) return MAYBE_BOUND;
        for (int k = 0; k < nt; ++k) {
            const int j = j0 + k;
            const liveRows lane{b.lo[k], b.hi[k], b.a, b.to[k]};
            x.result->cells += 1 + (lane.to - lane.from + 1);
            if (!leftOutBelowBound(x, s, j, lane, b.g[k])) return MAYBE_BOUND;
            if (lane.to == p - 1 && !record(j)) return FEATDIST_NO_MEMORY;
        }
        const int k = nt - 1;
        r = {b.lo[k], b.hi[k], b.a, b.to[k]};
        if (live(b.row0[k], b.v[k][0], b.charge[k])) r.lo = 0;
        if (r.lo == 0 && r.hi < 0) r.hi = 0;
    }
    return FEATDIST_OK;
}

#else

bool liveFillAvailable(const spotSearch&, double) { return false; }
int fillLive(spotSearch&, int, int, double) { return MAYBE_BOUND; }

#endif

}  // namespace

int fillStart(spotSearch& x, int s, int columns, double lambda) {
    ++x.result->starts;
    if (liveFillAvailable(x, lambda)) {
        // Every segment within lambda again, as fillWhole does from the first.
        x.m.bestOfStart[s] = NAN;
        const int status = fillLive(x, s, columns, lambda);
        if (status != MAYBE_BOUND) {
            // The segments above lambda are not recorded: a larger limit fills it again.
            x.m.searchedTo[s] = x.lmin - 1;
            x.m.givenUpAt[s] = lambda;
            return status;
        }
        x.m.searchedTo[s] = -1;
    }
    return fillWhole(x, s, columns, lambda);
}

}  // namespace featdist
