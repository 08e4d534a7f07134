// What the tests compare the library with: a feature file as records of its data lines
// (featureFrame, featureSeq), filled by the library's loader or by the plain reader; readdata,
// which writes the reader's message where a load fails; and the check walked over every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "featdist/featdist.h"

namespace featdist {

constexpr int MAXNFRAME = FEATDIST_MAXNFRAME;
constexpr int MAXNVALUE = FEATDIST_MAXNVALUE;
constexpr int MAXLINELEN = FEATDIST_MAXLINELEN;

// One accepted data line.
struct featureFrame {
    int32_t frame;            // frame number as written on the line (the plain reader alone)
    double time;              // time stamp, milliseconds
    char type;                // one-character vector type
    double value[MAXNVALUE];  // values in line order; only the first nvalue are set
    int32_t nvalue;           // how many entries of value are filled
};

struct featureSeq {
    const char* path;                // as the caller named the file
    featureFrame frames[MAXNFRAME];  // fixed storage, file order
    int32_t nframe;                  // frames loaded
};

// The outcome of a load: a status code, the frames loaded, and for a rejected line the data
// lines accepted before it.
struct loadResult {
    int status;
    int nframe;
    int line;
};

// Loads fp with the library's loader (at most maxframes frames, 0 for the default) and, when
// the load succeeds, copies its frames into frames (room for all of them).
loadResult loadRecords(FILE* fp, featureFrame* frames, int maxframes = 0);

// The view of the frames of seq, over the first dim values of each.
featdist_view viewOf(const featureSeq& seq, int dim);

// The check frame by frame: every reference frame, then every test frame, type before
// dimension, against the first reference frame.
int checkFrames(const featureSeq& ref, const featureSeq& test);

// The reader's message for r, as the library words it.
std::size_t loadMessage(char* buf, std::size_t room, const loadResult& r, const char* path);

// Loads one feature file into frames. Returns the frame count, -1 after a rejected line or a
// read error, 0 for a file without data lines; each failure writes its message to stderr.
int readdata(featureFrame* frames, FILE* fp);

}  // namespace featdist
