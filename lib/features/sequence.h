// A sequence as the library keeps it: one block, a short record and then the frames packed one
// after another, each its time, a double holding its type and number of values, and its
// values. A frame takes 2 + nvalue doubles, so a small file touches few pages, and the reader
// writes the frames straight into the block that the sequence keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core.h"

namespace featdist {

// How a sequence's frames first depart from its own first frame, in order.
enum class deviation : uint8_t {
    none,       // every frame has the first frame's type and number of values
    type,       // the first frame that differs has another type
    dimension,  // the first frame that differs has the same type and another number of values
};

// The second double of a packed frame.
struct packedHead {
    int32_t nvalue;  // values of the frame
    char type;       // its vector type
};
static_assert(sizeof(packedHead) <= sizeof(double));

inline packedHead headOf(const double* frame) {
    packedHead head;
    std::memcpy(&head, &frame[1], sizeof head);
    return head;
}

}  // namespace featdist

struct featdist_seq {
    size_t bytes;               // the block as allocated, this record included
    size_t used;                // doubles of frames
    int nframe;                 // frames, 1..FEATDIST_MAX_FRAMES
    int dim;                    // values of the first frame
    char type;                  // type of the first frame
    featdist::deviation dev;    // how a later frame departs from the first
    bool sameDim;               // every frame has dim values: frame i at frames + i * (2 + dim)
    double* frames;             // the packed frames, in the same block
};

namespace featdist {

// The frames gathered so far: first in the caller's buffer on the stack, then in a block that
// has room for a sequence's record before them.
struct packedFrames {
    double* data;     // the frames
    size_t room;      // doubles that data holds
    size_t used;      // doubles filled
    int nframe;       // frames
    void* block;      // the allocated block, nullptr while data is the caller's buffer
    size_t blockBytes;
    size_t expected;  // doubles that the whole input may need, 0 when unknown
    size_t most;      // doubles that the frames can take at most
};

// Doubles of the caller's first buffer: 16 KiB, a word of 150 frames of 12 values.
constexpr size_t PACKED_ON_STACK = 2048;

// Frames packed into first (PACKED_ON_STACK doubles) and beyond it, for at most maxframes
// frames of an input that may need expected doubles (0: unknown).
packedFrames startPacking(double* first, int maxframes, size_t expected);
// Appends one frame, growing the block as needed. false without memory.
bool appendFrame(packedFrames& p, double time, char type, const double* values, int nvalue);
// Releases the block of p, when the frames did not become a sequence.
void releasePacked(packedFrames& p);
// The sequence of the frames of p (at least one), which takes p's block; nullptr without
// memory, and then p keeps it.
featdist_seq* makeSeq(packedFrames& p);
// Releases seq.
void freeSeq(featdist_seq* seq);

// Frame i of seq, as the public interface shows it.
featdist_frame frameOf(const featdist_seq& seq, int i);

// Every frame's time stamp into out (nframe of them); every frame's values, frame after frame,
// into out (valueCount of them).
void copyTimes(const featdist_seq& seq, double* out);
size_t valueCount(const featdist_seq& seq);
void copyValues(const featdist_seq& seq, double* out);

// The view of the values where seq keeps them; only for a sequence whose frames share one
// number of values (sameDim).
featdist_view viewOf(const featdist_seq& seq);

// One side of the check of a pair: a sequence's first frame and how it departs from it, or bare
// values, of one dimension and no type.
struct checkSide {
    bool typed;
    char type;
    int dim;
    deviation dev;
};
checkSide sideOf(const featdist_seq& seq);
checkSide sideOf(const featdist_view& values);

// What featdist_check_frames and featdist_check_pair decide, from each side's first frame and
// departure.
int checkSides(const checkSide& ref, const checkSide& test);

}  // namespace featdist
