// What a loaded sequence offers the rest of the tool: its values as a view, and the check that
// two sequences can be compared at all.
#include "featdist/featdist.h"
#include "features.h"

namespace featdist {

// A view steps from one frame's values to the next by whole doubles.
static_assert(sizeof(featureFrame) % sizeof(double) == 0);

seqView viewOf(const featureSeq& seq, int dim) {
    return {seq.frames[0].value, static_cast<ptrdiff_t>(sizeof(featureFrame) / sizeof(double)),
            seq.nframe, dim};
}

// Visits frames in order, type before dimension; the first fault is the one reported.
static frameCheck checkAgainst(const featureSeq& seq, char type, int dim, frameCheck typeFault,
                               frameCheck dimFault) {
    for (int i = 0; i < seq.nframe; ++i) {
        if (seq.frames[i].type != type) return typeFault;
        if (seq.frames[i].nvalue != dim) return dimFault;
    }
    return frameCheck::ok;
}

frameCheck checkFrames(const featureSeq& ref, const featureSeq& test) {
    const char type = ref.frames[0].type;
    const int dim = ref.frames[0].nvalue;
    const frameCheck r = checkAgainst(ref, type, dim, frameCheck::refType, frameCheck::refDimension);
    if (r != frameCheck::ok) return r;
    return checkAgainst(test, type, dim, frameCheck::testType, frameCheck::testDimension);
}

// As checkAgainst, walking the packed frames one after another.
static frameCheck checkPackedAgainst(const packedSeq& seq, char type, int dim,
                                     frameCheck typeFault, frameCheck dimFault) {
    const double* frame = seq.data;
    for (int i = 0; i < seq.nframe; ++i) {
        const packedHead head = headOf(frame);
        if (head.type != type) return typeFault;
        if (head.nvalue != dim) return dimFault;
        frame += 2 + head.nvalue;
    }
    return frameCheck::ok;
}

frameCheck checkPacked(const packedSeq& ref, const packedSeq& test) {
    const packedHead first = headOf(ref.data);
    const frameCheck r = checkPackedAgainst(ref, first.type, first.nvalue, frameCheck::refType,
                                            frameCheck::refDimension);
    if (r != frameCheck::ok) return r;
    return checkPackedAgainst(test, first.type, first.nvalue, frameCheck::testType,
                              frameCheck::testDimension);
}

seqView valuesOf(const packedSeq& seq, int dim) { return {seq.data + 2, 2 + dim, seq.nframe, dim}; }

}  // namespace featdist
