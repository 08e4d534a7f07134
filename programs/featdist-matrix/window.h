// Comparing a run of pairs on several threads and handing the results over in order, through a
// window of bounded size: however many pairs, only the window's results are ever held.
#pragma once

#include <cstdint>
#include <functional>

#include "compare.h"
#include "corpus.h"
#include "progress.h"

namespace featdist {

struct pairPlan {
    const corpus* files;
    bool linear;     // the -nodp average instead of D
    bool testOuter;  // pair k is test k / refs, reference k % refs; else reference k / tests
    bool search;     // testOuter, and each test's pairs in one search for the nearest
    bool exhaustive; // the search aligns every pair to its end
    int64_t first;   // the pairs to compare: [first, end) in that order (whole tests with search)
    int64_t end;
};

// Takes the results of pairs index .. index + n - 1, in order; false stops the run.
using resultSink = std::function<bool(int64_t index, const pairResult* results, int64_t n)>;

// Compares the pairs of plan on up to threads threads, each with a workspace of its own, and
// calls sink on the calling thread with every result in order, showing progress meanwhile.
// Returns false when sink stopped the run.
bool runPairs(const pairPlan& plan, int threads, const resultSink& sink, progressLine& progress);

}  // namespace featdist
