// Reading the files of a run on several threads.
#pragma once

#include <string>

#include "corpus.h"
#include "progress.h"

namespace programs {

// Reads every file of c marked needed, each of at most maxframes frames, on up to threads
// threads, showing progress meanwhile.
void loadNeeded(corpus& c, int threads, int maxframes, progressLine& progress);

// What program says of file f, which could not be read: "program: path: " and featdist's
// own words for it, a whole line.
std::string unreadableMessage(const loadedFile& f, const char* program);

// Reads the files of c marked needed, as program does, each of at most maxframes frames, on up
// to threads threads, showing progress when progress; then says which could not be read.
// STATUS_USAGE when memory could not hold one (said), else -1: the run goes on.
int readNeeded(const char* program, corpus& c, int threads, int maxframes, bool progress);

// One message on standard error per needed file that could not be read, in the order the
// files were given, each worded as featdist words it after "program: path: ".
void reportUnreadable(const corpus& c, const char* program);

}  // namespace programs
