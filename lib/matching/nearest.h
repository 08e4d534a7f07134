// The nearest of a set of references to one test.
#pragma once

#include <cstdint>

#include "matching.h"

// References prepared for many searches: their views, and for each a summary at
// summary + first[r]: SEGMENTS x dim mean values, then the box that holds its frames, dim
// lowest values and dim highest.
struct fd_templates {
    int nref;
    featdist::seqView* refs;
    double* summary;
    size_t* first;
};

namespace featdist {

// The segments of a sequence whose mean frames guess how near two sequences are.
constexpr int SEGMENTS = 4;

// A new set of the references refs[0..nref) (valid views), or nullptr without memory.
fd_templates* newTemplates(const seqView* refs, int nref);
void freeTemplates(fd_templates* set);

struct nearestResult {
    int index;        // the nearest reference, -1 when no pair gave a D
    double D;         // its D
    int64_t cells;    // cells of the tables filled, over every pair
    dpStatus status;  // ok, or noMemoryG when the search itself had no memory
};

// The reference of set whose D against test is smallest, as a fold over them in order chooses
// it: a number beats NaN, and a later reference wins only by a smaller value. References whose
// use byte is 0 are left out (use may be null). With abandon, pairs that cannot win are given
// up (their status abandoned) and the result is the same. Each pair's status goes to
// statuses[r] when statuses is not null. The references used must share test's dimension.
nearestResult nearestOf(dpWorkspace* ws, const fd_templates& set, const seqView& test,
                        const unsigned char* use, bool abandon, dpStatus* statuses);

}  // namespace featdist
