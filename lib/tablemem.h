// Where the tables and buffers live: the memory policy, apart from what they hold, and the
// buffers that a workspace or a set keeps from one call to the next.
#pragma once

#include <cstddef>

#include "core.h"

namespace featdist {

// Memory for a table of the given size in bytes, or nullptr when there is none. What it holds
// at first is unspecified: every fill writes a cell before anything reads it, and pages that
// are never written are never touched.
void* tableMemory(size_t bytes);

// Releases memory from tableMemory, given the same size; nullptr is fine.
void releaseTable(void* table, size_t bytes);

// Gives back what table holds beyond newBytes where that frees memory: a block from malloc
// shrinks (and may move: returns where it is now), a mapping unmaps its whole huge pages past
// them. *keptBytes is the size to release it with. nullptr, and table unchanged, when
// shrinking fails.
void* shrinkTable(void* table, size_t bytes, size_t newBytes, size_t* keptBytes);

// A buffer that a workspace or a set keeps and grows, never shrinks.
struct scratch {
    void* data;
    size_t bytes;
};

// At least bytes of s, its contents not kept; nullptr without memory (s then holds nothing).
void* reserveScratch(scratch& s, size_t bytes);
// At least bytes of s, its first kept bytes kept; nullptr without memory (s then unchanged).
void* growScratch(scratch& s, size_t bytes, size_t kept);
void releaseScratch(scratch& s);

// Lays buffers out one after another in one block, each on a 64-byte line: run once with no
// base to measure the block, and once with it to carve the same buffers from it. A buffer of
// no elements is null.
struct carver {
    char* base;
    size_t at = 0;
    template <class T>
    void operator()(T*& pointer, size_t count) {
        if (base != nullptr) pointer = count > 0 ? reinterpret_cast<T*>(base + at) : nullptr;
        at += (count * sizeof(T) + 63) / 64 * 64;
    }
};

}  // namespace featdist
