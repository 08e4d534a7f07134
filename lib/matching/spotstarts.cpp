// Filling the table of one start of a segment, and giving the fill up once no segment still to
// come can lie within the limit.
#include <algorithm>
#include <cmath>

#include "localband.h"
#include "matching.h"
#include "spotsearch.h"

namespace featdist {

int columnsOf(const spotSearch& x, int s, int last) { return std::min(x.lmax, last - s + 1); }

bool needsFill(const spotSearch& x, int s, int columns, double lambda) {
    const int to = x.m.searchedTo[s];
    return to < 0 || (to < columns && x.m.givenUpAt[s] < lambda);
}

namespace {

// The give-up rule. Every path on from the last column filled passes one of its cells, so
// with V of a backward pass at a limit of at least lambda (which bounds from below the cost of
// every way on from a cell less the charge of its columns at lambda), no segment ending later
// has a D of lambda or less once the least of g + V over that column exceeds the charge of
// the columns filled and of the template's frames.
bool cannotReachLimit(const spotSearch& x, const double* g, int s, int last, double lambda) {
    const double* v = x.m.onward + static_cast<ptrdiff_t>(s + last) * x.p;
    double best = INFINITY;
    for (int i = 0; i < x.p; ++i) {
        // A NaN sum stands for a NaN distance on the way, which stops every fill there.
        const double sum = g[i] + v[i];
        best = sum < best ? sum : best;
    }
    return best - chargeOf(x, lambda) * (static_cast<double>(x.p) + last + 1) > 0.0;
}

double dOf(const spotSearch& x, double g, int j) {
    return g / (static_cast<double>(x.p) + static_cast<double>(j + 1));
}

}  // namespace

int fillStart(spotSearch& x, int s, int columns, double lambda) {
    ++x.result->starts;
    const int first = std::max(x.m.searchedTo[s], x.lmin - 1);
    x.m.searchedTo[s] = columns;
    x.m.givenUpAt[s] = -INFINITY;
    dpTables& t = x.ws->t;
    featdist_result stop{};
    const bool giveUp = lambda < INFINITY && x.m.onward != nullptr;
    for (int j0 = 0, nt = 1; j0 < columns; j0 += nt, nt = std::min(LOCAL_BAND, columns - j0)) {
        if (stopRequested(x.ws)) return FEATDIST_STOPPED;
        const double* band = distancesOf(x, s + j0, nt, x.ws->band);
        const bool complete = fillBand(t, j0, nt, band, x.stride, x.way.wavefront, &stop);
        const int done = complete ? j0 + nt : stop.j;
        x.result->cells += static_cast<long long>(x.p) * (done - j0);
        for (int j = std::max(j0, first); j < done; ++j)
            if (!keepSegment(x, {dOf(x, gAt(t, x.p - 1, j), j), s, s + j})) return FEATDIST_NO_MEMORY;
        if (!complete) {
            // The bound stops every later column too.
            x.m.searchedTo[s] = std::max(columns, x.lmax);
            return FEATDIST_OK;
        }
        const int last = j0 + nt - 1;
        if (giveUp && last + 1 < columns && cannotReachLimit(x, gColumn(t, last), s, last, lambda)) {
            x.m.searchedTo[s] = std::max(first, last + 1);
            x.m.givenUpAt[s] = lambda;
            return FEATDIST_OK;
        }
    }
    return FEATDIST_OK;
}

}  // namespace featdist
