// featdist's own reader, which writes its message where the load fails.
#pragma once

#include <cstdio>

#include "featdist/featdist.h"

namespace featdist {

// Loads one feature file into frames. Returns the frame count (1..MAXNFRAME), -1 after a
// rejected line or a read error, 0 for a file without data lines; each failure writes one
// message to stderr.
int readdata(featureFrame* frames, FILE* fp);

}  // namespace featdist
