// One pair of files compared as featdist compares them, with the outcome as a status.
#pragma once

#include <cstdint>

#include "corpus.h"

namespace featdist {

enum class pairStatus : uint8_t {
    ok,          // the value is featdist's D, or its -nodp average
    unreadable,  // either file could not be opened or is malformed
    type,        // featdist's check finds a frame of another type
    dimension,   // featdist's check finds a frame with another number of values
    bound,       // an accumulated distance reached MAX_G (featdist's status 255)
    memory,      // no memory for the DP tables
};

struct pairResult {
    double value;  // set when status is ok
    pairStatus status;
};

// The word printed for s.
const char* statusName(pairStatus s);

// Compares test with ref: D by alignment in ws (nullptr counts as no memory), or with linear
// the frame-by-frame average; or why featdist would give neither.
pairResult comparePair(fd_workspace* ws, const loadedFile& ref, const loadedFile& test, bool linear);

}  // namespace featdist
