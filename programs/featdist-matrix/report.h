// The lines featdist-matrix prints on standard output: a header, then one line per pair, or
// with --nearest one line per test.
#pragma once

#include <cstdint>
#include <string>

#include "compare.h"
#include "corpus.h"
#include "options.h"

namespace featdist {

struct report {
    const corpus* files;
    bool nearest;
    bool linear;
    precisionMode precision;
    std::string pending;  // whole lines not yet written
    bool failed;          // a write failed; nothing more is written
    bool anyNotOk;        // some line printed has a status other than ok
    // --nearest: the test whose results are being read
    int64_t bestRef;       // position of its nearest reference, -1 for none
    double bestValue;      // its value
    int firstStatus;       // the status with the first reference
};

// A report on the files of c, nothing written yet.
report startReport(const corpus& c, const matrixOptions& o);

// Adds the header line.
void addHeader(report& r);

// Adds the lines of the results of pairs index .. index + n - 1, in the order of the run
// (tests outer with --nearest), writing whole lines out as the text grows. Returns false once
// writing has failed.
bool addResults(report& r, int64_t index, const pairResult* results, int64_t n);

// Writes what is pending. Returns false when this or an earlier write failed.
bool finishReport(report& r);

}  // namespace featdist
