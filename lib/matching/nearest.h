// The nearest of several references to one test.
#pragma once

#include <cstdint>

#include "matching.h"

namespace featdist {

struct nearestResult {
    int index;        // the nearest reference, -1 when no pair gave a D
    double D;         // its D
    int64_t cells;    // cells of the tables filled, over every pair
    dpStatus status;  // ok, or noMemoryG when the search itself had no memory
};

// The reference among refs[0..nref) whose D against test is smallest, as a fold over them in
// order chooses it: a number beats NaN, and a later reference wins only by a smaller value.
// With abandon, pairs that cannot win are given up (their status abandoned) and the result is
// the same. Each pair's status goes to statuses[r] when statuses is not null. The views must
// be valid and share test's dimension.
nearestResult nearestOf(dpWorkspace* ws, const seqView* refs, int nref, const seqView& test,
                        bool abandon, dpStatus* statuses);

}  // namespace featdist
