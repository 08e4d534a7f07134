// A loaded sequence: built from the packed frames in one block of exactly its size, and the
// check of two sequences decided from what each knows of itself.
#include "sequence.h"

#include <cstdlib>
#include <cstring>

namespace featdist {

namespace {

struct packedHead {
    int32_t nvalue;  // values of the frame
    char type;       // its vector type
};
static_assert(sizeof(packedHead) <= sizeof(double));

packedHead headOf(const double* frame) {
    packedHead head;
    std::memcpy(&head, &frame[1], sizeof head);
    return head;
}

size_t alignUp(size_t bytes) { return (bytes + 7) / 8 * 8; }

}  // namespace

bool appendFrame(packedFrames& p, double time, char type, const double* values, int nvalue) {
    const size_t need = 2 + static_cast<size_t>(nvalue);
    if (p.used + need > p.room) {
        const size_t room = (p.room * 2 > p.used + need) ? p.room * 2 : p.used + need;
        double* data = static_cast<double*>(
            p.onHeap ? std::realloc(p.data, room * sizeof(double)) : std::malloc(room * sizeof(double)));
        if (data == nullptr) return false;
        if (!p.onHeap) std::memcpy(data, p.data, p.used * sizeof(double));
        p.data = data;
        p.room = room;
        p.onHeap = true;
    }
    double* at = p.data + p.used;
    const packedHead head{nvalue, type};
    at[0] = time;
    std::memset(&at[1], 0, sizeof(double));
    std::memcpy(&at[1], &head, sizeof head);
    std::memcpy(&at[2], values, sizeof(double) * static_cast<size_t>(nvalue));
    p.used += need;
    ++p.nframe;
    return true;
}

void releasePacked(packedFrames& p) {
    if (p.onHeap) std::free(p.data);
    p.onHeap = false;
}

fd_seq* makeSeq(const packedFrames& p) {
    const auto n = static_cast<size_t>(p.nframe);
    const size_t nvalues = p.used - 2 * n;
    const size_t timesAt = alignUp(sizeof(fd_seq));
    const size_t valuesAt = timesAt + n * sizeof(double);
    const size_t firstAt = valuesAt + nvalues * sizeof(double);
    const size_t typesAt = firstAt + (n + 1) * sizeof(uint32_t);
    char* block = static_cast<char*>(std::malloc(typesAt + n));
    if (block == nullptr) return nullptr;
    fd_seq* seq = reinterpret_cast<fd_seq*>(block);
    seq->nframe = p.nframe;
    seq->times = reinterpret_cast<double*>(block + timesAt);
    seq->values = reinterpret_cast<double*>(block + valuesAt);
    seq->first = reinterpret_cast<uint32_t*>(block + firstAt);
    seq->types = block + typesAt;

    const double* frame = p.data;
    size_t v = 0;
    const packedHead head0 = headOf(frame);
    seq->dim = head0.nvalue;
    seq->type = head0.type;
    seq->dev = deviation::none;
    seq->sameDim = true;
    for (size_t i = 0; i < n; ++i) {
        const packedHead head = headOf(frame);
        if (seq->dev == deviation::none) {
            if (head.type != head0.type)
                seq->dev = deviation::type;
            else if (head.nvalue != head0.nvalue)
                seq->dev = deviation::dimension;
        }
        if (head.nvalue != head0.nvalue) seq->sameDim = false;
        seq->times[i] = frame[0];
        seq->types[i] = head.type;
        seq->first[i] = static_cast<uint32_t>(v);
        std::memcpy(seq->values + v, frame + 2, sizeof(double) * static_cast<size_t>(head.nvalue));
        v += static_cast<size_t>(head.nvalue);
        frame += 2 + head.nvalue;
    }
    seq->first[n] = static_cast<uint32_t>(v);
    return seq;
}

// A reference that departs from its own first frame fails wherever it departs. Otherwise the
// test's first frame either fails at once or matches the reference exactly, and then the
// test's first departure from the reference is its first departure from itself.
frameCheck checkSeqs(const fd_seq& ref, const fd_seq& test) {
    if (ref.dev == deviation::type) return frameCheck::refType;
    if (ref.dev == deviation::dimension) return frameCheck::refDimension;
    if (test.type != ref.type) return frameCheck::testType;
    if (test.dim != ref.dim) return frameCheck::testDimension;
    if (test.dev == deviation::type) return frameCheck::testType;
    if (test.dev == deviation::dimension) return frameCheck::testDimension;
    return frameCheck::ok;
}

}  // namespace featdist
