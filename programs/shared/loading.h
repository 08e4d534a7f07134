// Reading the files of a run on several threads.
#pragma once

#include "corpus.h"
#include "progress.h"

namespace featdist {

// Reads every file of c marked needed, each of at most maxframes frames, on up to threads
// threads, showing progress meanwhile.
void loadNeeded(corpus& c, int threads, int maxframes, progressLine& progress);

}  // namespace featdist
