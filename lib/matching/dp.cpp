// DP calculation: the tables in a workspace, the fill and the normalised distance.
#include <algorithm>
#include <cstdint>

#include "giveup.h"
#include "localband.h"
#include "matching.h"
#include "step.h"
#include "tablemem.h"
#include "wavefront.h"

namespace featdist {

// Rounds a byte count up to a whole cache line, so the buffers after it start on one.
static size_t lineUp(size_t bytes) { return (bytes + 63) / 64 * 64; }

int allocDP(featdist_workspace* ws, int p, int q, int dim, int keep) {
    ws->aligned = false;
    ws->keep = keep;
    ws->t = {p, q, nullptr, nullptr, 0, 0};
    // Without values, D alone comes out in closed form (see align).
    if (dim <= 0 && keep == FEATDIST_KEEP_D) return FEATDIST_OK;
    // A table that nothing reads beyond the fill is a ring of test frames, one more than a
    // band, so that a band never writes over the frame before it.
    const int ring = std::min(q, LOCAL_BAND + 1);
    const int gColumns = (keep == FEATDIST_KEEP_ALL) ? q : ring;
    const int pgColumns = (keep == FEATDIST_KEEP_D) ? ring : q;
    const size_t gCells = static_cast<size_t>(p) * static_cast<size_t>(gColumns);
    const size_t pgCells = static_cast<size_t>(p) * static_cast<size_t>(pgColumns);
    // The fast fill's buffers; the fill without values reads neither.
    const size_t stride = dim > 0 ? static_cast<size_t>(localStride(p)) : 0;
    const size_t refTBytes = lineUp(static_cast<size_t>(std::max(dim, 0)) * stride * sizeof(double));
    // The wavefront reads a little past the band's end.
    const size_t bandBytes = dim > 0 ? lineUp((LOCAL_BAND * stride + BAND_MARGIN) * sizeof(double)) : 0;
    // The buffers first: a fill that keeps g as a ring touches only the start of the block.
    char* block = static_cast<char*>(
        reserveScratch(ws->gBlock, refTBytes + bandBytes + gCells * sizeof(double)));
    if (block == nullptr) return FEATDIST_NO_MEMORY_G;
    auto* pg = static_cast<uint8_t*>(reserveScratch(ws->pgBlock, pgCells * sizeof(uint8_t)));
    if (pg == nullptr) return FEATDIST_NO_MEMORY_PG;
    ws->refT = reinterpret_cast<double*>(block);
    ws->band = reinterpret_cast<double*>(block + refTBytes);
    ws->t = {p, q, reinterpret_cast<double*>(block + refTBytes + bandBytes), pg, gColumns, pgColumns};
    return FEATDIST_OK;
}

// Fills the cells of test frame j from its local distances d, the cells of test frame j - 1
// being done. Returns false, with the stop in *stop, at the first cell that reaches the bound.
static bool fillColumn(dpTables& t, int j, const double* d, featdist_result* stop) {
    double* gj = gColumn(t, j);
    uint8_t* pgj = &pgAt(t, 0, j);
    const int p = t.p;
    uint8_t code;
    double v;
    auto stopAt = [stop](int i, int j, double value) {
        stop->i = i;
        stop->j = j;
        stop->value = value;
        return false;
    };
    if (j == 0) {
        gj[0] = 2 * d[0];  // never tested against the bound
        pgj[0] = 2;
        for (int i = 1; i < p; ++i) {
            v = chooseStep(gj[i - 1] + d[i], FEATDIST_MAX_G, FEATDIST_MAX_G, &code);
            if (!belowBound(v)) return stopAt(i, j, v);
            gj[i] = v;
            pgj[i] = code;
        }
        return true;
    }
    const double* gprev = gColumn(t, j - 1);
    v = chooseStep(FEATDIST_MAX_G, FEATDIST_MAX_G, gprev[0] + 2 * d[0], &code);
    if (!belowBound(v)) return stopAt(0, j, v);
    gj[0] = v;
    pgj[0] = code;
    // The chain from one cell to the next runs through c1 alone. Stored cells are finite, so
    // every candidate is finite unless d(i, j) is NaN or infinite, and then all three are and
    // the cell stops the run. For finite candidates the chosen value is simply the smallest,
    // so the chain need only be one addition and one minimum, min(c1, min(c2, c3)); the code
    // comes from the exact comparisons, off the chain, and a stop is re-derived exactly.
    // (Taking the exact choice before the bound test instead makes the compiler thread the
    // chain through its selects.)
    for (int i = 1; i < p; ++i) {
        const double c1 = v + d[i];
        const double c2 = gprev[i - 1] + 2 * d[i];
        const double c3 = gprev[i] + 2 * d[i];
        const double m23 = (c3 < c2) ? c3 : c2;
        v = (c1 < m23) ? c1 : m23;
        if (!belowBound(v)) return stopAt(i, j, chooseStep(c1, c2, c3, &code));
        chooseStep(c1, c2, c3, &code);
        gj[i] = v;
        pgj[i] = code;
    }
    return true;
}

// Row 0 of the test frames jg..jg+lanes-1: each cell's only predecessor is the cell before it
// in row 0. Returns false at a cell that reaches the bound.
static bool fillRowZero(const dpTables& t, int jg, int lanes, const double* d, int stride) {
    uint8_t code;
    for (int k = 0; k < lanes; ++k) {
        const double v =
            chooseStep(FEATDIST_MAX_G, FEATDIST_MAX_G, gAt(t, 0, jg + k - 1) + 2 * d[k * stride], &code);
        if (!belowBound(v)) return false;
        gAt(t, 0, jg + k) = v;
        pgAt(t, 0, jg + k) = code;
    }
    return true;
}

bool fillBand(dpTables& t, int j0, int nt, const double* band, int stride, bool wavefront,
              featdist_result* stop) {
    if (wavefront && j0 > 0 && fillRowZero(t, j0, nt, band, stride) &&
        (t.p == 1 || fillRowsWavefront(t, j0, nt, band, stride)))
        return true;
    for (int b = 0; b < nt; ++b)
        if (!fillColumn(t, j0 + b, band + static_cast<ptrdiff_t>(b) * stride, stop)) return false;
    return true;
}

// The frame distance is a pure function of the two frames, so one evaluation per cell serves
// all three candidates. The local distances come a band of test frames at a time from a
// component-major copy of the reference: test frame 0 alone, then LOCAL_BAND at a time.
bool fillDP(featdist_workspace* ws, const featdist_view& ref, const featdist_view& test,
            bool wavefront, featdist_result* stop) {
    dpTables& t = ws->t;
    wavefront = wavefront && wavefrontAvailable();
    const localBandFunction localBand = widestLocalBand();
    const int stride = transposeReference(ref, ref.dim, ws->refT);
    for (int j0 = 0, nt = 1; j0 < t.q; j0 += nt, nt = std::min(LOCAL_BAND, t.q - j0)) {
        if (stopRequested(ws)) {
            ws->stopped = true;
            return false;
        }
        localBand(ws->refT, stride, ref.dim, test.values + j0 * test.stride, test.stride, nt,
                  ws->band);
        if (giveUpBefore(ws, j0, ws->band, nt, stride)) return false;
        if (!fillBand(t, j0, nt, ws->band, stride, wavefront, stop)) return false;
        if (giveUpAfter(ws, j0 + nt - 1)) return false;
    }
    return true;
}

void copyTables(const dpTables& t, double* g, uint8_t* pg) {
    for (int i = 0; i < t.p; ++i) {
        const size_t row = static_cast<size_t>(i) * static_cast<size_t>(t.q);
        for (int j = 0; j < t.q; ++j) {
            if (g != nullptr) g[row + j] = gAt(t, i, j);
            if (pg != nullptr) pg[row + j] = pgAt(t, i, j);
        }
    }
}

double normalisedDistance(const dpTables& t) {
    return gAt(t, t.p - 1, t.q - 1) / (static_cast<double>(t.p) + static_cast<double>(t.q));
}

// Every step lowers g, by 1 along the reference and by 2 along the test or the diagonal, so
// the best path is the one that never takes the diagonal, and g[i][j] = -(2 + i + 2j), every
// sum an exact small integer.
double distanceWithoutValues(int p, int q) {
    const double last = -static_cast<double>(int64_t{2} + (p - 1) + int64_t{2} * (q - 1));
    return last / (static_cast<double>(p) + static_cast<double>(q));
}

featdist_result align(featdist_workspace* ws, const featdist_view& ref, const featdist_view& test,
                      int keep, const giveUpRule* rule) {
    featdist_result r{};
    ws->givenUp = false;
    ws->stopped = false;
    ws->columns = 0;
    if (stopRequested(ws)) {
        ws->aligned = false;
        r.status = FEATDIST_STOPPED;
        return r;
    }
    r.status = allocDP(ws, ref.nframe, test.nframe, ref.dim, keep);
    if (r.status != FEATDIST_OK) return r;
    if (ref.dim <= 0) {
        // Paths grow shorter, not longer, so nothing is given up; and nothing reaches the bound.
        if (keep == FEATDIST_KEEP_D) {
            r.D = distanceWithoutValues(ref.nframe, test.nframe);
        } else if (!fillDPPlain(ws, ref, test, &r)) {
            r.status = FEATDIST_STOPPED;
            return r;
        } else {
            r.D = normalisedDistance(ws->t);
        }
        ws->columns = test.nframe;
        ws->aligned = true;
        return r;
    }
    const giveUpRule none{};
    const bool complete =
        startGivingUp(ws, ref, test, rule != nullptr ? *rule : none) && fillDP(ws, ref, test, true, &r);
    ws->rule = none;
    if (ws->givenUp || ws->stopped) {
        r.status = ws->givenUp ? FEATDIST_GIVEN_UP : FEATDIST_STOPPED;
        return r;
    }
    ws->columns = complete ? test.nframe : r.j + 1;
    if (!complete) {
        r.status = FEATDIST_BOUND;
        return r;
    }
    r.D = normalisedDistance(ws->t);
    ws->aligned = true;
    return r;
}

}  // namespace featdist
