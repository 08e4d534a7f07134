// The two 5 x 5 corner views of a DP run's report.
#pragma once

#include "featdist/featdist.h"
#include "matching/tables.h"

namespace featdist {

// The frame distances of the first NPARTIAL reference and test frames over ref.dim values,
// computed (with their messages when ref.dim <= 0) as they are printed.
void printPartialLocal(const seqView& ref, const seqView& test, const char* refPath,
                       const char* testPath);

// g and pg of the same cells, after a complete fill.
void printPartialDP(const dpTables& t, const char* refPath, const char* testPath);

}  // namespace featdist
