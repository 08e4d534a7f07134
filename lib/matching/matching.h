// The DP tables and fills, the path and the linear comparison, as the library computes them.
#pragma once

#include "core.h"
#include "tables.h"

namespace featdist {

// Where a fill stopped at MAX_G: the cell and the value that reached it.
struct dpStop {
    int i;
    int j;
    double value;
};

// Makes room in ws for the tables of p x q cells (g first, then pg) and the fill's buffers for
// frames of dim values, keeping what keep says, and reusing what ws holds when it is large
// enough. Returns ok, noMemoryG or noMemoryPg.
dpStatus allocDP(dpWorkspace* ws, int p, int q, int dim, keepTables keep);

// The tables that the last allocDP made room for.
inline dpTables& tablesOf(dpWorkspace* ws) { return ws->t; }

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
// for fillDP, and the fill for dim <= 0, where every frame distance is -1.0.
bool fillDPPlain(dpTables& t, const seqView& ref, const seqView& test, int dim,
                 dpStop* stop, distanceFunction dist);

// align, giving the pair up (status abandoned) as soon as its D is sure to exceed rule->limit
// (or to equal it, with rule->loseTies); nullptr gives it up never. Fills a positive dimension
// only: without values, nothing is given up.
dpResult alignBelow(dpWorkspace* ws, const seqView& ref, const seqView& test, keepTables keep,
                    const abandonRule* rule);

// D = g[p - 1][q - 1] / (p + q).
double normalisedDistance(const dpTables& t);

// The length of the optimum path that ends in cell (p - 1, q - 1) of a complete pg.
size_t pathLength(const dpTables& t);
// Writes that path into out, from (0, 0) on, and returns its length; out has room for
// p + q - 1 steps, the longest a path can be.
size_t tracePath(const dpTables& t, pathStep* out);

}  // namespace featdist
