// Comparing one pair of loaded files, or one test with every reference.
#include "compare.h"

#include <vector>

namespace featdist {

namespace {

// Whether featdist would compare the pair at all: FEATDIST_OK, or why not.
int checkPair(const loadedFile& ref, const loadedFile& test) {
    // The reference's status is checked first, so when both files failed to load the line reports
    // the reference's code.
    if (ref.status != FEATDIST_OK) return ref.status;
    if (test.status != FEATDIST_OK) return test.status;
    return featdist_check_frames(ref.seq, test.seq);
}

}  // namespace

// out must have room for c.refs.size() results, one per reference, in the order of c.refs.
void compareTest(featdist_workspace* ws, const corpus& c, const loadedFile& test, bool exhaustive,
                 bool linear, pairResult* out) {
    const size_t nref = c.refs.size();
    std::vector<unsigned char> use(nref, 0);
    bool any = false;
    for (size_t r = 0; r < nref; ++r) {
        // Each slot starts as value 0 with the pair's own check status. Only pairs that pass the
        // check are offered to the search through use.
        out[r] = {0.0, checkPair(c.files[c.refs[r]], test)};
        use[r] = out[r].status == FEATDIST_OK;
        any = any || use[r];
    }
    // When no pair passes the check, out already holds each pair's reason and no search is run.
    if (!any) return;
    featdist_view t{};
    featdist_seq_view(test.seq, &t);
    // Starting every status at FEATDIST_NO_MEMORY_G means that, if the search cannot run because
    // ws or refset is null, every usable pair reports no memory.
    std::vector<int> statuses(nref, FEATDIST_NO_MEMORY_G);
    featdist_nearest_result best{-1, 0.0, 0};
    const int options =
        (exhaustive ? FEATDIST_NEAREST_EXHAUSTIVE : 0) | (linear ? FEATDIST_NEAREST_LINEAR : 0);
    if (ws != nullptr && c.refset != nullptr)
        featdist_nearest(ws, c.refset, &t, use.data(), options, statuses.data(), &best);
    for (size_t r = 0; r < nref; ++r) {
        if (!use[r]) continue;
        // A usable pair that finished with FEATDIST_OK but did not win becomes FEATDIST_GIVEN_UP.
        // The winner, if any, is written over on the next line.
        out[r].status = statuses[r] == FEATDIST_OK ? FEATDIST_GIVEN_UP : statuses[r];
    }
    if (best.index >= 0) out[best.index] = {best.D, FEATDIST_OK};
}

pairResult comparePair(featdist_workspace* ws, const loadedFile& ref, const loadedFile& test,
                       bool linear) {
    const int checked = checkPair(ref, test);
    if (checked != FEATDIST_OK) return {0.0, checked};
    featdist_view r{}, t{};
    featdist_seq_view(ref.seq, &r);
    featdist_seq_view(test.seq, &t);
    // The linear average works frame by frame and needs no workspace, so a null ws matters only
    // for alignment.
    if (linear) {
        featdist_linear_result l{};
        featdist_linear(&r, &t, nullptr, 0, &l);
        return {l.average, FEATDIST_OK};
    }
    if (ws == nullptr) return {0.0, FEATDIST_NO_MEMORY_G};
    featdist_result d{};
    featdist_align(ws, &r, &t, FEATDIST_KEEP_D, &d);
    // The alignment's own status is passed on with D, even when it is not FEATDIST_OK.
    return {d.D, d.status};
}

}  // namespace featdist
