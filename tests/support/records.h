// What the tests of the library's internals compare it with: the reader's records gathered
// into whole files, the check walked over every frame, and readdata, the reader that writes
// featdist's message where the load fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core.h"

namespace featdist {

struct featureSeq {
    const char* path;                // as the caller named the file
    featureFrame frames[MAXNFRAME];  // fixed storage, file order
    int32_t nframe;                  // frames loaded
};

// The view of the frames of seq, over the first dim values of each.
seqView viewOf(const featureSeq& seq, int dim);

// featdist's check, frame by frame: every reference frame, then every test frame, type before
// dimension, against the first reference frame.
frameCheck checkFrames(const featureSeq& ref, const featureSeq& test);

// Opens path, loads it into seq (seq.path = path) and closes it.
loadResult loadFeatureFile(const char* path, featureSeq& seq);

// featdist's message for r, as the library words it.
int loadMessage(char* buf, size_t size, const loadResult& r, const char* path);

// Loads one feature file into frames. Returns the frame count, -1 after a rejected line or a
// read error, 0 for a file without data lines; each failure writes its message to stderr.
int readdata(featureFrame* frames, FILE* fp);

}  // namespace featdist
