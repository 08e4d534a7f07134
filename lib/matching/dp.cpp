// DP calculation: the workspace and its tables, the fill and the normalised distance.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "abandon.h"
#include "localband.h"
#include "matching.h"
#include "step.h"
#include "tablemem.h"
#include "wavefront.h"

namespace featdist {

// A workspace is a plain record, all zero when new: calloc makes it without the C++ runtime's
// allocator, whose start-up would cost a short run of featdist more than the run itself.
dpWorkspace* newWorkspace() {
    return static_cast<dpWorkspace*>(std::calloc(1, sizeof(dpWorkspace)));
}

void freeWorkspace(dpWorkspace* ws) {
    if (ws == nullptr) return;
    releaseTable(ws->gBlock, ws->gBytes);
    releaseTable(ws->pgBlock, ws->pgBytes);
    std::free(ws->box);
    std::free(ws);
}

// Makes *block at least bytes large, keeping it when it already is: a fill writes every cell
// before it reads it, so what a block held before does not matter.
static bool reserve(void** block, size_t* blockBytes, size_t bytes) {
    if (*block != nullptr && *blockBytes >= bytes) return true;
    releaseTable(*block, *blockBytes);
    *block = tableMemory(bytes);
    *blockBytes = (*block != nullptr) ? bytes : 0;
    return *block != nullptr;
}

// Rounds a byte count up to a whole cache line, so the buffers after g start on one.
static size_t lineUp(size_t bytes) { return (bytes + 63) / 64 * 64; }

dpStatus allocDP(dpWorkspace* ws, int p, int q, int dim, keepTables keep) {
    ws->aligned = false;
    // A ring of test frames, one more than a band, so a band never writes over the frame
    // before it, when nothing reads the tables' other frames. With keepTables::path, g is
    // reserved whole all the same: what a featdist run may allocate stays what it was, and
    // the pages never touched cost nothing.
    const int ring = std::min(q, LOCAL_BAND + 1);
    const int gColumns = (keep == keepTables::all) ? q : ring;
    const int pgColumns = (keep == keepTables::d) ? ring : q;
    const size_t gCells = static_cast<size_t>(p) * static_cast<size_t>(keep == keepTables::d ? ring : q);
    const size_t pgCells = static_cast<size_t>(p) * static_cast<size_t>(pgColumns);
    const size_t stride = static_cast<size_t>(localStride(p));
    const size_t rows = static_cast<size_t>(std::max(dim, 0));
    const size_t refTBytes = lineUp(rows * stride * sizeof(double));
    // The wavefront reads a little past the band's end.
    const size_t bandBytes = lineUp((LOCAL_BAND * stride + 16) * sizeof(double));
    // The buffers first: a fill that keeps g as a ring touches only the start of the block.
    if (!reserve(&ws->gBlock, &ws->gBytes, refTBytes + bandBytes + gCells * sizeof(double))) {
        ws->t = {};
        return dpStatus::noMemoryG;
    }
    if (!reserve(&ws->pgBlock, &ws->pgBytes, pgCells * sizeof(uint8_t))) {
        ws->t = {};
        return dpStatus::noMemoryPg;
    }
    char* block = static_cast<char*>(ws->gBlock);
    ws->refT = reinterpret_cast<double*>(block);
    ws->band = reinterpret_cast<double*>(block + refTBytes);
    ws->t = {p, q, reinterpret_cast<double*>(block + refTBytes + bandBytes),
             static_cast<uint8_t*>(ws->pgBlock), gColumns, pgColumns, {}};
    ws->keep = keep;
    return dpStatus::ok;
}

// Fills the cells of test frame j from its local distances d, the cells of test frame j - 1
// being done. Returns false, with *stop set, at the first cell that reaches the bound.
static bool fillColumn(dpTables& t, int j, const double* d, dpStop* stop) {
    double* gj = gColumn(t, j);
    uint8_t* pgj = &pgAt(t, 0, j);
    const int p = t.p;
    uint8_t code;
    double v;
    if (j == 0) {
        gj[0] = 2 * d[0];  // never tested against the bound
        pgj[0] = 2;
        for (int i = 1; i < p; ++i) {
            v = chooseStep(gj[i - 1] + d[i], MAX_G, MAX_G, &code);
            if (!belowBound(v)) {
                *stop = dpStop{i, j, v};
                return false;
            }
            gj[i] = v;
            pgj[i] = code;
        }
        keepCorner(t, j);
        return true;
    }
    const double* gprev = gColumn(t, j - 1);
    v = chooseStep(MAX_G, MAX_G, gprev[0] + 2 * d[0], &code);
    if (!belowBound(v)) {
        *stop = dpStop{0, j, v};
        return false;
    }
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
        if (!belowBound(v)) {
            *stop = dpStop{i, j, chooseStep(c1, c2, c3, &code)};
            return false;
        }
        chooseStep(c1, c2, c3, &code);
        gj[i] = v;
        pgj[i] = code;
    }
    keepCorner(t, j);
    return true;
}

// The frame distance is a pure function of the two frames, so one evaluation per cell serves
// all three candidates. The local distances come a band of test frames at a time from a
// component-major copy of the reference.
static bool fillByColumns(dpWorkspace* ws, const seqView& ref, const seqView& test, int dim,
                          dpStop* stop) {
    dpTables& t = ws->t;
    const localBandFunction localBand = widestLocalBand();
    const int stride = transposeReference(ref, dim, ws->refT);
    for (int j0 = 0; j0 < t.q; j0 += LOCAL_BAND) {
        const int nt = std::min(LOCAL_BAND, t.q - j0);
        localBand(ws->refT, stride, dim, test.values + j0 * test.stride, test.stride, nt, ws->band);
        if (giveUpBefore(ws, j0, ws->band, nt, stride)) return false;
        for (int b = 0; b < nt; ++b)
            if (!fillColumn(t, j0 + b, ws->band + static_cast<ptrdiff_t>(b) * stride, stop))
                return false;
        if (giveUpAfter(ws, j0 + nt - 1)) return false;
    }
    return true;
}

// Row 0 of the test frames jg..jg+lanes-1: each cell's only predecessor is the cell before it
// in row 0. Returns false at a cell that reaches the bound.
static bool fillRowZero(const dpTables& t, int jg, int lanes, const double* d, int stride) {
    uint8_t code;
    for (int k = 0; k < lanes; ++k) {
        const double v = chooseStep(MAX_G, MAX_G, gAt(t, 0, jg + k - 1) + 2 * d[k * stride], &code);
        if (!belowBound(v)) return false;
        gAt(t, 0, jg + k) = v;
        pgAt(t, 0, jg + k) = code;
    }
    return true;
}

// Test frame 0 by itself, then eight test frames at a time: row 0 along the frames, the other
// rows by the wavefront. Where a group reaches the bound, its frames are filled again one by
// one in fill order, which finds the stop that fill order meets first, with its exact value.
static bool fillByWavefront(dpWorkspace* ws, const seqView& ref, const seqView& test, int dim,
                            dpStop* stop) {
    dpTables& t = ws->t;
    const localBandFunction localBand = widestLocalBand();
    const int stride = transposeReference(ref, dim, ws->refT);
    localBand(ws->refT, stride, dim, test.values, test.stride, 1, ws->band);
    if (!fillColumn(t, 0, ws->band, stop) || giveUpAfter(ws, 0)) return false;
    for (int jg = 1; jg < t.q; jg += LOCAL_BAND) {
        const int lanes = std::min(LOCAL_BAND, t.q - jg);
        localBand(ws->refT, stride, dim, test.values + jg * test.stride, test.stride, lanes,
                  ws->band);
        if (giveUpBefore(ws, jg, ws->band, lanes, stride)) return false;
        if (fillRowZero(t, jg, lanes, ws->band, stride) &&
            (t.p == 1 || fillRowsWavefront(t, jg, lanes, ws->band, stride))) {
            for (int k = 0; k < lanes; ++k) keepCorner(t, jg + k);
        } else {
            for (int k = 0; k < lanes; ++k)
                if (!fillColumn(t, jg + k, ws->band + static_cast<ptrdiff_t>(k) * stride, stop))
                    return false;
        }
        if (giveUpAfter(ws, jg + lanes - 1)) return false;
    }
    return true;
}

int fillDPVariants(fillVariant* out) {
    int count = 0;
    out[count++] = {"columns", fillByColumns};
    if (wavefrontAvailable()) out[count++] = {"wavefront", fillByWavefront};
    return count;
}

// Asks the processor each time: that is a load and a test, where a remembered answer would
// need a guarded static.
bool fillDP(dpWorkspace* ws, const seqView& ref, const seqView& test, int dim, dpStop* stop) {
    fillVariant variants[FILL_VARIANTS];
    return variants[fillDPVariants(variants) - 1].run(ws, ref, test, dim, stop);
}

// The fill for ref.dim values: the fast one, or, without a positive dimension, where every
// frame distance is -1.0, the plain one.
static bool fillFor(dpWorkspace* ws, const seqView& ref, const seqView& test, dpStop* stop) {
    if (ref.dim <= 0) return fillDPPlain(ws->t, ref, test, ref.dim, stop, frameDistance);
    return fillDP(ws, ref, test, ref.dim, stop);
}

double normalisedDistance(const dpTables& t) {
    return gAt(t, t.p - 1, t.q - 1) / (static_cast<double>(t.p) + static_cast<double>(t.q));
}

dpResult align(dpWorkspace* ws, const seqView& ref, const seqView& test, keepTables keep) {
    return alignBelow(ws, ref, test, keep, nullptr);
}

dpResult alignBelow(dpWorkspace* ws, const seqView& ref, const seqView& test, keepTables keep,
                    const abandonRule* rule) {
    dpResult r{};
    ws->abandoned = false;
    ws->columns = 0;
    r.status = allocDP(ws, ref.nframe, test.nframe, ref.dim, keep);
    if (r.status != dpStatus::ok) return r;
    // Without values every frame distance is -1: paths grow shorter, not longer.
    const abandonRule none{};
    dpStop stop{};
    const abandonRule& given = (rule != nullptr && ref.dim > 0) ? *rule : none;
    const bool complete = startAbandoning(ws, ref, test, given) && fillFor(ws, ref, test, &stop);
    ws->abandon = none;
    if (ws->abandoned) {
        r.status = dpStatus::abandoned;
        return r;
    }
    ws->columns = complete ? test.nframe : stop.j + 1;
    if (!complete) {
        r.status = dpStatus::bound;
        r.i = stop.i;
        r.j = stop.j;
        r.value = stop.value;
        return r;
    }
    r.D = normalisedDistance(ws->t);
    ws->aligned = true;
    return r;
}

}  // namespace featdist
