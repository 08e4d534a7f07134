// One pair of files compared as featdist compares them, with the outcome as the library's
// status code.
#pragma once

#include "corpus.h"

namespace featdist {

struct pairResult {
    double value;  // FEATDIST_OK: D, or the -nodp average
    int status;    // FEATDIST_OK; a loading code of either file; the frame check's code;
                   // FEATDIST_BOUND; FEATDIST_NO_MEMORY_G or _PG; or, with --nearest,
                   // FEATDIST_GIVEN_UP for a pair that was given up or lost
};

// Compares test with ref: D by alignment in ws (nullptr counts as no memory), or with linear
// the frame-by-frame average; or why featdist would give neither.
pairResult comparePair(featdist_workspace* ws, const loadedFile& ref, const loadedFile& test,
                       bool linear);

// Compares test with every reference of c in one search for the nearest, in ws: out[r] for
// reference r, where only the nearest reference is FEATDIST_OK (with its value) and the other
// pairs that gave a value, or were given up, are FEATDIST_GIVEN_UP; every other status is the
// pair's own. With exhaustive, every pair is aligned to its end; with linear, the value is the
// -nodp average.
void compareTest(featdist_workspace* ws, const corpus& c, const loadedFile& test, bool exhaustive,
                 bool linear, pairResult* out);

}  // namespace featdist
