// Comparing one pair, or one test with every reference.
#include "compare.h"

#include <vector>

namespace batch {

pairResult comparePair(featdist_workspace* ws, int checked, const featdist_view& ref,
                       const featdist_view& test, bool linear) {
    // A pair that the check turned down is never compared: its check status is passed on with
    // value 0.
    if (checked != FEATDIST_OK) return {0.0, checked};
    // The linear comparison needs no workspace, so it runs before the null check of ws and still
    // works when no workspace could be made.
    if (linear) {
        featdist_linear_result l{};
        const int status = featdist_linear(&ref, &test, nullptr, 0, &l);
        return {l.average, status};
    }
    // A null workspace means no memory, and it is reported as FEATDIST_NO_MEMORY_G.
    if (ws == nullptr) return {0.0, FEATDIST_NO_MEMORY_G};
    featdist_result d{};
    // The status is taken from d.status, not from the call's return value.
    featdist_align(ws, &ref, &test, FEATDIST_KEEP_D, &d);
    return {d.D, d.status};
}

nearestLine nearestLineOf(featdist_workspace* ws, const featdist_refset* set, int nref,
                      const int* checked, const featdist_view& test, bool exhaustive,
                      bool linear) {
    // With no references there is no nearest one, yet the search itself did not fail, so the
    // status is FEATDIST_OK.
    if (nref == 0) return {-1, 0.0, FEATDIST_OK};
    std::vector<unsigned char> use(static_cast<size_t>(nref));
    bool any = false;
    for (int r = 0; r < nref; ++r) {
        // The mask that featdist_nearest receives holds 1 only for references whose pair passed
        // the check.
        use[static_cast<size_t>(r)] = checked[r] == FEATDIST_OK;
        any = any || checked[r] == FEATDIST_OK;
    }
    // When every pair failed the check, the first reference's status stands for the line. For
    // example, checked = {A, B}, both failing, gives status A.
    if (!any) return {-1, 0.0, checked[0]};
    if (ws == nullptr) return {-1, 0.0, FEATDIST_NO_MEMORY_G};
    // Every entry starts as FEATDIST_NO_MEMORY_G, so an entry that featdist_nearest leaves
    // unwritten reads as a memory failure.
    std::vector<int> statuses(static_cast<size_t>(nref), FEATDIST_NO_MEMORY_G);
    featdist_nearest_result best{-1, 0.0, 0};
    const int options =
        (exhaustive ? FEATDIST_NEAREST_EXHAUSTIVE : 0) | (linear ? FEATDIST_NEAREST_LINEAR : 0);
    const int status = featdist_nearest(ws, set, &test, use.data(), options, statuses.data(), &best);
    if (status != FEATDIST_OK) return {-1, 0.0, status};
    if (best.index >= 0) return {best.index, best.D, FEATDIST_OK};
    // No pair has a value: none was given up, so the first reference's status is its own.
    return {-1, 0.0, use[0] ? statuses[0] : checked[0]};
}

std::vector<unsigned char> rolesOf(size_t words, size_t pauses, const std::function<bool(size_t r)>& usable) {
    // Indices [0, words) are words and [words, words + pauses) are pauses. For example, words = 2
    // and pauses = 1 makes r = 2 a pause.
    std::vector<unsigned char> use(words + pauses, FEATDIST_USE_NONE);
    for (size_t r = 0; r < words + pauses; ++r)
        if (usable(r)) use[r] = r < words ? FEATDIST_USE_WORD : FEATDIST_USE_PAUSE;
    return use;
}

}  // namespace batch
