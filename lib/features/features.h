// The feature file reader, in the two forms that it fills: a record per data line, and a
// sequence that keeps only what the file holds.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core.h"

struct fd_seq;

namespace featdist {

// Loads one feature file from fp, read forward to its end and not closed, into frames (room
// for MAXNFRAME). On failure the frames before the failing line stay stored.
loadResult loadFeatures(FILE* fp, featureFrame* frames);

// Loads one feature file from fp (read forward to its end, not closed) or from size bytes into
// a new sequence *seq, nullptr unless the load succeeds. The same results as loadFeatures.
loadResult loadSeqStream(FILE* fp, fd_seq** seq);
loadResult loadSeqBytes(const char* data, size_t size, fd_seq** seq);

// featdist's message for a failed load into buf (at most size bytes, terminated), newline
// included; path is named by cannotOpen alone. Returns its length, as snprintf does; 0 for
// none and noMemory, which featdist never meets.
int loadMessage(char* buf, size_t size, loadError error, int line, const char* path);

}  // namespace featdist
