// A recording transcribed into words as its frames arrive: standard input or a FIFO.
#pragma once

#include <functional>
#include <string>

#include "corpus.h"
#include "spot_options.h"
#include "search.h"

namespace programs::spot {

// Whether featdist-spot reads the file at path as it arrives rather than whole: "-" (standard
// input) or a FIFO, when it transcribes into words.
bool readsAsItArrives(const std::string& path, const spotOptions& o);

// Writes out lines of output at once; false when they cannot be written.
using lineWriter = std::function<bool(const std::string& lines)>;

// Transcribes recording k of the plan (a file that readsAsItArrives) into words, reading its
// frames as they arrive and writing each word's line through write as soon as no later frame
// can change it: the lines of the whole file's transcription, in the same order. Messages go
// to standard error. Returns whether the recording was read and transcribed whole, by every
// template, and its lines written.
bool streamRecording(const searchPlan& plan, int64_t k, const lineWriter& write);

}  // namespace programs::spot
