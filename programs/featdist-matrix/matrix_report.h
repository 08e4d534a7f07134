// The lines featdist-matrix prints on standard output: a header, then one line per pair, or
// with --nearest one line per test.
#pragma once

#include <cstdint>

#include "corpus.h"
#include "matrix_options.h"
#include "pairs.h"
#include "run.h"

namespace programs::matrix {

struct report {
    const corpus* files;
    bool nearest;
    bool linear;
    precisionMode precision;
    output out;
    bool anyNotOk;  // some line printed has a status other than ok
};

// A report on the files of c, nothing written yet.
report startReport(const corpus& c, const matrixOptions& o);

// Adds the header line.
void addHeader(report& r);

// Adds lines index .. index + n - 1, writing whole lines out as the text grows. Returns false
// once writing has failed.
bool addLines(report& r, int64_t index, const lineResult* results, int64_t n);

}  // namespace programs::matrix
