// The nearest of a set of references to one test.
#pragma once

#include <cstddef>

#include "matching.h"

// References prepared for many searches: their views, and for each a summary at
// summary + first[r]: SEGMENTS x dim mean values, then the box that holds its frames, dim
// lowest values and dim highest.
struct featdist_refset {
    int nref;
    featdist_view* refs;
    double* summary;
    size_t* first;
};

namespace featdist {

// The segments of a sequence whose mean frames guess how near two sequences are.
constexpr int SEGMENTS = 4;

// A new set of the references refs[0..nref) (valid views), its summaries not yet made, or
// nullptr without memory. summariseRefset makes them from the set's views.
featdist_refset* newRefset(const featdist_view* refs, int nref);
void summariseRefset(featdist_refset* set);
void freeRefset(featdist_refset* set);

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
