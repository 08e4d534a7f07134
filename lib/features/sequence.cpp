// A sequence: the frames go from the reader straight into the block that the sequence keeps,
// and the check of two sequences is decided from what each knows of itself.
#include "sequence.h"

#include <algorithm>
#include <cstdlib>

#include "tablemem.h"

namespace featdist {

namespace {

// The record, then the frames from the next cache line on.
constexpr size_t HEADER_BYTES = (sizeof(featdist_seq) + 63) / 64 * 64;

size_t blockBytesFor(size_t doubles) { return HEADER_BYTES + doubles * sizeof(double); }

double* framesIn(void* block) {
    return reinterpret_cast<double*>(static_cast<char*>(block) + HEADER_BYTES);
}

// Moves the frames to a block with room for at least need doubles: as many as the whole input
// may need when that is known, so that a large file is copied once (into a mapping of its
// own), and never more than its frames can take.
bool grow(packedFrames& p, size_t need) {
    size_t room = std::max({p.room * 2, need, p.expected});
    room = std::max(std::min(room, p.most), need);
    const size_t bytes = blockBytesFor(room);
    void* block = tableMemory(bytes);
    if (block == nullptr) return false;
    std::memcpy(framesIn(block), p.data, p.used * sizeof(double));
    releasePacked(p);
    p.block = block;
    p.blockBytes = bytes;
    p.data = framesIn(block);
    p.room = room;
    return true;
}

}  // namespace

packedFrames startPacking(double* first, int maxframes, size_t expected) {
    const size_t most = static_cast<size_t>(maxframes) * (2 + FEATDIST_MAXNVALUE);
    return {first, PACKED_ON_STACK, 0, 0, nullptr, 0, expected, most};
}

bool appendFrame(packedFrames& p, double time, char type, const double* values, int nvalue) {
    const size_t need = p.used + 2 + static_cast<size_t>(nvalue);
    if (need > p.room && !grow(p, need)) return false;
    double* at = p.data + p.used;
    const packedHead head{nvalue, type};
    at[0] = time;
    std::memset(&at[1], 0, sizeof(double));
    std::memcpy(&at[1], &head, sizeof head);
    if (nvalue > 0) std::memcpy(&at[2], values, sizeof(double) * static_cast<size_t>(nvalue));
    p.used = need;
    ++p.nframe;
    return true;
}

void releasePacked(packedFrames& p) {
    releaseTable(p.block, p.blockBytes);
    p.block = nullptr;
    p.blockBytes = 0;
}

featdist_seq* makeSeq(packedFrames& p) {
    const size_t bytes = blockBytesFor(p.used);
    void* block;
    size_t kept = bytes;
    if (p.block == nullptr) {
        block = tableMemory(bytes);
        if (block == nullptr) return nullptr;
        std::memcpy(framesIn(block), p.data, p.used * sizeof(double));
    } else {
        block = shrinkTable(p.block, p.blockBytes, bytes, &kept);
        if (block == nullptr) return nullptr;
        p.block = nullptr;
        p.blockBytes = 0;
    }
    featdist_seq* seq = static_cast<featdist_seq*>(block);
    seq->bytes = kept;
    seq->used = p.used;
    seq->nframe = p.nframe;
    seq->frames = framesIn(block);

    const packedHead first = headOf(seq->frames);
    seq->dim = first.nvalue;
    seq->type = first.type;
    seq->dev = deviation::none;
    seq->sameDim = true;
    const double* frame = seq->frames;
    for (int i = 0; i < p.nframe; ++i) {
        const packedHead head = headOf(frame);
        if (seq->dev == deviation::none) {
            if (head.type != first.type)
                seq->dev = deviation::type;
            else if (head.nvalue != first.nvalue)
                seq->dev = deviation::dimension;
        }
        if (head.nvalue != first.nvalue) seq->sameDim = false;
        frame += 2 + head.nvalue;
    }
    return seq;
}

void freeSeq(featdist_seq* seq) {
    if (seq != nullptr) releaseTable(seq, seq->bytes);
}

featdist_frame frameOf(const featdist_seq& seq, int i) {
    const double* at = seq.frames;
    if (seq.sameDim)
        at += static_cast<ptrdiff_t>(i) * (2 + seq.dim);
    else
        for (int k = 0; k < i; ++k) at += 2 + headOf(at).nvalue;
    const packedHead head = headOf(at);
    return {at[0], at + 2, head.nvalue, head.type};
}

void copyTimes(const featdist_seq& seq, double* out) {
    const double* frame = seq.frames;
    for (int i = 0; i < seq.nframe; ++i) {
        out[i] = frame[0];
        frame += 2 + headOf(frame).nvalue;
    }
}

size_t valueCount(const featdist_seq& seq) { return seq.used - 2 * static_cast<size_t>(seq.nframe); }

void copyValues(const featdist_seq& seq, double* out) {
    const double* frame = seq.frames;
    for (int i = 0; i < seq.nframe; ++i) {
        const auto nvalue = static_cast<size_t>(headOf(frame).nvalue);
        // Frames without values copy nothing, into a buffer that may be null.
        if (nvalue > 0) std::memcpy(out, frame + 2, nvalue * sizeof(double));
        out += nvalue;
        frame += 2 + nvalue;
    }
}

featdist_view viewOf(const featdist_seq& seq) {
    return {seq.frames + 2, 2 + seq.dim, seq.nframe, seq.dim};
}

// A reference that departs from its own first frame fails wherever it departs. Otherwise the
// test's first frame either fails at once or matches the reference exactly, and then the
// test's first departure from the reference is its first departure from itself. Bare values
// have no type to differ in and never depart from themselves.
int checkSides(const checkSide& ref, const checkSide& test) {
    if (ref.dev == deviation::type) return FEATDIST_REF_TYPE;
    if (ref.dev == deviation::dimension) return FEATDIST_REF_DIMENSION;
    if (ref.typed && test.typed && test.type != ref.type) return FEATDIST_TEST_TYPE;
    if (test.dim != ref.dim) return FEATDIST_TEST_DIMENSION;
    if (test.dev == deviation::type) return FEATDIST_TEST_TYPE;
    if (test.dev == deviation::dimension) return FEATDIST_TEST_DIMENSION;
    return FEATDIST_OK;
}

checkSide sideOf(const featdist_seq& seq) { return {true, seq.type, seq.dim, seq.dev}; }

checkSide sideOf(const featdist_view& values) {
    return {false, '\0', values.dim, deviation::none};
}

}  // namespace featdist
