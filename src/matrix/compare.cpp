// Comparing one pair of loaded files.
#include "compare.h"

namespace featdist {

// Maps each pairStatus to its name; a value outside the six listed enumerators falls through to
// "?".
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

// Checks run in order (load, frame check, then comparison); every status other than ok comes with
// a distance of 0.0.
pairResult comparePair(dpWorkspace* ws, const loadedFile& ref, const loadedFile& test, bool linear) {
    // Summaries are valid only for loaded files, so a load error on either side is decided before
    // pairCheck reads them.
    if (ref.load.error != loadError::none || test.load.error != loadError::none)
        return {0.0, pairStatus::unreadable};
    switch (pairCheck(ref.summary, test.summary)) {
        case frameCheck::ok: break;
        case frameCheck::refType:
        case frameCheck::testType: return {0.0, pairStatus::type};
        case frameCheck::refDimension:
        case frameCheck::testDimension: return {0.0, pairStatus::dimension};
    }
    const seqView r = viewOfFile(ref), t = viewOfFile(test);
    // The linear average needs no workspace, so it is taken before the null check on ws.
    if (linear) return {linearCompare(r, t).average, pairStatus::ok};
    if (ws == nullptr) return {0.0, pairStatus::memory};
    const dpResult d = align(ws, r, t);
    switch (d.status) {
        case dpStatus::ok: return {d.D, pairStatus::ok};
        case dpStatus::bound: return {0.0, pairStatus::bound};
        case dpStatus::noMemoryG:
        case dpStatus::noMemoryPg: return {0.0, pairStatus::memory};
    }
    // Reached only for a dpStatus outside the four listed values.
    return {0.0, pairStatus::memory};
}

}  // namespace featdist
