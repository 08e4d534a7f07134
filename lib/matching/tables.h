// The DP tables and the workspace that holds them, and every other buffer of the work done in
// it, from one call to the next.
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

// What a spotting search keeps in its workspace.
struct spotBuffers {
    scratch frames;     // per recording frame and start: bounds, how far each start is
                        // searched, the frames taken
    scratch starts;     // the order of the starts to fill; the matches taken
    scratch segments;   // the segments found
    scratch distances;  // the recording's local distances, when they fit
    scratch onward;     // and then V of the backward pass (see spot.cpp)
    scratch matches;    // the matches of the last search, for featdist_matches
    size_t nmatch;      // how many
    bool ready;         // the last work in the workspace was a search that completed
};

}  // namespace featdist

struct featdist_workspace {
    featdist::dpTables t;        // the tables of the current alignment
    bool aligned;                // t holds a complete alignment
    int keep;                    // and what of it: FEATDIST_KEEP_*
    int stopRequest;             // nonzero: stop; read and written atomically alone
    featdist::giveUpRule rule;   // for the fill under way
    bool givenUp;                // the last fill gave its pair up
    bool stopped;                // the last fill stopped on request
    int64_t columns;             // test frames that the last fill completed
    double lastMin;              // with rule.on: the smallest cell of the last complete frame
    featdist::scratch gBlock;    // the fill's buffers (refT and band), then g
    featdist::scratch pgBlock;   // pg
    double* refT;    // the reference, component-major, a row of the local stride per value
    double* band;    // local distances of LOCAL_BAND test frames, one row of the stride each
    featdist::scratch bounds;    // giving up: each test frame's bound, the box, the test's values
    featdist::scratch search;    // the nearest search's order of trial and summaries
    featdist::spotBuffers spot;  // the spotting search's
    long long progress[2];       // work done and to do of the search under way; read and
                                 // written atomically alone
};

namespace featdist {

// Whether work in ws was asked to stop; cheap enough to ask once a band.
inline bool stopRequested(const featdist_workspace* ws) {
    return __atomic_load_n(&ws->stopRequest, __ATOMIC_RELAXED) != 0;
}

}  // namespace featdist
