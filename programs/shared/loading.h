// Reading the files of a run on several threads.
#pragma once

#include "corpus.h"
#include "progress.h"

namespace featdist {

// Reads every file of c marked needed, each of at most maxframes frames, on up to threads
// threads, showing progress meanwhile.
void loadNeeded(corpus& c, int threads, int maxframes, progressLine& progress);

// One message on standard error per needed file that could not be read, in the order the
// files were given, each worded as featdist words it after "program: path: ".
void reportUnreadable(const corpus& c, const char* program);

}  // namespace featdist
