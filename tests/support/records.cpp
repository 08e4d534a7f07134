#include "support/records.h"

#include "features/features.h"

namespace featdist {

static_assert(sizeof(featureFrame) % sizeof(double) == 0);

seqView viewOf(const featureSeq& seq, int dim) {
    return {seq.frames[0].value, static_cast<ptrdiff_t>(sizeof(featureFrame) / sizeof(double)),
            seq.nframe, dim};
}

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

loadResult loadFeatureFile(const char* path, featureSeq& seq) {
    seq.path = path;
    seq.nframe = 0;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) return {loadError::cannotOpen, 0, 0};
    const loadResult r = loadFeatures(fp, seq.frames);
    std::fclose(fp);
    seq.nframe = r.nframe;
    return r;
}

int loadMessage(char* buf, size_t size, const loadResult& r, const char* path) {
    return loadMessage(buf, size, r.error, r.line, path);
}

int readdata(featureFrame* frames, FILE* fp) {
    const loadResult r = loadFeatures(fp, frames);
    if (r.error == loadError::none) return r.nframe;
    char message[96];
    loadMessage(message, sizeof message, r, "");
    std::fputs(message, stderr);
    return r.error == loadError::noContents ? 0 : -1;
}

}  // namespace featdist
