// Why a pair given up could not have won. The fill gives a pair up only with positive frame
// distances (dimension above 0), and then:
// - Along a path, an accumulated distance never decreases, in floating point too: each step
//   adds d or 2 * d with d >= 0, and a + b >= a when b >= 0, rounding being monotonic.
// - A path from (0, 0) to (p - 1, q - 1) enters every test frame's column j > 0 once, by a
//   diagonal or horizontal step, whose weight is 2; (0, 0) itself holds 2 * d(0, 0).
// - So if B(j) is a lower bound of every cell of column j, then fl(B(j) + 2 * m(j + 1)), where
//   m(j + 1) is at most every local distance of column j + 1, is a lower bound of every cell of
//   column j + 1 (rounding is monotonic in each operand), and so on to the last column, whose
//   bound is at most g[p - 1][q - 1]. Rounded the same way, bound / (p + q) <= D.
// - The bound starts from the smallest cell of the last complete column, or before any cell
//   from 0. For the next frames' m, the band's local distances serve where they are computed,
//   and beyond them the distance of each test frame to the box that holds every reference
//   frame: with lo <= r <= hi in each value, |fl(r - t)| >= fl(t - hi) for t > hi and
//   >= fl(lo - t) for t < lo, and the rest of the frame distance (squares, their sum in order,
//   the square root) is monotonic too.
// A pair whose bound already exceeds the limit (or equals it, where a tie would lose) can
// neither win nor tie. A NaN or an infinite local distance ends the fill at the bound anyway.
#include "giveup.h"

#include <cmath>
#include <cstdlib>

#include "tablemem.h"

namespace featdist {

// The smallest of n values, in eight independent chains. Where a NaN is among them, the result
// may be any of them: a NaN local distance or cell ends the fill at the bound anyway.
double smallest(const double* v, int n) {
    double acc[8];
    int i = 0;
    if (n >= 8) {
        for (int x = 0; x < 8; ++x) acc[x] = v[x];
        for (i = 8; i + 8 <= n; i += 8)
            for (int x = 0; x < 8; ++x) acc[x] = (v[i + x] < acc[x]) ? v[i + x] : acc[x];
    } else {
        for (int x = 0; x < 8; ++x) acc[x] = v[0];
    }
    for (; i < n; ++i) acc[0] = (v[i] < acc[0]) ? v[i] : acc[0];
    double m = acc[0];
    for (int x = 1; x < 8; ++x) m = (acc[x] < m) ? acc[x] : m;
    return m;
}

namespace {

// Whether a lower bound of the last cell of the tables of ws shows that D cannot win.
bool exceeds(const featdist_workspace* ws, double bound) {
    const giveUpRule& a = ws->rule;
    const double D = bound / (static_cast<double>(ws->t.p) + static_cast<double>(ws->t.q));
    return D > a.limit || (D == a.limit && a.loseTies);
}

// The bound of the last column, from bound, a lower bound of every cell of column j.
double boundFrom(const featdist_workspace* ws, int j, double bound) {
    const double* box = static_cast<const double*>(ws->bounds.data);
    for (int k = j + 1; k < ws->t.q; ++k) bound = bound + 2 * box[k];
    return bound;
}

bool giveUp(featdist_workspace* ws, int columns) {
    ws->givenUp = true;
    ws->columns = columns;
    return true;
}

}  // namespace

bool startGivingUp(featdist_workspace* ws, const featdist_view& ref, const featdist_view& test,
                   const giveUpRule& rule) {
    ws->rule = rule;
    if (!rule.on) return true;
    const int dim = ref.dim, q = test.nframe;
    const size_t values = static_cast<size_t>(dim) * static_cast<size_t>(q);
    const size_t need = static_cast<size_t>(q) + 2 * static_cast<size_t>(dim) +
                        (rule.testT == nullptr ? values : 0);
    double* box = static_cast<double*>(reserveScratch(ws->bounds, need * sizeof(double)));
    if (box == nullptr) {
        ws->rule = giveUpRule{};
        return true;
    }
    // The box that holds every reference frame, and the test's values value-major.
    const double* lo = rule.refLo;
    const double* hi = rule.refHi;
    if (lo == nullptr) {
        double* ownLo = box + q;
        boxOf(ref, ownLo, ownLo + dim);
        lo = ownLo;
        hi = ownLo + dim;
    }
    const double* testT = rule.testT;
    if (testT == nullptr) {
        double* own = box + q + 2 * dim;
        transposeTest(test, own);
        testT = own;
    }
    // Each test frame's distance to it, its squares summed in value order as the frame
    // distance sums them; the inner loop runs over the frames, which are independent. Of the
    // two differences, one at most is positive, and exactly when the value lies beyond that
    // side of the box; a NaN value gives 0.
    for (int j = 0; j < q; ++j) box[j] = 0.0;
    for (int k = 0; k < dim; ++k) {
        const double l = lo[k], h = hi[k];
        const double* t = testT + static_cast<size_t>(k) * q;
        for (int j = 0; j < q; ++j) {
            const double above = t[j] - h, below = l - t[j];
            double diff = (above > below) ? above : below;
            diff = (diff > 0.0) ? diff : 0.0;
            box[j] += diff * diff;
        }
    }
    for (int j = 0; j < q; ++j) box[j] = std::sqrt(box[j]);
    // Before any cell: (0, 0) holds 2 * d(0, 0), then every column adds its share.
    if (exceeds(ws, boundFrom(ws, 0, 2 * box[0]))) {
        giveUp(ws, 0);
        return false;
    }
    return true;
}

void boxOf(const featdist_view& ref, double* lo, double* hi) {
    const int dim = ref.dim;
    for (int k = 0; k < dim; ++k) lo[k] = hi[k] = ref.values[k];
    for (int i = 1; i < ref.nframe; ++i) {
        const double* r = ref.values + i * ref.stride;
        for (int k = 0; k < dim; ++k) {
            lo[k] = (r[k] < lo[k]) ? r[k] : lo[k];
            hi[k] = (r[k] > hi[k]) ? r[k] : hi[k];
        }
    }
}

void transposeTest(const featdist_view& test, double* testT) {
    const auto q = static_cast<size_t>(test.nframe);
    for (int j = 0; j < test.nframe; ++j) {
        const double* t = test.values + j * test.stride;
        for (int k = 0; k < test.dim; ++k) testT[k * q + j] = t[k];
    }
}

bool giveUpAfter(featdist_workspace* ws, int j) {
    if (!ws->rule.on) return false;
    ws->lastMin = smallest(gColumn(ws->t, j), ws->t.p);
    return exceeds(ws, boundFrom(ws, j, ws->lastMin)) && giveUp(ws, j + 1);
}

bool giveUpBefore(featdist_workspace* ws, int j0, const double* d, int lanes, int stride) {
    if (!ws->rule.on || j0 == 0) return false;
    // Frame j0 - 1 is the last complete one, whose smallest cell giveUpAfter has just taken.
    double bound = ws->lastMin;
    for (int k = 0; k < lanes; ++k)
        bound = bound + 2 * smallest(d + static_cast<ptrdiff_t>(k) * stride, ws->t.p);
    return exceeds(ws, boundFrom(ws, j0 + lanes - 1, bound)) && giveUp(ws, j0);
}

}  // namespace featdist
