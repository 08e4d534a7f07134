/*
 * Bridges the library's loader and the test records: loadRecords copies each loaded frame's time,
 * type and values into featureFrame records and frees the library sequence, and readdata wraps it,
 * printing the library's message when a load fails. checkFrames holds every frame to the first
 * reference frame, and viewOf shows a featureSeq's frames to the library as a strided view.
 */
#include "support/records.h"

#include <cstring>

namespace featdist {

// viewOf gives its stride in doubles, so a frame's size must be a whole number of doubles.
static_assert(sizeof(featureFrame) % sizeof(double) == 0);

loadResult loadRecords(FILE* fp, featureFrame* frames, int maxframes) {
    featdist_seq* seq = nullptr;
    loadResult r{0, 0, 0};
    r.status = featdist_load_stream(fp, maxframes, &seq, &r.line);
    r.nframe = featdist_seq_nframe(seq);
    for (int i = 0; i < r.nframe; ++i) {
        featdist_frame f;
        featdist_seq_frame(seq, i, &f);
        frames[i].time = f.time;
        frames[i].type = f.type;
        frames[i].nvalue = f.nvalue;
        if (f.nvalue > 0) std::memcpy(frames[i].value, f.values, sizeof(double) * f.nvalue);
    }
    featdist_seq_free(seq);
    return r;
}

featdist_view viewOf(const featureSeq& seq, int dim) {
    // Moving by this stride from one frame's values reaches the next frame's values, past that
    // frame's other fields.
    return {seq.frames[0].value, static_cast<ptrdiff_t>(sizeof(featureFrame) / sizeof(double)),
            seq.nframe, dim};
}

static int checkAgainst(const featureSeq& seq, char type, int dim, int typeFault, int dimFault) {
    for (int i = 0; i < seq.nframe; ++i) {
        if (seq.frames[i].type != type) return typeFault;
        if (seq.frames[i].nvalue != dim) return dimFault;
    }
    return FEATDIST_OK;
}

int checkFrames(const featureSeq& ref, const featureSeq& test) {
    // The first reference frame sets the type and the dimension, so ref must hold at least one
    // frame.
    const char type = ref.frames[0].type;
    const int dim = ref.frames[0].nvalue;
    const int r = checkAgainst(ref, type, dim, FEATDIST_REF_TYPE, FEATDIST_REF_DIMENSION);
    if (r != FEATDIST_OK) return r;
    return checkAgainst(test, type, dim, FEATDIST_TEST_TYPE, FEATDIST_TEST_DIMENSION);
}

std::size_t loadMessage(char* buf, std::size_t room, const loadResult& r, const char* path) {
    std::size_t length = 0;
    featdist_load_message(buf, room, r.status, r.line, path, &length);
    return length;
}

int readdata(featureFrame* frames, FILE* fp) {
    const loadResult r = loadRecords(fp, frames);
    if (r.status == FEATDIST_OK) return r.nframe;
    char message[96];
    loadMessage(message, sizeof message, r, "");
    std::fputs(message, stderr);
    return r.status == FEATDIST_NO_CONTENTS ? 0 : -1;
}

}  // namespace featdist
