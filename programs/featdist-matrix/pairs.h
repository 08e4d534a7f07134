// The lines of a featdist-matrix run: which files they need, and their comparisons on the
// worker pool, handed over in order.
#pragma once

#include <cstdint>
#include <functional>

#include "compare.h"
#include "corpus.h"
#include "progress.h"
#include "share.h"

namespace programs::matrix {

// Line k of a run is, with nearest, test k against every reference; else the pair of
// reference k / tests and test k % tests.
struct linePlan {
    const corpus* files;
    const featdist_refset* refset;  // with nearest: the references
    bool linear;                    // the -nodp average instead of D
    bool nearest;                   // a test's line: its nearest reference
    bool exhaustive;                // the search aligns every pair to its end
    lineRange lines;                // the lines to print: [first, end)
};

// What a line says: the pair's value and status, or with nearest the nearest reference
// (-1 for none), its value and the line's status.
struct lineResult {
    int ref;
    double value;
    int status;
};

// The reference and the test of line k of a run without nearest, as positions in c.refs and
// c.tests.
struct pairFiles {
    int64_t ref;
    int64_t test;
};
pairFiles pairFilesOf(const corpus& c, int64_t k);

// Marks needed every file that the lines of plan compare.
void markNeeded(corpus& c, bool nearest, lineRange lines);

// Takes the results of lines index .. index + n - 1, in order; false stops the run.
using resultSink = std::function<bool(int64_t index, const lineResult* results, int64_t n)>;

// Compares the lines of plan on up to threads threads, each with a workspace of its own, and
// calls sink on the calling thread with every result in order, showing progress meanwhile.
// Returns false when sink stopped the run.
bool runLines(const linePlan& plan, int threads, const resultSink& sink, progressLine& progress);

}  // namespace programs::matrix
