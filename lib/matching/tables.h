// The DP tables and the workspace that holds them from one alignment to the next.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace featdist {

// Cell (i, j), reference frame i and test frame j, lives at j * p + i, so that the cells of one
// test frame, which the fill visits together, are contiguous. Either table may instead hold
// only the last few test frames, each in slot j % columns, when nothing reads the others: the
// cells of g of the first NPARTIAL frames that a report shows are then kept in corner.
struct dpTables {
    int p;          // reference frames (rows)
    int q;          // test frames (cells per row)
    double* g;      // accumulated distances
    uint8_t* pg;    // code of the step into each cell: 1, 2 or 3
    int gColumns;   // test frames that g holds: q, or the slots of a ring
    int pgColumns;  // test frames that pg holds, likewise
    double corner[NPARTIAL][NPARTIAL];  // g[i][j] for i, j < NPARTIAL, kept when g is a ring
};

// The cells of test frame j in g.
inline double* gColumn(const dpTables& t, int j) {
    return t.g + static_cast<ptrdiff_t>(j % t.gColumns) * t.p;
}
inline double& gAt(const dpTables& t, int i, int j) { return gColumn(t, j)[i]; }
inline uint8_t& pgAt(const dpTables& t, int i, int j) {
    return t.pg[static_cast<ptrdiff_t>(j % t.pgColumns) * t.p + i];
}

// Once test frame j is complete: keeps its first cells when g is a ring.
inline void keepCorner(dpTables& t, int j) {
    if (t.gColumns == t.q || j >= NPARTIAL) return;
    for (int i = 0; i < t.p && i < NPARTIAL; ++i) t.corner[i][j] = gAt(t, i, j);
}

// g[i][j] of a cell with i, j < NPARTIAL, after a complete fill.
inline double cornerG(const dpTables& t, int i, int j) {
    return t.gColumns == t.q ? gAt(t, i, j) : t.corner[i][j];
}

// When a fill may give a pair up: once no path can end below limit, or at limit when
// loseTies, for D = g[p - 1][q - 1] / n.
struct abandonRule {
    bool on;
    bool loseTies;
    double limit;
    const double* testT;   // the test's values, value-major (value k of frame j at k * q + j),
                           // when the caller has them; else nullptr
    const double* refLo;   // the box of the reference's frames (boxOf), when the caller has
    const double* refHi;   // it; else nullptr
};

struct dpWorkspace {
    dpTables t;      // the tables of the current alignment
    bool aligned;    // t holds a complete alignment
    keepTables keep; // and what of it
    abandonRule abandon;  // for the fill under way
    bool abandoned;       // the last fill gave its pair up
    int64_t columns;      // test frames that the last fill completed
    double lastMin;       // with abandon.on: the smallest cell of the last complete test frame
    double* box;          // with abandon.on: the test frames' bounds, see abandon.h
    size_t boxRoom;       // doubles that box holds
    void* gBlock;    // the work buffers of the fill (refT and band), then g
    size_t gBytes;   // size of gBlock as allocated
    void* pgBlock;   // pg
    size_t pgBytes;  // size of pgBlock as allocated
    double* refT;    // the reference, component-major, a row of the local stride per value
    double* band;    // local distances of LOCAL_BAND test frames, one row of the stride each
};

}  // namespace featdist
