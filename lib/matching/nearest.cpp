// The nearest reference of a test: the one with the smallest D (or average), as a run over every
// pair in reference order would choose it, with pairs given up as soon as they cannot win.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "nearest.h"

#include "giveup.h"
#include "tablemem.h"

namespace featdist {

namespace {

// Whether D of reference r beats the best so far, as a fold over the references in order
// decides: only a number beats NaN, a smaller number beats a larger one, and between equal
// values (or two NaNs) the earlier reference wins.
bool beats(double D, int r, double bestD, int best) {
    if (best < 0) return true;
    const bool nan = std::isnan(D), bestNan = std::isnan(bestD);
    if (nan != bestNan) return bestNan;
    if (nan || D == bestD) return r < best;
    return D < bestD;
}

struct candidate {
    double key;  // the order of trial: the likeliest winner first
    int r;       // its position among the references
};

// The buffers of a search for the nearest, carved from base (or with base null, only counted):
// the test's summary and its values component-major, where the order of trial is guessed, and
// the order of trial. Returns the bytes.
struct nearestMemory {
    double* means;
    double* testT;
    candidate* order;
};

size_t layOutNearest(nearestMemory* m, char* base, size_t summary, size_t testValues, int nref) {
    carver carve{base};
    nearestMemory none{};
    nearestMemory& to = base != nullptr ? *m : none;
    carve(to.means, summary);
    carve(to.testT, testValues);
    carve(to.order, static_cast<size_t>(nref));
    return carve.at;
}

}  // namespace

// The fold of the linear averages of every pair used, in reference order.
static int nearestLinear(const featdist_workspace* ws, const featdist_refset& set,
                         const featdist_view& test, const unsigned char* use, int* statuses,
                         featdist_nearest_result* out) {
    for (int r = 0; r < set.nref; ++r) {
        if (roleIn(set, use, r) == FEATDIST_USE_NONE) continue;
        if (stopRequested(ws)) return FEATDIST_STOPPED;
        const double average = linearCompare(set.refs[r], test, nullptr).average;
        if (statuses != nullptr) statuses[r] = FEATDIST_OK;
        if (beats(average, r, out->D, out->index)) {
            out->index = r;
            out->D = average;
        }
    }
    return FEATDIST_OK;
}

// The search tries the references in the order of how far the mean frames of their quarters
// lie from the test's: a guess, not a bound, but a word's template tends to lie nearest, and
// the sooner the winner is aligned the more of the others are given up early. Exactness does
// not depend on the order: every pair not given up is aligned to its end, every pair given up
// could not have won, and beats() settles the winner as the fold in reference order does.
int nearestOf(featdist_workspace* ws, const featdist_refset& set, const featdist_view& test,
              const unsigned char* use, int options, int* statuses,
              featdist_nearest_result* out) {
    *out = {-1, 0.0, 0};
    if ((options & FEATDIST_NEAREST_LINEAR) != 0) return nearestLinear(ws, set, test, use, statuses, out);
    const bool giveUp = (options & FEATDIST_NEAREST_EXHAUSTIVE) == 0;
    const int nref = set.nref;
    const bool guess = giveUp && test.dim > 0;
    const size_t values = static_cast<size_t>(SEGMENTS) * test.dim;
    const size_t testValues = guess ? static_cast<size_t>(test.dim) * test.nframe : 0;
    const size_t summary = guess ? values : 0;
    auto* base = static_cast<char*>(reserveScratch(ws->nearest, layOutNearest(nullptr, nullptr, summary, testValues, nref)));
    if (base == nullptr) return FEATDIST_NO_MEMORY;
    nearestMemory m{};
    layOutNearest(&m, base, summary, testValues, nref);
    double* means = m.means;
    double* testT = m.testT;
    candidate* order = m.order;
    if (guess) {
        segmentMeans(test, means);
        transposeTest(test, testT);
    }
    int tried = 0;
    for (int r = 0; r < nref; ++r) {
        if (roleIn(set, use, r) == FEATDIST_USE_NONE) continue;
        double key = 0.0;
        if (guess) {
            const double* mean = set.summary + set.first[r];
            for (size_t k = 0; k < values; ++k) key += (mean[k] - means[k]) * (mean[k] - means[k]);
            // A strict order for the sort: NaN last, with the infinities.
            if (key != key) key = INFINITY;
        }
        order[tried++] = {key, r};
    }
    // By key, equal keys in reference order: the order is total, and sorting in place
    // allocates nothing.
    if (guess)
        std::sort(order, order + tried, [](const candidate& a, const candidate& b) {
            return a.key < b.key || (a.key == b.key && a.r < b.r);
        });

    for (int k = 0; k < tried; ++k) {
        const int r = order[k].r;
        const featdist_view& ref = set.refs[r];
        giveUpRule rule{};
        const bool bounded = giveUp && out->index >= 0 && !std::isnan(out->D);
        if (bounded) {
            const double* lo = set.summary + set.first[r] + values;
            rule = {true, r > out->index, out->D, testT, lo, lo + ref.dim};
        }
        const featdist_result d = align(ws, ref, test, FEATDIST_KEEP_D, bounded ? &rule : nullptr);
        if (d.status == FEATDIST_STOPPED) return FEATDIST_STOPPED;
        out->cells += static_cast<long long>(ref.nframe) * ws->columns;
        if (statuses != nullptr) statuses[r] = d.status;
        if (d.status == FEATDIST_OK && beats(d.D, r, out->D, out->index)) {
            out->index = r;
            out->D = d.D;
        }
    }
    ws->aligned = false;
    return FEATDIST_OK;
}

}  // namespace featdist
