// The DP tables of an alignment, and the rule by which a fill may give its pair up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace featdist {

// Cell (i, j), reference frame i and test frame j, lives at j * p + i, so that the cells of one
// test frame, which the fill visits together, are contiguous. Either table may instead hold
// only the last few test frames, each in slot j % columns, when nothing reads the others.
struct dpTables {
    int p;          // reference frames (rows)
    int q;          // test frames (cells per row)
    double* g;      // accumulated distances
    uint8_t* pg;    // code of the step into each cell: 1, 2 or 3
    int gColumns;   // test frames that g holds: q, or the slots of a ring
    int pgColumns;  // test frames that pg holds, likewise
};

// The cells of test frame j in g.
inline double* gColumn(const dpTables& t, int j) {
    return t.g + static_cast<ptrdiff_t>(j % t.gColumns) * t.p;
}
inline double& gAt(const dpTables& t, int i, int j) { return gColumn(t, j)[i]; }
inline uint8_t& pgAt(const dpTables& t, int i, int j) {
    return t.pg[static_cast<ptrdiff_t>(j % t.pgColumns) * t.p + i];
}

// When a fill may give a pair up: once no path can end below limit, or at limit when
// loseTies, for D = g[p - 1][q - 1] / (p + q).
struct giveUpRule {
    bool on;
    bool loseTies;
    double limit;
    const double* testT;   // the test's values, value-major (value k of frame j at k * q + j),
                           // when the caller has them; else nullptr
    const double* refLo;   // the box of the reference's frames (boxOf), when the caller has
    const double* refHi;   // it; else nullptr
};

}  // namespace featdist
