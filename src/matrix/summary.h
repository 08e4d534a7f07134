// What featdist's frame check needs to know of one loaded file, so that a pair can be judged
// without keeping every frame's type and number of values.
#pragma once

#include <cstdint>

#include "featdist/featdist.h"

namespace featdist {

// How a file's frames first depart from its own first frame, in file order.
enum class deviation : uint8_t {
    none,       // every frame has the first frame's type and number of values
    type,       // the first frame that differs has another type
    dimension,  // the first frame that differs has the same type and another number of values
};

struct fileSummary {
    char type;      // the first frame's type
    int dim;        // the first frame's number of values
    deviation dev;  // whether and how a later frame departs from the first
};

// The summary of a loaded sequence of at least one frame.
fileSummary summarize(const featureSeq& seq);

// What checkFrames returns for two sequences with these summaries: every reference frame, then
// every test frame, type before dimension, against the first reference frame.
frameCheck pairCheck(const fileSummary& ref, const fileSummary& test);

}  // namespace featdist
