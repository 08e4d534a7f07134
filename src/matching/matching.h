// The steps of a featdist run that match and report: the frame distance with its message, the
// DP tables and fills, the D line, the path and the linear table.
#pragma once

#include "featdist/featdist.h"
#include "tables.h"

namespace featdist {

// frameDistance, after writing featdist's message to stderr when n <= 0.
double distance(const double* a, const double* b, int n);

// Where a fill stopped at MAX_G: the cell and the value that reached it.
struct dpStop {
    int i;
    int j;
    double value;
};

// Makes room in ws for the tables of p x q cells (g first, then pg) and the fill's buffers for
// frames of up to dim values, reusing what ws holds when it is large enough. Returns ok,
// noMemoryG or noMemoryPg.
dpStatus allocDP(dpWorkspace* ws, int p, int q, int dim = MAXNVALUE);

// The tables that the last allocDP made room for.
inline dpTables& tablesOf(dpWorkspace* ws) { return ws->t; }

// Fills the tables of ws for ref and test over ref.dim values, writing the frame distance's
// message for every evaluation when ref.dim <= 0, as featdist does, and keeping of g only what
// featdist's report reads (cornerG and the last cell). Returns false, with *stop set, when a
// cell reaches MAX_G.
bool calcDP(dpWorkspace* ws, const seqView& ref, const seqView& test, dpStop* stop);

// The fast fill: one frame distance per cell, from the band kernel. dim must be positive.
// After a stop, the cells before the stop in fill order hold what fillDPPlain leaves there;
// later cells may hold anything.
bool fillDP(dpWorkspace* ws, const seqView& ref, const seqView& test, int dim, dpStop* stop);

// The fast fill in each form this processor runs, the fastest last; fillDP uses the last.
using fillFunction = bool (*)(dpWorkspace*, const seqView&, const seqView&, int, dpStop*);
struct fillVariant {
    const char* name;
    fillFunction run;
};
constexpr int FILL_VARIANTS = 2;
// Fills out (room for FILL_VARIANTS) and returns how many there are.
int fillDPVariants(fillVariant* out);

using distanceFunction = double (*)(const double*, const double*, int);
// The fill as its definition reads, evaluating dist afresh for every candidate: the yardstick
// for fillDP, and the fill for dim <= 0, where the number of evaluations is what shows.
bool fillDPPlain(dpTables& t, const seqView& ref, const seqView& test, int dim,
                 dpStop* stop, distanceFunction dist);

// D = g[p - 1][q - 1] / (p + q).
double normalisedDistance(const dpTables& t);

// Prints the D line and the "#" line after it.
void printDistanceLine(const char* refPath, const char* testPath, const dpTables& t);

// Prints the path from (0, 0) to (i, j), one 1-based pair a line, in forward order. Returns
// 0, or -1 on a fault in cell (i, j) itself.
int backtrack(const dpTables& t, int i, int j);

// Prints the frame-by-frame table over n pairs of ref and test, over ref.dim values, with the
// time of each reference frame i from refTimes[i * ref.stride]; then the total and the
// average. Returns 0.
int linearComp(const seqView& ref, const double* refTimes, const seqView& test, int n);

}  // namespace featdist
