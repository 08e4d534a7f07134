// What the library's folders share, over the public types of featdist/featdist.h: the limits
// and codes are the header's, and so are the views, results and steps the library works in.
#pragma once

#include "featdist/featdist.h"

namespace featdist {

// The Euclidean distance between the first n values of a and b, the squares summed in order;
// -1.0 when n <= 0.
double frameDistance(const double* a, const double* b, int n);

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

}  // namespace featdist
