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
    std::vector<fd_view> views;
    std::vector<int> which;
    for (size_t r = 0; r < c.refs.size(); ++r) {
        const loadedFile& ref = c.files[c.refs[r]];
        out[r] = {0.0, checkPair(ref, test)};
        if (out[r].status != pairStatus::ok) continue;
        fd_view v{};
        fd_seq_view(ref.seq, &v);
        views.push_back(v);
        which.push_back(static_cast<int>(r));
    }
    if (views.empty()) return;
    fd_view t{};
    fd_seq_view(test.seq, &t);
    std::vector<int> statuses(views.size(), FD_NO_MEMORY_G);
    fd_nearest_result best{-1, 0.0, 0};
    if (ws != nullptr)
        fd_nearest(ws, views.data(), static_cast<int>(views.size()), &t,
                   exhaustive ? FD_NEAREST_EXHAUSTIVE : FD_NEAREST_ABANDON, statuses.data(), &best);
    for (size_t k = 0; k < views.size(); ++k) {
        pairResult& res = out[which[k]];
        res.status = statusOf(statuses[k]);
        if (res.status == pairStatus::ok) res.status = pairStatus::lost;
    }
    if (best.index >= 0) out[which[best.index]] = {best.D, pairStatus::ok};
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
