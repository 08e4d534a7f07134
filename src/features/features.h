// featdist's own reader, which writes its message where the load fails, and the packed form in
// which featdist itself keeps a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "featdist/featdist.h"

namespace featdist {

// Loads one feature file into frames. Returns the frame count (1..MAXNFRAME), -1 after a
// rejected line or a read error, 0 for a file without data lines; each failure writes one
// message to stderr.
int readdata(featureFrame* frames, FILE* fp);

// A loaded feature file, frame after frame, each its time, then its packedHead, then its
// values: a frame takes 2 + nvalue doubles instead of a featureFrame's fixed 54, so a small
// file touches few pages. Once every frame has dim values (checkFrames), frame i starts at
// data + i * (2 + dim).
struct packedSeq {
    const char* path;  // as the caller named the file
    double* data;      // room for PACKED_DOUBLES
    int32_t nframe;    // frames loaded
    size_t used;       // doubles of data that they fill
};

// The second double of a packed frame.
struct packedHead {
    int32_t nvalue;  // values of the frame
    char type;       // its vector type
};
static_assert(sizeof(packedHead) <= sizeof(double));

// The head of the packed frame that starts at frame.
inline packedHead headOf(const double* frame) {
    packedHead head;
    std::memcpy(&head, &frame[1], sizeof head);
    return head;
}

constexpr size_t PACKED_DOUBLES = static_cast<size_t>(MAXNFRAME) * (2 + MAXNVALUE);

// loadFeatures into the packed form: the same results, the same values.
loadResult loadPacked(FILE* fp, packedSeq& seq);

// checkFrames on the packed form.
frameCheck checkPacked(const packedSeq& ref, const packedSeq& test);

// The values and the times of a packed sequence whose frames all have dim values: frame i's
// values at values + i * stride, and its time at times[i * stride].
seqView valuesOf(const packedSeq& seq, int dim);
inline const double* timesOf(const packedSeq& seq) { return seq.data; }

}  // namespace featdist
