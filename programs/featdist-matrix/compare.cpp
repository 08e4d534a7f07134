// Comparing one pair of loaded files.
#include "compare.h"

namespace featdist {

const char* statusName(pairStatus s) {
    switch (s) {
        case pairStatus::ok: return "ok";
        case pairStatus::unreadable: return "unreadable";
        case pairStatus::type: return "type";
        case pairStatus::dimension: return "dimension";
        case pairStatus::bound: return "bound";
        case pairStatus::memory: return "memory";
    }
    return "?";
}

pairResult comparePair(fd_workspace* ws, const loadedFile& ref, const loadedFile& test, bool linear) {
    if (ref.status != FD_OK || test.status != FD_OK) return {0.0, pairStatus::unreadable};
    switch (fd_check_frames(ref.seq, test.seq)) {
        case FD_OK: break;
        case FD_REF_TYPE:
        case FD_TEST_TYPE: return {0.0, pairStatus::type};
        default: return {0.0, pairStatus::dimension};
    }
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
