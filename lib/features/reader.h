// The feature file reader: a sequence that keeps only what the file holds, and the reader's
// messages.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core.h"

namespace featdist {

// Loads one feature file of at most maxframes data lines from fp (read forward to its end, not
// closed) or from size bytes into a new sequence *seq, nullptr unless the load succeeds.
// Returns FEATDIST_OK, a loading code, or FEATDIST_NO_MEMORY; *line is the number of data
// lines accepted before a rejected line (or before a read error), else 0.
int loadSeqStream(FILE* fp, int maxframes, featdist_seq** seq, int* line);
int loadSeqBytes(const char* data, size_t size, int maxframes, featdist_seq** seq, int* line);

// The reader's message for a failed load into buf (at most room bytes, terminated), its line
// end included; path is named by FEATDIST_CANNOT_OPEN alone. Returns its length, as snprintf
// does; 0, and "", for a code without a message.
int loadMessage(char* buf, size_t room, int status, int line, const char* path);

}  // namespace featdist
