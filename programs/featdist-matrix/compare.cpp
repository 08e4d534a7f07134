// Comparing one pair of loaded files.
#include "compare.h"

#include <vector>

namespace featdist {

const char* statusName(pairStatus s) {
    switch (s) {
        case pairStatus::ok: return "ok";
        case pairStatus::unreadable: return "unreadable";
        case pairStatus::type: return "type";
        case pairStatus::dimension: return "dimension";
        case pairStatus::bound: return "bound";
        case pairStatus::memory: return "memory";
        case pairStatus::lost: return "lost";
    }
    return "?";
}

namespace {

// Whether featdist would compare the pair at all: ok, or why not.
pairStatus checkPair(const loadedFile& ref, const loadedFile& test) {
    if (ref.status != FD_OK || test.status != FD_OK) return pairStatus::unreadable;
    switch (fd_check_frames(ref.seq, test.seq)) {
        case FD_OK: return pairStatus::ok;
        case FD_REF_TYPE:
        case FD_TEST_TYPE: return pairStatus::type;
        default: return pairStatus::dimension;
    }
}

pairStatus statusOf(int fdStatus) {
    switch (fdStatus) {
        case FD_OK: return pairStatus::ok;
        case FD_BOUND: return pairStatus::bound;
        case FD_ABANDONED: return pairStatus::lost;
        default: return pairStatus::memory;
    }
}

}  // namespace

void compareTest(fd_workspace* ws, const corpus& c, const loadedFile& test, bool exhaustive,
                 pairResult* out) {
    const size_t nref = c.refs.size();
    std::vector<unsigned char> use(nref, 0);
    bool any = false;
    for (size_t r = 0; r < nref; ++r) {
        out[r] = {0.0, checkPair(c.files[c.refs[r]], test)};
        use[r] = out[r].status == pairStatus::ok;
        any = any || use[r];
    }
    if (!any) return;
    fd_view t{};
    fd_seq_view(test.seq, &t);
    std::vector<int> statuses(nref, FD_NO_MEMORY_G);
    fd_nearest_result best{-1, 0.0, 0};
    if (ws != nullptr && c.templates != nullptr)
        fd_nearest(ws, c.templates, &t, use.data(),
                   exhaustive ? FD_NEAREST_EXHAUSTIVE : FD_NEAREST_ABANDON, statuses.data(), &best);
    for (size_t r = 0; r < nref; ++r) {
        if (!use[r]) continue;
        out[r].status = statusOf(statuses[r]);
        if (out[r].status == pairStatus::ok) out[r].status = pairStatus::lost;
    }
    if (best.index >= 0) out[best.index] = {best.D, pairStatus::ok};
}

pairResult comparePair(fd_workspace* ws, const loadedFile& ref, const loadedFile& test, bool linear) {
    const pairStatus checked = checkPair(ref, test);
    if (checked != pairStatus::ok) return {0.0, checked};
    fd_view r{}, t{};
    fd_seq_view(ref.seq, &r);
    fd_seq_view(test.seq, &t);
    if (linear) {
        fd_linear_result l{};
        fd_linear(&r, &t, nullptr, 0, &l);
        return {l.average, pairStatus::ok};
    }
    if (ws == nullptr) return {0.0, pairStatus::memory};
    fd_result d{};
    switch (fd_align(ws, &r, &t, FD_KEEP_D, &d)) {
        case FD_OK: return {d.D, pairStatus::ok};
        case FD_BOUND: return {0.0, pairStatus::bound};
        default: return {0.0, pairStatus::memory};
    }
}

}  // namespace featdist
