// The per-file summary and the pair check decided from two summaries.
#include "summary.h"

namespace featdist {

fileSummary summarize(const featureSeq& seq) {
    const featureFrame& first = seq.frames[0];
    deviation dev = deviation::none;
    for (int i = 1; i < seq.nframe && dev == deviation::none; ++i) {
        if (seq.frames[i].type != first.type)
            dev = deviation::type;
        else if (seq.frames[i].nvalue != first.nvalue)
            dev = deviation::dimension;
    }
    return {first.type, first.nvalue, dev};
}

// A reference that departs from its own first frame fails wherever it departs. Otherwise the
// test's first frame either fails at once or matches the reference exactly, and then the
// test's first departure from the reference is its first departure from itself.
frameCheck pairCheck(const fileSummary& ref, const fileSummary& test) {
    if (ref.dev == deviation::type) return frameCheck::refType;
    if (ref.dev == deviation::dimension) return frameCheck::refDimension;
    if (test.type != ref.type) return frameCheck::testType;
    if (test.dim != ref.dim) return frameCheck::testDimension;
    if (test.dev == deviation::type) return frameCheck::testType;
    if (test.dev == deviation::dimension) return frameCheck::testDimension;
    return frameCheck::ok;
}

}  // namespace featdist
