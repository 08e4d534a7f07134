// The DP recurrence several test frames at a time, where the processor has the vectors for it.
#pragma once

#include "tables.h"

namespace featdist {

// Whether this processor runs fillRowsWavefront.
bool wavefrontAvailable();

// Fills rows 1..p-1 (p >= 2) of the test frames jg..jg+lanes-1 (jg >= 1, lanes <= 8), whose row
// 0 and all of test frame jg - 1 are done, from their local distances d[k * stride + i] (the
// band of those frames, readable up to 16 doubles past its end). Returns false as soon as a
// cell reaches the bound: which cell comes first in fill order, and with which value, is for
// the caller to find with the exact choice; cells of these frames may be written past it.
bool fillRowsWavefront(const dpTables& t, int jg, int lanes, const double* d, int stride);

}  // namespace featdist
