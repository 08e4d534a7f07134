// The DP tables and fills, the path and the linear comparison, as the library computes them.
#pragma once

#include "core.h"
#include "workspace.h"

namespace featdist {

// Makes room in ws for the tables of p x q cells (g first, then pg) and the fill's buffers for
// frames of dim values, keeping what keep says, and reusing what ws holds when it is large
// enough. FEATDIST_OK, FEATDIST_NO_MEMORY_G or FEATDIST_NO_MEMORY_PG.
int allocDP(featdist_workspace* ws, int p, int q, int dim, int keep);

// The fast fill: one frame distance per cell, from the band kernel, the rows by the wavefront
// where wavefront is true (and the processor has it). dim must be positive. Returns false at
// the bound, with the cell and its value in stop->i, stop->j and stop->value; or when the
// giving-up rule of ws gives the pair up (ws->givenUp), or the work in ws is asked to stop
// (ws->stopped). After a stop at the bound, the cells before it in fill order hold what
// fillDPPlain leaves there; later cells may hold anything.
bool fillDP(featdist_workspace* ws, const featdist_view& ref, const featdist_view& test,
            bool wavefront, featdist_result* stop);

// Fills test frames j0..j0+nt-1 of t (nt at most LOCAL_BAND, and 1 when j0 is 0), the frames
// before them complete, from their local distances: frame j0 + b's to reference frame i at
// band[b * stride + i], readable 16 doubles past the last. Row 0 along the frames and the other
// rows by the wavefront where wavefront is true, or a frame after another; where the wavefront
// reaches the bound, the band is filled again frame by frame in fill order, which finds the
// stop that fill order meets first, with its exact value. Returns false at that stop, with the
// cell and its value in *stop.
bool fillBand(dpTables& t, int j0, int nt, const double* band, int stride, bool wavefront,
              featdist_result* stop);

// The fill of the tables of ws as its definition reads, evaluating the frame distance afresh
// for every candidate: the yardstick for fillDP, and the fill without values, where every
// frame distance is -1.0. Returns false as fillDP does, except that it gives nothing up.
bool fillDPPlain(featdist_workspace* ws, const featdist_view& ref, const featdist_view& test,
                 featdist_result* stop);

// Aligns test with ref in ws over ref.dim values per frame (the views valid, test of ref.dim
// values), keeping what keep says. With rule, gives the pair up (FEATDIST_GIVEN_UP) as soon as
// its D is sure to exceed rule->limit (or to equal it, with rule->loseTies); without values,
// nothing is given up.
featdist_result align(featdist_workspace* ws, const featdist_view& ref,
                      const featdist_view& test, int keep, const giveUpRule* rule = nullptr);

// Both tables of a complete alignment, row-major (cell (i, j) at i * q + j), into g and pg,
// each skipped when null.
void copyTables(const dpTables& t, double* g, uint8_t* pg);

// D = g[p - 1][q - 1] / (p + q).
double normalisedDistance(const dpTables& t);

// D of p reference and q test frames without values, where every frame distance is -1.0 and
// the fill comes out in closed form.
double distanceWithoutValues(int p, int q);

// The length of the optimum path that ends in cell (p - 1, q - 1) of a complete pg.
size_t pathLength(const dpTables& t);
// Writes that path into out, from (0, 0) on, and returns its length; out has room for room
// steps, at least the path's length n when n is given (nonzero), else p + q - 1.
size_t tracePath(const dpTables& t, featdist_step* out, size_t n = 0);

// Frame i of ref against frame i of test for i < min(p, q), over ref.dim values; each
// distance also into distances[i] when distances is not null.
featdist_linear_result linearCompare(const featdist_view& ref, const featdist_view& test,
                                     double* distances);

}  // namespace featdist
