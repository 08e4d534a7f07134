// Reading the files of a run on several threads.
#pragma once

#include "corpus.h"
#include "progress.h"

namespace featdist {

// Reads every file of c marked needed, on up to threads threads, showing progress meanwhile.
void loadNeeded(corpus& c, int threads, progressLine& progress);

}  // namespace featdist
