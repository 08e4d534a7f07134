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
    lost,        // the nearest reference search gave the pair up, or it lost: never printed,
                 // since a search that gives pairs up has a winner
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

// Compares test with every reference of c in one search for the nearest, in ws: out[r] for
// reference r, where only the nearest reference is ok (with its D) and the other pairs that
// gave a D, or were given up, are lost; every other status is the pair's own. With
// exhaustive, every pair is aligned to its end.
void compareTest(fd_workspace* ws, const corpus& c, const loadedFile& test, bool exhaustive,
                 pairResult* out);

}  // namespace featdist
