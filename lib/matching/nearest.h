// The nearest of a set of references to one test.
#pragma once

#include <cstddef>

#include "matching.h"
#include "refset.h"

namespace featdist {

// The reference of set whose value against test (D, or the linear average with
// FEATDIST_NEAREST_LINEAR) is smallest, as a fold over them in order chooses it: a number beats
// NaN, and a later reference wins only by a smaller value. References whose use byte is 0 are
// left out (use may be null). Unless FEATDIST_NEAREST_EXHAUSTIVE, pairs that cannot win are
// given up (their status FEATDIST_GIVEN_UP) and the result is the same. Each pair's status goes
// to statuses[r] when statuses is not null. The references used must share test's dimension.
// Returns FEATDIST_OK; FEATDIST_NO_MEMORY when the search itself had no memory; or
// FEATDIST_STOPPED when the work in ws was asked to stop.
int nearestOf(featdist_workspace* ws, const featdist_refset& set, const featdist_view& test,
              const unsigned char* use, int options, int* statuses,
              featdist_nearest_result* out);

}  // namespace featdist
