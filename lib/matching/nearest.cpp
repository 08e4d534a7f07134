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

// The mean frame of each of SEGMENTS near-equal stretches of s (a stretch of a sequence
// shorter than SEGMENTS repeats a frame), over dim values: SEGMENTS x dim into means.
void segmentMeans(const featdist_view& s, double* means) {
    for (int g = 0; g < SEGMENTS; ++g) {
        double* mean = means + g * s.dim;
        // g < SEGMENTS, so every stretch starts at a frame of s; an empty one takes that frame.
        const int from = static_cast<int>(static_cast<int64_t>(g) * s.nframe / SEGMENTS);
        const int end =
            std::max(from + 1, static_cast<int>(static_cast<int64_t>(g + 1) * s.nframe / SEGMENTS));
        for (int k = 0; k < s.dim; ++k) mean[k] = 0.0;
        for (int i = from; i < end; ++i) {
            const double* f = s.values + i * s.stride;
            for (int k = 0; k < s.dim; ++k) mean[k] += f[k];
        }
        for (int k = 0; k < s.dim; ++k) mean[k] /= end - from;
    }
}

struct candidate {
    double key;  // the order of trial: the likeliest winner first
    int r;       // its position among the references
};

}  // namespace

featdist_refset* newRefset(const featdist_view* refs, int nref) {
    size_t values = 0;
    for (int r = 0; r < nref; ++r) values += static_cast<size_t>(SEGMENTS + 2) * refs[r].dim;
    auto* set = static_cast<featdist_refset*>(std::calloc(1, sizeof(featdist_refset)));
    if (set == nullptr) return nullptr;
    const auto n = static_cast<size_t>(nref);
    set->nref = nref;
    set->refs = static_cast<featdist_view*>(std::malloc(sizeof(featdist_view) * (n > 0 ? n : 1)));
    set->first = static_cast<size_t*>(std::malloc(sizeof(size_t) * (n > 0 ? n : 1)));
    set->summary = static_cast<double*>(std::malloc(sizeof(double) * (values > 0 ? values : 1)));
    if (set->refs == nullptr || set->first == nullptr || set->summary == nullptr) {
        freeRefset(set);
        return nullptr;
    }
    size_t at = 0;
    for (int r = 0; r < nref; ++r) {
        set->refs[r] = refs[r];
        set->first[r] = at;
        at += static_cast<size_t>(SEGMENTS + 2) * refs[r].dim;
    }
    return set;
}

void summariseRefset(featdist_refset* set) {
    for (int r = 0; r < set->nref; ++r) {
        const featdist_view& v = set->refs[r];
        double* means = set->summary + set->first[r];
        segmentMeans(v, means);
        double* lo = means + SEGMENTS * v.dim;
        boxOf(v, lo, lo + v.dim);
    }
}

void freeRefset(featdist_refset* set) {
    if (set == nullptr) return;
    std::free(set->refs);
    std::free(set->first);
    std::free(set->summary);
    std::free(set);
}

// The fold of the linear averages of every pair used, in reference order.
static int nearestLinear(const featdist_workspace* ws, const featdist_refset& set,
                         const featdist_view& test, const unsigned char* use, int* statuses,
                         featdist_nearest_result* out) {
    for (int r = 0; r < set.nref; ++r) {
        if (use != nullptr && use[r] == 0) continue;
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
    // The test's summary and values first, then the order of trial.
    const size_t doubles = (guess ? values : 0) + testValues;
    auto* scratchStart = static_cast<char*>(reserveScratch(
        ws->search, doubles * sizeof(double) + sizeof(candidate) * static_cast<size_t>(nref)));
    if (scratchStart == nullptr) return FEATDIST_NO_MEMORY;
    double* means = reinterpret_cast<double*>(scratchStart);
    double* testT = means + (guess ? values : 0);
    auto* order = reinterpret_cast<candidate*>(scratchStart + doubles * sizeof(double));
    if (guess) {
        segmentMeans(test, means);
        transposeTest(test, testT);
    }
    int tried = 0;
    for (int r = 0; r < nref; ++r) {
        if (use != nullptr && use[r] == 0) continue;
        double key = 0.0;
        if (guess) {
            const double* mean = set.summary + set.first[r];
            for (size_t k = 0; k < values; ++k) key += (mean[k] - means[k]) * (mean[k] - means[k]);
            // A strict order for the sort: NaN last, with the infinities.
            if (key != key) key = INFINITY;
        }
        order[tried++] = {key, r};
    }
    if (guess)
        std::stable_sort(order, order + tried,
                         [](const candidate& a, const candidate& b) { return a.key < b.key; });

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
