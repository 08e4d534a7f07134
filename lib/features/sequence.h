// A loaded feature file as the library keeps it, and the packed frames it is built from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace featdist {

// How a sequence's frames first depart from its own first frame, in file order.
enum class deviation : uint8_t {
    none,       // every frame has the first frame's type and number of values
    type,       // the first frame that differs has another type
    dimension,  // the first frame that differs has the same type and another number of values
};

}  // namespace featdist

// One block: this record, then the arrays it points into.
struct fd_seq {
    int nframe;                 // frames loaded, 1..MAXNFRAME
    int dim;                    // values of the first frame
    char type;                  // type of the first frame
    featdist::deviation dev;    // how a later frame departs from the first
    bool sameDim;               // every frame has dim values
    double* times;              // nframe time stamps
    double* values;             // every frame's values, frame after frame
    uint32_t* first;            // nframe + 1: frame i's values are values[first[i]..first[i + 1])
    char* types;                // nframe vector types
};

namespace featdist {

// The frames read so far, each as its time, a double holding its type and number of values,
// and its values.
struct packedFrames {
    double* data;  // the frames, first in the caller's buffer, then on the heap
    size_t room;   // doubles that data holds
    size_t used;   // doubles filled
    int nframe;    // frames
    bool onHeap;   // data was allocated here
};

// Doubles of the caller's first buffer: 16 KiB, a word of 150 frames of 12 values.
constexpr size_t PACKED_ON_STACK = 2048;

// Appends one frame, growing the buffer as needed. false without memory.
bool appendFrame(packedFrames& p, double time, char type, const double* values, int nvalue);
// Releases what appendFrame allocated.
void releasePacked(packedFrames& p);
// A new sequence of the frames of p (at least one), or nullptr without memory.
fd_seq* makeSeq(const packedFrames& p);

// What fd_check_frames decides, from the two sequences' first frames and departures.
frameCheck checkSeqs(const fd_seq& ref, const fd_seq& test);

}  // namespace featdist
