// The DP tables and the workspace that holds them from one alignment to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "featdist/featdist.h"

namespace featdist {

// Cell (i, j), reference frame i and test frame j, lives at j * p + i, so that the cells of one
// test frame, which the fill visits together, are contiguous.
struct dpTables {
    int p;        // reference frames (rows)
    int q;        // test frames (cells per row)
    double* g;    // accumulated distances
    uint8_t* pg;  // code of the step into each cell: 1, 2 or 3
};

inline double& gAt(const dpTables& t, int i, int j) {
    return t.g[static_cast<ptrdiff_t>(j) * t.p + i];
}
inline uint8_t& pgAt(const dpTables& t, int i, int j) {
    return t.pg[static_cast<ptrdiff_t>(j) * t.p + i];
}

struct dpWorkspace {
    dpTables t;      // the tables of the current alignment
    void* gBlock;    // g, then the work buffers of the fill (refT and band)
    size_t gBytes;   // size of gBlock as allocated
    void* pgBlock;   // pg
    size_t pgBytes;  // size of pgBlock as allocated
    double* refT;    // the reference, component-major, MAXNVALUE rows of the local stride
    double* band;    // local distances of LOCAL_BAND test frames, one row of the stride each
};

}  // namespace featdist
