// Spotting a template in a recording, by D exactly, without filling most of the tables.
//
// Every start s of a segment has a table of its own, the template against the frames from s
// on; one fill of it gives the D of every end of that start, until the bound stops it. Filling
// every start to its longest end is the exhaustive search. The search instead fills only the
// starts that may hold a segment with D at most a limit lambda, and finds them all in one
// backward pass over the recording:
// - A segment's D is at most lambda exactly when the cost of its best path (the sum of the
//   weighted local distances along it, which its last cell holds) minus lambda (p + L) is at
//   most 0. Along a path that charge is a sum too: lambda for each column the path enters.
// - So V[i][j], the least over every way on from cell (i, j) to the last row, of the costs of
//   the cells after it less lambda for each column after it, follows the recurrence of the
//   fill backwards, and a start s may hold such a segment only where
//   2 d(0, s) + V[0][s] - lambda (p + 1) <= 0.
// - Rounding makes the fill's sums and the pass's differ in the last bits, so the pass takes
//   lambda a little larger than asked: by a factor 1 + 16 (p + n) u, more than every rounding
//   of either along a path of at most p + n cells can move a sum, relative to the sums
//   charged. A NaN or infinite local distance stops every fill that meets it: the pass counts
//   it as infinite. It ignores the segment lengths and the bound: it may keep a start that
//   holds no segment, never leave out one that holds one.
// With every segment of D at most lambda found, the matches among them are those of the
// definition, which takes segments in ascending D. With max_d and no k, one pass at max_d
// finds them all. With k, a first limit comes from the free-start fill, in which every frame
// may begin the path: the best path to each end begins somewhere, and is the best path of
// that segment. The smallest D of those segments is at least the smallest of all. The starts
// are filled in the order of how far below the limit the pass puts them; with k 1 every better
// segment found lowers the limit, and segments that cannot be kept are never stored (see
// keep); when fewer than k matches lie below a limit, it is raised.
#include "spot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "giveup.h"
#include "localband.h"
#include "matching.h"
#include "nearest.h"
#include "tablemem.h"
#include "wavefront.h"

namespace featdist {

namespace {

struct segment {
    double D;
    int s;  // first frame
    int e;  // last frame
};

// The order of the definition: ascending D with NaN last, then the smaller s, then e.
bool comesBefore(const segment& a, const segment& b) {
    const bool an = a.D != a.D, bn = b.D != b.D;
    if (an != bn) return bn;
    if (!an && a.D != b.D) return a.D < b.D;
    if (a.s != b.s) return a.s < b.s;
    return a.e < b.e;
}

// A growing array in a scratch buffer.
template <class T>
struct arrayOf {
    scratch& store;
    size_t size;
    T* data() const { return static_cast<T*>(store.data); }
    bool push(const T& item) {
        if (growScratch(store, (size + 1) * sizeof(T), size * sizeof(T)) == nullptr) return false;
        data()[size++] = item;
        return true;
    }
};

// How far the searches of a transcription are, each counted as a million parts.
constexpr long long PARTS = 1000000;

void setProgress(featdist_workspace* ws, const spotStage& stage, long long done, long long total) {
    const long long part = total > 0 ? std::min(done, total) * PARTS / total : PARTS;
    __atomic_store_n(&ws->progress[0], stage.index * PARTS + part, __ATOMIC_RELAXED);
    __atomic_store_n(&ws->progress[1], stage.count * PARTS, __ATOMIC_RELAXED);
}

// Everything one template's search works with.
struct search {
    featdist_workspace* ws;
    featdist_view ref, rec;
    int p, n, lmin, lmax;
    int nstarts;  // starts that a segment fits after: 0 .. n - lmin
    int stride;   // of the local distances: a row of stride doubles per frame
    arrayOf<segment> found;  // the segments of the starts filled
    featdist_spot_result* result;
    bool wavefront;
    localBandFunction localBand;
    spotStage stage;
    double maxD;     // no segment above it is ever a match: none is kept
    long long work;  // for the progress: frames passed over and starts filled
    // In the workspace, set by prepare:
    double* kept = nullptr;     // all local distances (frame e's at kept + e * stride), or null
    double* onward = nullptr;   // all of V (frame j's column at onward + j * p) kept, or null
    double* endBound = nullptr;      // per frame e: F[p - 1][e], the free-start fill's last row
    int* endStart = nullptr;         // per frame e: where a path of that cost begins
    int* columnStarts = nullptr;     // the same for two columns of F and the steps across
    double* givenUp = nullptr;       // per start given up: the limit it was given up at
    double* bestOfStart = nullptr;   // per start: the least D of its segments found; NaN: none
    double* reach = nullptr;         // per start, by the last backward pass: 2 d(0, s) + V[0][s],
                                     // the least cost less the charge of the columns after s
    int* from = nullptr;             // per start: its first column not yet searched; -1: none
    double* backward = nullptr;      // two columns of V, one of distances, one of steps
    unsigned char* maybe = nullptr;  // per start: it may hold a segment within the limit
    unsigned char* taken = nullptr;  // per frame: part of a match kept
};

int columnsOf(const search& x, int s) { return std::min(x.lmax, x.n - s); }

double dOf(const search& x, double g, int j) {
    return g / (static_cast<double>(x.p) + static_cast<double>(j + 1));
}

void progressed(search& x, long long work) {
    x.work += work;
    // The free-start fill, a pass or two, and the starts: about three passes and the starts.
    setProgress(x.ws, x.stage, x.work, 3LL * x.n + x.nstarts);
}

// The local distances of frames e0..e0 + nt - 1, where they are kept; computed there first
// when compute is true, and computed into the workspace's band when none are kept.
const double* distancesOf(search& x, int e0, int nt, bool compute) {
    double* at = x.kept != nullptr ? x.kept + static_cast<ptrdiff_t>(e0) * x.stride : x.ws->band;
    if (compute || x.kept == nullptr)
        x.localBand(x.ws->refT, x.stride, x.ref.dim, x.rec.values + e0 * x.rec.stride,
                    x.rec.stride, nt, at);
    return at;
}

bool allFinite(const double* d, int p) {
    bool finite = true;
    for (int i = 0; i < p; ++i) finite = finite && std::isfinite(d[i]);
    return finite;
}

// The local distances of every frame, kept where there is room; with bounds, the free-start
// fill too, column by column in two columns of the tables' ring, with where each end's best
// path begins.
bool freeStart(search& x, bool bounds) {
    double* prev = gColumn(x.ws->t, 0);
    double* cur = gColumn(x.ws->t, 1);
    double* across = x.backward + 3 * x.p;
    int* sPrev = x.columnStarts;
    int* sCur = sPrev + x.p;
    int* acrossStart = sCur + x.p;
    bool prevFinite = false;
    const int p = x.p;
    for (int e0 = 0; e0 < x.n; e0 += LOCAL_BAND) {
        if (stopRequested(x.ws)) return false;
        const int nt = std::min(LOCAL_BAND, x.n - e0);
        const double* band = distancesOf(x, e0, nt, true);
        for (int b = 0; b < nt && bounds; ++b) {
            const int e = e0 + b;
            const double* d = band + static_cast<ptrdiff_t>(b) * x.stride;
            const bool finite = allFinite(d, p);
            if (e > 0 && finite && prevFinite) {
                // Finite distances make no NaN: the steps from the previous column first,
                // apart from the chain up the column.
                for (int i = 1; i < p; ++i) {
                    const double c2 = prev[i - 1] + 2 * d[i], c3 = prev[i] + 2 * d[i];
                    across[i] = c3 < c2 ? c3 : c2;
                    acrossStart[i] = c3 < c2 ? sPrev[i] : sPrev[i - 1];
                }
                double v = 2 * d[0];
                int start = e;
                cur[0] = v;
                sCur[0] = e;
                for (int i = 1; i < p; ++i) {
                    v = v + d[i];
                    start = across[i] < v ? acrossStart[i] : start;
                    v = across[i] < v ? across[i] : v;
                    cur[i] = v;
                    sCur[i] = start;
                }
            } else {
                double v = 2 * d[0];
                cur[0] = v == v ? v : INFINITY;
                sCur[0] = e;
                for (int i = 1; i < p; ++i) {
                    v = cur[i - 1] + d[i];
                    int start = sCur[i - 1];
                    if (e > 0) {
                        const double c2 = prev[i - 1] + 2 * d[i], c3 = prev[i] + 2 * d[i];
                        start = c2 < v ? sPrev[i - 1] : start;
                        v = c2 < v ? c2 : v;
                        start = c3 < v ? sPrev[i] : start;
                        v = c3 < v ? c3 : v;
                    }
                    // Only a NaN distance makes a NaN here, and it stops every fill there.
                    cur[i] = v == v ? v : INFINITY;
                    sCur[i] = start;
                }
            }
            prevFinite = finite;
            x.endStart[e] = sCur[p - 1];
            std::swap(sPrev, sCur);
            x.endBound[e] = cur[p - 1];
            std::swap(prev, cur);
        }
        progressed(x, nt);
    }
    return true;
}

// Without values no fill stops: a segment's D is that of its length alone.
double withoutValues(const search& x, int j) { return distanceWithoutValues(x.p, j + 1); }

// The smaller of two sums, an infinite one for a NaN: only a NaN distance makes a NaN sum.
inline double least2(double a, double b) {
    const double m = b < a ? b : a;
    return m == m ? m : INFINITY;
}

// The charge for a frame of a segment at the limit lambda, a little larger than lambda (see
// above).
double chargeOf(const search& x, double lambda) {
    return lambda * (1.0 + 16.0 * (static_cast<double>(x.p) + x.n) * 0x1p-53);
}

// Whether start s may hold a segment with D at most lambda, by the reach of the last backward
// pass: made at lambda, or at a larger limit, whose V bounds the one of lambda from below.
bool withinReach(const search& x, int s, double lambda) {
    return x.reach[s] - chargeOf(x, lambda) * (static_cast<double>(x.p) + 1) <= 0.0;
}

// Marks x.maybe[s] for every start that may hold a segment with D at most lambda (finite),
// and keeps V where there is room for it.
bool backwardPass(search& x, double lambda) {
    const int p = x.p, n = x.n;
    if (x.ref.dim <= 0) {
        for (int s = 0; s < x.nstarts; ++s) {
            bool any = false;
            for (int j = x.lmin - 1; j < columnsOf(x, s) && !any; ++j) any = withoutValues(x, j) <= lambda;
            x.maybe[s] = any;
            x.reach[s] = 0.0;
        }
        return true;
    }
    const double charge = chargeOf(x, lambda);
    double* next = x.backward;      // V of column j + 1
    double* cur = x.backward + p;   // V of column j
    const double* dNext = nullptr;  // the local distances of frame j + 1
    bool nextFinite = false;        // all of them finite
    double* across = x.backward + 3 * p;
    for (int j0 = (n - 1) / LOCAL_BAND * LOCAL_BAND; j0 >= 0; j0 -= LOCAL_BAND) {
        if (stopRequested(x.ws)) return false;
        const int nt = std::min(LOCAL_BAND, n - j0);
        const double* band = distancesOf(x, j0, nt, false);
        for (int b = nt - 1; b >= 0; --b) {
            const int j = j0 + b;
            const double* d = band + static_cast<ptrdiff_t>(b) * x.stride;
            if (x.onward != nullptr) cur = x.onward + static_cast<ptrdiff_t>(j) * p;
            const bool last = j + 1 >= n;
            const bool finite = allFinite(d, p);
            if (!last && finite && nextFinite) {
                // Finite distances make no NaN: the steps from the next column first, apart
                // from the chain down the column.
                for (int i = 0; i < p - 1; ++i) {
                    const double a = 2 * dNext[i + 1] + next[i + 1], b = 2 * dNext[i] + next[i];
                    across[i] = (b < a ? b : a) - charge;
                }
                double v = 2 * dNext[p - 1] - charge + next[p - 1];
                v = v < 0.0 ? v : 0.0;
                cur[p - 1] = v;
                for (int i = p - 2; i >= 0; --i) {
                    v = d[i + 1] + v;
                    v = across[i] < v ? across[i] : v;
                    cur[i] = v;
                }
            } else {
                cur[p - 1] = last ? 0.0 : least2(0.0, 2 * dNext[p - 1] - charge + next[p - 1]);
                for (int i = p - 2; i >= 0; --i) {
                    double v = d[i + 1] + cur[i + 1];
                    if (!last) {
                        v = least2(v, 2 * dNext[i + 1] - charge + next[i + 1]);
                        v = least2(v, 2 * dNext[i] - charge + next[i]);
                    }
                    cur[i] = v == v ? v : INFINITY;
                }
            }
            nextFinite = finite;
            if (j < x.nstarts) {
                x.reach[j] = 2 * d[0] + cur[0];
                x.maybe[j] = withinReach(x, j, lambda);
            }
            if (x.onward != nullptr) {
                next = cur;
            } else {
                std::swap(next, cur);
            }
            // Without kept distances the band is rewritten by the next one: keep this frame's.
            if (x.kept == nullptr) {
                std::copy(d, d + p, x.backward + 2 * p);
                dNext = x.backward + 2 * p;
            } else {
                dNext = d;
            }
        }
        progressed(x, nt);
    }
    return true;
}

// Adds a segment to those found unless it can never be a match: its D above every limit, or
// no better than that of a shorter segment of its start (found before it, since a start's ends
// come in order). That one comes first in the definition's order and lies within it: taken,
// or passed over for a match that overlaps it, it keeps this one out. false without memory.
bool keep(search& x, const segment& g) {
    const double best = x.bestOfStart[g.s];
    if (g.D > x.maxD || (best == best && !(g.D < best))) return true;
    x.bestOfStart[g.s] = g.D;
    return x.found.push(g);
}

// Fills the table of start s and adds its segments from column from[s] on to x.found, until
// the bound stops it, or, with lambda finite and V kept, until no segment still to come can
// have a D of lambda or less: then from[s] is the first column not searched and givenUp[s]
// lambda. false without memory.
bool fillStart(search& x, int s, double lambda) {
    ++x.result->starts;
    progressed(x, 1);
    const int columns = columnsOf(x, s);
    const int first = std::max(x.from[s], x.lmin - 1);
    x.from[s] = columns;
    if (x.ref.dim <= 0) {
        for (int j = first; j < columns; ++j)
            if (!keep(x, {withoutValues(x, j), s, s + j})) return false;
        return true;
    }
    dpTables& t = x.ws->t;
    featdist_result stop{};
    const bool giveUp = lambda < INFINITY && x.onward != nullptr;
    const double charge = chargeOf(x, lambda);
    for (int j0 = 0, nt = 1; j0 < columns; j0 += nt, nt = std::min(LOCAL_BAND, columns - j0)) {
        const double* band = distancesOf(x, s + j0, nt, false);
        const bool complete = fillBand(t, j0, nt, band, x.stride, x.wavefront, &stop);
        const int done = complete ? j0 + nt : stop.j;
        x.result->cells += static_cast<long long>(x.p) * (done - j0);
        for (int j = std::max(j0, first); j < done; ++j)
            if (!keep(x, {dOf(x, gAt(t, x.p - 1, j), j), s, s + j})) return false;
        if (!complete) break;
        // Every path on from the last column passes one of its cells: with V, the least cost
        // still to come less the charge of its columns.
        const int last = j0 + nt - 1;
        if (!giveUp || last + 1 >= columns) continue;
        const double* g = gColumn(t, last);
        const double* v = x.onward + static_cast<ptrdiff_t>(s + last) * x.p;
        double best = INFINITY;
        for (int i = 0; i < x.p; ++i) best = least2(best, g[i] + v[i]);
        if (best - charge * (static_cast<double>(x.p) + last + 1) > 0.0) {
            x.from[s] = std::max(first, last + 1);
            x.givenUp[s] = lambda;
            return true;
        }
    }
    return true;
}

// Whether start s must be filled at the limit lambda: never filled, or given up below it.
bool needsFill(const search& x, int s, double lambda) {
    return x.from[s] < 0 || (x.from[s] < columnsOf(x, s) && x.givenUp[s] < lambda);
}

// Marks frames s..e taken, unless one of them is already; whether it did.
bool takeFrames(unsigned char* taken, int s, int e) {
    const size_t length = static_cast<size_t>(e - s + 1);
    if (std::memchr(taken + s, 1, length) != nullptr) return false;
    std::memset(taken + s, 1, length);
    return true;
}

// Takes the matches among the segments found with D at most lambda (all of them for
// infinity) in the order of the definition, at most k (0: no limit), into out when it is not
// null; the D of the last one taken into *last. Returns how many. Only the segments within
// the limit are ordered, and only as far as the matches go: a heap, popped.
size_t settle(search& x, double lambda, int k, segment* out, double* last) {
    segment* all = x.found.data();
    size_t within = x.found.size;
    if (lambda < INFINITY)
        within = static_cast<size_t>(
            std::partition(all, all + within, [lambda](const segment& g) { return g.D <= lambda; }) - all);
    const auto after = [](const segment& a, const segment& b) { return comesBefore(b, a); };
    std::make_heap(all, all + within, after);
    std::memset(x.taken, 0, static_cast<size_t>(x.n));
    size_t kept = 0;
    while (within > 0 && (k == 0 || kept < static_cast<size_t>(k))) {
        std::pop_heap(all, all + within, after);
        const segment g = all[--within];
        if (!takeFrames(x.taken, g.s, g.e)) continue;
        if (out != nullptr) out[kept] = g;
        *last = g.D;
        ++kept;
    }
    return kept;
}

// The smallest D among the segments found from position at on; infinity for none.
double smallestFound(const search& x, size_t at) {
    double best = INFINITY;
    for (size_t m = at; m < x.found.size; ++m) best = std::min(best, x.found.data()[m].D);
    return best;
}

// A larger limit than lambda when fewer than k matches lie below it: at least where the
// matches of every segment found so far would put the k-th, and a quarter more.
double raised(search& x, double lambda, int k) {
    double last = lambda;
    const size_t kept = settle(x, INFINITY, k, nullptr, &last);
    double next = lambda > 0 ? lambda * 1.25 : 1.0;
    if (kept == static_cast<size_t>(k) && last > next) next = last;
    return next >= FEATDIST_MAX_G ? INFINITY : next;
}

// A first limit for k matches: the best D of the start of the most promising segment that the
// free-start fill's best paths make (each its end's best path from where it begins, a path of
// that segment's table and of no smaller cost there); failing any, of the first start with a
// segment. Infinity for none.
bool firstLimit(search& x, double* limit) {
    double promise = INFINITY;
    int start = -1;
    for (int e = x.lmin - 1; e < x.n && x.ref.dim > 0; ++e) {
        const int j = e - x.endStart[e];
        if (j + 1 < x.lmin || j >= x.lmax || !(x.endBound[e] < FEATDIST_MAX_G)) continue;
        const double D = dOf(x, x.endBound[e], j);
        if (D < promise) {
            promise = D;
            start = x.endStart[e];
        }
    }
    double first = INFINITY;
    if (start >= 0) {
        if (!fillStart(x, start, INFINITY)) return false;
        first = smallestFound(x, 0);
    }
    for (int s = 0; s < x.nstarts && first == INFINITY; ++s) {
        if (!fillStart(x, s, INFINITY)) return false;
        first = smallestFound(x, 0);
    }
    *limit = first;
    return true;
}

// The starts that the last backward pass marked, the most promising first, then -1 when any
// is left out. null without memory.
const int* mostPromising(search& x) {
    auto* order = static_cast<int*>(
        reserveScratch(x.ws->spot.starts, sizeof(int) * static_cast<size_t>(x.nstarts)));
    if (order == nullptr) return nullptr;
    int marked = 0;
    for (int s = 0; s < x.nstarts; ++s)
        if (x.maybe[s]) order[marked++] = s;
    std::sort(order, order + marked, [&x](int a, int b) {
        return x.reach[a] != x.reach[b] ? x.reach[a] < x.reach[b] : a < b;
    });
    if (marked < x.nstarts) order[marked] = -1;
    return order;
}

// The k matches, or all with D at most maxD (k 0), once every segment with D at most the
// limit is found: the limit starts from the D of the most promising start, and every start
// that may hold a segment within it is filled, the most promising first. With k 1 the best
// segment found so far lowers the limit at once; with more, the limit is raised when fewer
// than k matches lie below it.
bool findMatches(search& x, int k, double maxD, double* limit) {
    double lambda = maxD;
    if (k > 0) {
        double first = INFINITY;
        if (!firstLimit(x, &first)) return false;
        lambda = std::min(first, maxD);
    }
    for (;;) {
        const bool everyStart = lambda == INFINITY;
        if (!everyStart && !backwardPass(x, lambda)) return false;
        const double passed = lambda;
        const int* order = nullptr;
        if (k > 0 && !everyStart && (order = mostPromising(x)) == nullptr) return false;
        for (int m = 0; m < x.nstarts; ++m) {
            const int s = order != nullptr ? order[m] : m;
            if (s < 0) break;
            if (!(everyStart || x.maybe[s]) || !needsFill(x, s, lambda)) continue;
            if (lambda < passed && !withinReach(x, s, lambda)) continue;
            if (stopRequested(x.ws)) return false;
            const size_t before = x.found.size;
            if (!fillStart(x, s, lambda)) return false;
            if (k == 1) lambda = std::min(lambda, smallestFound(x, before));
        }
        // Enough matches below the limit, or the limit asked for: they are the definition's.
        if (k == 0 || lambda >= maxD || everyStart) break;
        double last = 0;
        const size_t kept = settle(x, lambda, k, nullptr, &last);
        if (kept == static_cast<size_t>(k)) break;
        lambda = std::min(raised(x, lambda, k), maxD);
    }
    *limit = lambda;
    return true;
}

// The buffers of a search over n frames, and of its tables, and of the local distances and V
// with keep. FEATDIST_OK or FEATDIST_NO_MEMORY.
int prepare(search& x, bool keep) {
    const size_t n = static_cast<size_t>(x.n), p = static_cast<size_t>(x.p);
    char* frames = static_cast<char*>(reserveScratch(
        x.ws->spot.frames, (5 * n + 4 * p) * sizeof(double) + (2 * n + 3 * p) * sizeof(int) + 2 * n));
    if (frames == nullptr) return FEATDIST_NO_MEMORY;
    x.endBound = reinterpret_cast<double*>(frames);
    x.givenUp = x.endBound + n;
    x.bestOfStart = x.givenUp + n;
    x.reach = x.bestOfStart + n;
    x.backward = x.reach + n;
    x.from = reinterpret_cast<int*>(x.backward + 4 * p);
    x.endStart = x.from + n;
    x.columnStarts = x.endStart + n;
    x.maybe = reinterpret_cast<unsigned char*>(x.columnStarts + 3 * p);
    x.taken = x.maybe + n;
    std::fill(x.from, x.from + n, -1);
    std::fill(x.bestOfStart, x.bestOfStart + n, NAN);
    if (x.ref.dim <= 0) return FEATDIST_OK;
    if (allocDP(x.ws, x.p, std::max(2, x.lmax), x.ref.dim, FEATDIST_KEEP_D) != FEATDIST_OK)
        return FEATDIST_NO_MEMORY;
    x.stride = transposeReference(x.ref, x.ref.dim, x.ws->refT);
    if (!keep) return FEATDIST_OK;
    // The wavefront reads a band's eight rows however few frames it holds, and a little past
    // the last: rows past the recording's last frame take part in nothing, but are there.
    const size_t rows = n + LOCAL_BAND, room = rows * static_cast<size_t>(x.stride) + 16;
    x.kept = static_cast<double*>(reserveScratch(x.ws->spot.distances, room * sizeof(double)));
    x.onward = static_cast<double*>(reserveScratch(x.ws->spot.onward, n * p * sizeof(double)));
    if (x.kept == nullptr || x.onward == nullptr) return FEATDIST_NO_MEMORY;
    std::fill(x.kept + n * static_cast<size_t>(x.stride), x.kept + room, 0.0);
    return FEATDIST_OK;
}

}  // namespace

bool keepsDistances(int p, int n) {
    // The local distances, a row of the stride a frame, and V, a column of p.
    const double doubles = (static_cast<double>(localStride(p)) + p) * n;
    return doubles * sizeof(double) <= 64.0 * (1 << 20);
}

spotLengths lengthsFor(const featdist_lengths* lengths, int p) {
    const featdist_lengths none{};
    const featdist_lengths& l = lengths != nullptr ? *lengths : none;
    auto ratio = [p](double r) {
        const double frames = std::floor(r * p);
        return frames >= FEATDIST_MAX_FRAMES ? FEATDIST_MAX_FRAMES
                                             : std::max(1, static_cast<int>(frames));
    };
    spotLengths out;
    out.lmin = l.min_frames > 0 ? l.min_frames : l.min_ratio > 0 ? ratio(l.min_ratio) : std::max(1, p / 2);
    out.lmax = l.max_frames > 0 ? l.max_frames
               : l.max_ratio > 0 ? ratio(l.max_ratio)
                                 : static_cast<int>(std::min<int64_t>(int64_t{2} * p, FEATDIST_MAX_FRAMES));
    return out;
}

int spotOne(featdist_workspace* ws, const featdist_view& ref, int refIndex,
            const featdist_view& recording, spotLengths lengths, int k, double maxD,
            spotWay way, featdist_spot_result* result) {
    search x{.ws = ws, .ref = ref, .rec = recording, .p = ref.nframe, .n = recording.nframe,
             .lmin = lengths.lmin, .lmax = std::min(lengths.lmax, recording.nframe),
             .nstarts = recording.nframe - lengths.lmin + 1, .stride = 0,
             .found = arrayOf<segment>{ws->spot.segments, 0}, .result = result,
             .wavefront = wavefrontAvailable(), .localBand = widestLocalBand(), .stage = way.stage,
             .maxD = maxD, .work = 0};
    if (x.lmin > x.lmax) return FEATDIST_OK;
    if (const int status = prepare(x, way.keepDistances); status != FEATDIST_OK) return status;
    // The local distances are computed once (the exhaustive search reads them too), and for k
    // matches the free-start fill with them.
    if (ref.dim > 0 && !freeStart(x, k > 0 && !way.exhaustive)) return FEATDIST_STOPPED;
    double lambda = maxD;
    if (way.exhaustive) {
        for (int s = 0; s < x.nstarts; ++s) {
            if (stopRequested(ws)) return FEATDIST_STOPPED;
            if (!fillStart(x, s, INFINITY)) return FEATDIST_NO_MEMORY;
        }
    } else if (!findMatches(x, k, maxD, &lambda)) {
        return stopRequested(ws) ? FEATDIST_STOPPED : FEATDIST_NO_MEMORY;
    }
    // At most k matches, and never more than the segments found.
    const size_t nmatch = ws->spot.nmatch;
    const size_t most = k > 0 ? std::min(x.found.size, static_cast<size_t>(k)) : x.found.size;
    auto* out = static_cast<featdist_match*>(
        growScratch(ws->spot.matches, (nmatch + most) * sizeof(featdist_match),
                    nmatch * sizeof(featdist_match)));
    segment* matches = static_cast<segment*>(reserveScratch(ws->spot.starts, most * sizeof(segment)));
    if (out == nullptr || matches == nullptr) return FEATDIST_NO_MEMORY;
    double last = 0;
    const size_t kept = settle(x, lambda, k, matches, &last);
    for (size_t m = 0; m < kept; ++m)
        out[nmatch + m] = {refIndex, matches[m].s, matches[m].e, matches[m].D};
    ws->spot.nmatch = nmatch + kept;
    return FEATDIST_OK;
}

int transcribe(featdist_workspace* ws, const featdist_refset& set, const unsigned char* use,
               const featdist_view& recording, const featdist_lengths* lengths, double maxD,
               bool exhaustive, featdist_spot_result* result) {
    for (int r = 0; r < set.nref; ++r) {
        if (use != nullptr && use[r] == 0) continue;
        const featdist_view& ref = set.refs[r];
        const spotWay way{exhaustive, keepsDistances(ref.nframe, recording.nframe), {r, set.nref}};
        const int status =
            spotOne(ws, ref, r, recording, lengthsFor(lengths, ref.nframe), 0, maxD, way, result);
        if (status != FEATDIST_OK) return status;
    }
    // Every template's matches in the order of the definition, the earlier template first
    // between equals, each kept where it overlaps none kept before it; then in time order.
    auto* all = static_cast<featdist_match*>(ws->spot.matches.data);
    const size_t n = ws->spot.nmatch;
    auto key = [](const featdist_match& m) { return segment{m.D, m.start, m.end}; };
    std::sort(all, all + n, [&](const featdist_match& a, const featdist_match& b) {
        if (comesBefore(key(a), key(b))) return true;
        return !comesBefore(key(b), key(a)) && a.ref < b.ref;
    });
    unsigned char* taken = static_cast<unsigned char*>(
        reserveScratch(ws->spot.frames, static_cast<size_t>(recording.nframe)));
    if (taken == nullptr && n > 0) return FEATDIST_NO_MEMORY;
    if (n > 0) std::memset(taken, 0, static_cast<size_t>(recording.nframe));
    size_t kept = 0;
    for (size_t m = 0; m < n; ++m)
        if (takeFrames(taken, all[m].start, all[m].end)) all[kept++] = all[m];
    std::sort(all, all + kept, [](const featdist_match& a, const featdist_match& b) {
        return a.start != b.start ? a.start < b.start : a.ref < b.ref;
    });
    ws->spot.nmatch = kept;
    return FEATDIST_OK;
}

}  // namespace featdist
