// Builds a pair of sequences from the fuzzer's bytes (up to 40 frames each, 1 to 50 values a
// frame, values that include NaN of either sign, infinities, subnormals and magnitudes around
// the bound) and holds the fast paths to the definitions, bit for bit:
// - fillDP, in every form this processor runs, against fillDPPlain: the result, the stop cell
//   and value, and every cell of both tables that the fill defines (all of them, or those
//   before the stop in fill order);
// - the local-distance kernel of every instruction set this processor runs against
//   frameDistance;
// - each fill with a rule for giving the pair up, against a limit built from the bytes (the
//   pair's own D, its neighbours, anything): a pair given up has no D that could win (above
//   the limit, equal to it where a tie loses, or NaN), and a pair not given up ends as the
//   full fill does.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core.h"
#include "matching/abandon.h"
#include "matching/localband.h"
#include "matching/matching.h"
#include "../support/bits.h"
#include "bytesource.h"

using namespace featdist;

namespace {

// One value: mostly small, so that fills run long; the rest every kind that breaks a fill.
double value(byteSource& in) {
    const uint8_t kind = in.byte();
    const double small = (static_cast<int>(in.byte()) - 128) / 64.0;
    switch (kind % 16) {
        case 0: return fromBits(in.bits());                                   // anything
        case 1: return fromBits((in.bits() & 0x000fffffffffffffull) | 0x7ff0000000000001ull);
        case 2: return -fromBits((in.bits() & 0x000fffffffffffffull) | 0x7ff0000000000001ull);
        case 3: return (kind & 16) ? INFINITY : -INFINITY;
        case 4: return fromBits(in.bits() & 0x800fffffffffffffull);           // subnormal
        case 5: return small * (MAX_G / 2);                                   // near the bound
        case 6: return small * 1e160;                                         // squares overflow
        default: return small;
    }
}

struct fillOutcome {
    bool done;
    dpStop stop;
    std::vector<uint64_t> g;
    std::vector<uint8_t> pg;
};

// fill is nullptr for the plain fill.
fillOutcome runFill(fillFunction fill, const seqView& ref, const seqView& test) {
    dpWorkspace* ws = newWorkspace();
    if (ws == nullptr || allocDP(ws, ref.nframe, test.nframe, MAXNVALUE, keepTables::all) != dpStatus::ok) std::abort();
    dpTables& t = tablesOf(ws);
    // Fresh tables would be zero; a pattern shows a cell that one fill writes and the other not.
    std::memset(t.g, 0x5a, sizeof(double) * ref.nframe * test.nframe);
    std::memset(t.pg, 0x5a, static_cast<size_t>(ref.nframe) * test.nframe);
    fillOutcome out{};
    out.stop = dpStop{-1, -1, 0.0};
    out.done = (fill == nullptr) ? fillDPPlain(t, ref, test, ref.dim, &out.stop, frameDistance)
                                 : fill(ws, ref, test, ref.dim, &out.stop);
    // A cell's place in the tables is its place in fill order: after a stop, the cells before
    // it are the ones that a fill defines.
    const int cells = out.done ? ref.nframe * test.nframe : out.stop.j * ref.nframe + out.stop.i;
    for (int k = 0; k < cells; ++k) {
        out.g.push_back(bitsOf(t.g[k]));
        out.pg.push_back(t.pg[k]);
    }
    freeWorkspace(ws);
    return out;
}

// A fill of ref and test that may give the pair up under rule: whether it did, and if not,
// whether it completed and where it stopped.
struct abandonOutcome {
    bool abandoned;
    bool done;
    dpStop stop;
    uint64_t last;  // bits of g[p - 1][q - 1] when done
};

abandonOutcome runAbandoning(fillFunction fill, const seqView& ref, const seqView& test,
                             const abandonRule& rule) {
    dpWorkspace* ws = newWorkspace();
    if (ws == nullptr || allocDP(ws, ref.nframe, test.nframe, ref.dim, keepTables::d) != dpStatus::ok)
        std::abort();
    ws->abandoned = false;
    abandonOutcome out{};
    if (startAbandoning(ws, ref, test, rule)) out.done = fill(ws, ref, test, ref.dim, &out.stop);
    out.abandoned = ws->abandoned;
    if (out.done) out.last = bitsOf(gAt(ws->t, ref.nframe - 1, test.nframe - 1));
    freeWorkspace(ws);
    return out;
}

[[noreturn]] void fail(const char* what, int p, int q, int dim) {
    std::fprintf(stderr, "%s differs from the definition (p %d, q %d, dim %d)\n", what, p, q, dim);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    byteSource in{data, size};
    const int p = 1 + in.byte() % 40;
    const int q = 1 + in.byte() % 40;
    const int dim = 1 + in.byte() % MAXNVALUE;
    std::vector<double> refValues(static_cast<size_t>(p) * dim), testValues(static_cast<size_t>(q) * dim);
    for (double& v : refValues) v = value(in);
    for (double& v : testValues) v = value(in);
    const seqView ref{refValues.data(), dim, p, dim}, test{testValues.data(), dim, q, dim};

    const fillOutcome plain = runFill(nullptr, ref, test);
    fillVariant fills[FILL_VARIANTS];
    const int fillCount = fillDPVariants(fills);
    for (int f = 0; f < fillCount; ++f) {
        const fillOutcome fast = runFill(fills[f].run, ref, test);
        if (plain.done != fast.done) fail(fills[f].name, p, q, dim);
        if (!plain.done && (plain.stop.i != fast.stop.i || plain.stop.j != fast.stop.j ||
                            bitsOf(plain.stop.value) != bitsOf(fast.stop.value)))
            fail(fills[f].name, p, q, dim);
        if (plain.g != fast.g || plain.pg != fast.pg) fail(fills[f].name, p, q, dim);
    }

    // Giving up, against a limit near the pair's own D or anywhere.
    const double n = static_cast<double>(p) + q;
    const double D = plain.done ? fromBits(plain.g.back()) / n : 0.0;
    double limit;
    switch (in.byte() % 5) {
        case 0: limit = D; break;
        case 1: limit = std::nextafter(D, INFINITY); break;
        case 2: limit = std::nextafter(D, -INFINITY); break;
        case 3: limit = D * (in.byte() / 128.0); break;
        default: limit = value(in); break;
    }
    const abandonRule rule{true, (in.byte() & 1) != 0, limit, nullptr, nullptr, nullptr};
    for (int f = 0; f < fillCount; ++f) {
        const abandonOutcome a = runAbandoning(fills[f].run, ref, test, rule);
        if (a.abandoned) {
            // A NaN D never beats a number, and the search sets no limit while its best is NaN.
            const bool couldWin = !std::isnan(D) && (D < limit || (D == limit && !rule.loseTies));
            if (plain.done && couldWin) fail("a pair given up that could win", p, q, dim);
            continue;
        }
        if (a.done != plain.done) fail("giving up changed the fill's end", p, q, dim);
        if (a.done && a.last != plain.g.back()) fail("giving up changed D", p, q, dim);
        if (!a.done && (a.stop.i != plain.stop.i || a.stop.j != plain.stop.j ||
                        bitsOf(a.stop.value) != bitsOf(plain.stop.value)))
            fail("giving up changed the stop", p, q, dim);
    }

    const int stride = localStride(p);
    std::vector<double> refT(static_cast<size_t>(dim) * stride);
    std::vector<double> band(static_cast<size_t>(LOCAL_BAND) * stride);
    transposeReference(ref, dim, refT.data());
    localBandVariant variants[LOCAL_BAND_VARIANTS];
    const int count = localBandVariants(variants);
    const int nt = q < LOCAL_BAND ? q : LOCAL_BAND;
    for (int v = 0; v < count; ++v) {
        variants[v].run(refT.data(), stride, dim, test.values, test.stride, nt, band.data());
        for (int b = 0; b < nt; ++b)
            for (int i = 0; i < p; ++i)
                if (bitsOf(band[static_cast<size_t>(b) * stride + i]) !=
                    bitsOf(frameDistance(ref.values + i * dim, test.values + b * dim, dim)))
                    fail(variants[v].name, p, q, dim);
    }
    return 0;
}
