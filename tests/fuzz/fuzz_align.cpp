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
#include "matching/giveup.h"
#include "matching/localband.h"
#include "matching/matching.h"
#include "matching/wavefront.h"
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
        case 5: return small * (FEATDIST_MAX_G / 2);                                   // near the bound
        case 6: return small * 1e160;                                         // squares overflow
        default: return small;
    }
}

struct fillOutcome {
    bool done;
    featdist_result stop;
    std::vector<uint64_t> g;
    std::vector<uint8_t> pg;
};

// The fills: the plain one, and the fast one frame by frame or by the wavefront.
enum class fillForm { plain, columns, wavefront };
const char* const FORM_NAMES[] = {"plain", "columns", "wavefront"};

bool fastFill(fillForm form, featdist_workspace* ws, const featdist_view& ref,
              const featdist_view& test, featdist_result* stop) {
    return fillDP(ws, ref, test, form == fillForm::wavefront, stop);
}

fillOutcome runFill(fillForm form, const featdist_view& ref, const featdist_view& test) {
    featdist_workspace* ws = newWorkspace();
    if (ws == nullptr ||
        allocDP(ws, ref.nframe, test.nframe, FEATDIST_MAXNVALUE, FEATDIST_KEEP_ALL) != FEATDIST_OK)
        std::abort();
    dpTables& t = ws->t;
    // Fresh tables would be zero; a pattern shows a cell that one fill writes and the other not.
    std::memset(t.g, 0x5a, sizeof(double) * ref.nframe * test.nframe);
    std::memset(t.pg, 0x5a, static_cast<size_t>(ref.nframe) * test.nframe);
    fillOutcome out{};
    out.stop = featdist_result{0, 0.0, -1, -1, 0.0};
    out.done = (form == fillForm::plain) ? fillDPPlain(ws, ref, test, &out.stop)
                                         : fastFill(form, ws, ref, test, &out.stop);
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
struct giveUpOutcome {
    bool givenUp;
    bool done;
    featdist_result stop;
    uint64_t last;  // bits of g[p - 1][q - 1] when done
};

giveUpOutcome runGivingUp(fillForm form, const featdist_view& ref, const featdist_view& test,
                          const giveUpRule& rule) {
    featdist_workspace* ws = newWorkspace();
    if (ws == nullptr ||
        allocDP(ws, ref.nframe, test.nframe, ref.dim, FEATDIST_KEEP_D) != FEATDIST_OK)
        std::abort();
    ws->givenUp = false;
    giveUpOutcome out{};
    if (startGivingUp(ws, ref, test, rule)) out.done = fastFill(form, ws, ref, test, &out.stop);
    out.givenUp = ws->givenUp;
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
    const int dim = 1 + in.byte() % FEATDIST_MAXNVALUE;
    std::vector<double> refValues(static_cast<size_t>(p) * dim), testValues(static_cast<size_t>(q) * dim);
    for (double& v : refValues) v = value(in);
    for (double& v : testValues) v = value(in);
    const featdist_view ref{refValues.data(), dim, p, dim}, test{testValues.data(), dim, q, dim};

    const fillOutcome plain = runFill(fillForm::plain, ref, test);
    std::vector<fillForm> fills = {fillForm::columns};
    if (wavefrontAvailable()) fills.push_back(fillForm::wavefront);
    for (fillForm f : fills) {
        const char* name = FORM_NAMES[static_cast<int>(f)];
        const fillOutcome fast = runFill(f, ref, test);
        if (plain.done != fast.done) fail(name, p, q, dim);
        if (!plain.done && (plain.stop.i != fast.stop.i || plain.stop.j != fast.stop.j ||
                            bitsOf(plain.stop.value) != bitsOf(fast.stop.value)))
            fail(name, p, q, dim);
        if (plain.g != fast.g || plain.pg != fast.pg) fail(name, p, q, dim);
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
    const giveUpRule rule{true, (in.byte() & 1) != 0, limit, nullptr, nullptr, nullptr};
    for (fillForm f : fills) {
        const giveUpOutcome a = runGivingUp(f, ref, test, rule);
        if (a.givenUp) {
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
