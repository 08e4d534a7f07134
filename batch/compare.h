// A pair compared, and a test held against every reference: as the programs print them and the
// Python package gives them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "featdist/featdist.h"

namespace batch {

struct pairResult {
    double value;  // FEATDIST_OK: D, or the -nodp average
    int status;    // FEATDIST_OK; why featdist would not compare the pair (a loading code of
                   // either file, the frame check's code); FEATDIST_BOUND; or a memory code
};

// The pair of ref and test, which the check before a comparison found checked (FEATDIST_OK, or
// the pair's status): D by alignment in ws (null: no memory), or with linear the frame-by-frame
// average.
pairResult comparePair(featdist_workspace* ws, int checked, const featdist_view& ref,
                       const featdist_view& test, bool linear);

// A test's line against every reference of set, in one search for the nearest.
struct nearestLine {
    int index;     // the nearest reference, -1 for none
    double value;  // its D or average
    int status;    // FEATDIST_OK with a nearest reference; else the status of the search when
                   // it failed, or of the pair with the first reference
};

// The line of test against the nref references of set, whose pair with reference r the check
// found checked[r]: only references found FEATDIST_OK take part. In ws (null: no memory); with exhaustive every pair aligned to
// its end, with linear the -nodp average instead of D.
nearestLine nearestLineOf(featdist_workspace* ws, const featdist_refset* set, int nref,
                      const int* checked, const featdist_view& test, bool exhaustive,
                      bool linear);

// The roles of a transcription's templates, its words first and then its pause templates: each
// that can be compared with the recording (usable(r), asked once each, in order) in its role,
// FEATDIST_USE_WORD or FEATDIST_USE_PAUSE, the others FEATDIST_USE_NONE.
std::vector<unsigned char> rolesOf(size_t words, size_t pauses, const std::function<bool(size_t r)>& usable);

}  // namespace batch
