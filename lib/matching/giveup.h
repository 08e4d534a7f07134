// Giving a pair up: the proofs, made during its fill, that its D cannot come below a limit.
#pragma once

#include "core.h"
#include "workspace.h"

namespace featdist {

// With rule on, prepares ws to give the pair of ref and test up, and returns false when it can
// be given up before any cell is filled; with rule off, nothing. Needs ref.dim > 0. Without
// memory for the bounds, the pair is filled whole, never given up.
bool startGivingUp(featdist_workspace* ws, const featdist_view& ref, const featdist_view& test,
                   const giveUpRule& rule);

// Copies the values of test value-major: value k of frame j at testT[k * nframe + j], room
// for nframe * dim. A search for one test's nearest reference does it once for every pair.
void transposeTest(const featdist_view& test, double* testT);

// The box that holds every frame of ref: its lowest and highest values, dim each.
void boxOf(const featdist_view& ref, double* lo, double* hi);

// The smallest of n values; where a NaN is among them, any of them.
double smallest(const double* v, int n);

// Whether the pair can be given up now that test frame j is complete.
bool giveUpAfter(featdist_workspace* ws, int j);

// Whether the pair can be given up before test frames j0 .. j0 + lanes - 1 are filled, the
// frames before them being complete, giveUpAfter having been asked about frame j0 - 1, and
// their local distances ready: frame j0 + k's distance to reference frame i at
// d[k * stride + i].
bool giveUpBefore(featdist_workspace* ws, int j0, const double* d, int lanes, int stride);

}  // namespace featdist
