// The nearest reference of a test: the one with the smallest D, as a run over every pair in
// reference order would choose it, with pairs given up as soon as they cannot win.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "nearest.h"

#include "abandon.h"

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

// Segments of a sequence whose means make the guess of how near two sequences are.
constexpr int SEGMENTS = 4;

// The mean frame of each of SEGMENTS near-equal stretches of s (a stretch of a sequence
// shorter than SEGMENTS repeats a frame), over dim values: SEGMENTS x dim into means.
void segmentMeans(const seqView& s, double* means) {
    for (int g = 0; g < SEGMENTS; ++g) {
        double* mean = means + g * s.dim;
        const int first = static_cast<int>(static_cast<int64_t>(g) * s.nframe / SEGMENTS);
        int end = static_cast<int>(static_cast<int64_t>(g + 1) * s.nframe / SEGMENTS);
        const int from = (end > first) ? first : std::min(first, s.nframe - 1);
        if (end <= from) end = from + 1;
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

// The search tries the references in the order of how far the mean frames of their quarters lie
// from the test's: a guess, not a bound, but a word's template tends to lie nearest, and the sooner the
// winner is aligned the more of the others are given up early. Exactness does not depend on
// the order: every pair not given up is aligned to its end, every pair given up could not
// have won, and beats() settles the winner as the fold in reference order does.
nearestResult nearestOf(dpWorkspace* ws, const seqView* refs, int nref, const seqView& test,
                        bool abandon, dpStatus* statuses) {
    nearestResult out{-1, 0.0, 0, dpStatus::ok};
    candidate* order = static_cast<candidate*>(std::malloc(sizeof(candidate) * nref));
    double* means = static_cast<double*>(std::malloc(sizeof(double) * 2 * SEGMENTS * (test.dim + 1)));
    if (order == nullptr || means == nullptr) {
        std::free(order);
        std::free(means);
        out.status = dpStatus::noMemoryG;
        return out;
    }
    const bool guess = abandon && test.dim > 0;
    double* testT = nullptr;
    if (guess) {
        testT = static_cast<double*>(
            std::malloc(sizeof(double) * static_cast<size_t>(test.dim) * test.nframe));
        if (testT != nullptr) transposeTest(test, testT);
    }
    const int values = SEGMENTS * test.dim;
    if (guess) segmentMeans(test, means);
    for (int r = 0; r < nref; ++r) {
        double key = 0.0;
        if (guess) {
            double* mean = means + values;
            segmentMeans(refs[r], mean);
            for (int k = 0; k < values; ++k) key += (mean[k] - means[k]) * (mean[k] - means[k]);
        }
        order[r] = {key, r};
    }
    if (guess)
        std::stable_sort(order, order + nref, [](const candidate& a, const candidate& b) {
            return a.key < b.key;  // a NaN key compares false both ways and keeps its place
        });

    for (int k = 0; k < nref; ++k) {
        const int r = order[k].r;
        abandonRule rule{};
        const bool bounded = abandon && out.index >= 0 && !std::isnan(out.D);
        if (bounded)
            rule = {true, r > out.index, out.D,
                    static_cast<double>(refs[r].nframe) + static_cast<double>(test.nframe), testT};
        const dpResult d = alignBelow(ws, refs[r], test, keepTables::d, bounded ? &rule : nullptr);
        out.cells += static_cast<int64_t>(refs[r].nframe) * ws->columns;
        if (statuses != nullptr) statuses[r] = d.status;
        if (d.status == dpStatus::ok && beats(d.D, r, out.D, out.index)) {
            out.index = r;
            out.D = d.D;
        }
    }
    std::free(order);
    std::free(means);
    std::free(testT);
    return out;
}

}  // namespace featdist
