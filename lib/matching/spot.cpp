// Spotting a template in a recording, by D exactly, without filling most of the tables.
//
// Every start s of a segment has a table of its own, the template against the frames from s
// on; one fill of it gives the D of every end of that start, until the bound stops it. Filling
// every start to its longest end is the exhaustive search. Two lower bounds of a segment's D
// let most of those fills be skipped or given up, and the matches stay those of the
// exhaustive search to the last bit:
// - The free-start fill over the whole recording, where every frame may begin the path:
//   F[0][e] = 2 d(0, e) and F[i][e] = min(F[i - 1][e] + d, F[i - 1][e - 1] + 2 d,
//   F[i][e - 1] + 2 d). Its cell (i, e) is the least of cell (i, e - s) over the tables of all
//   starts s: rounding is monotonic, so the minimum of rounded sums is the rounded sum of the
//   minimum, and the table of a start s < e reaches (i, e - s) by the same three steps. So
//   F[p - 1][e] / (p + L) <= the D of every segment that ends at e, its division by (p + L)
//   being monotonic too. A NaN or infinite local distance stops every fill that meets it, so
//   F takes infinity there and stays a lower bound of every cell that is stored.
// - The column bound of the giving-up of the nearest search: each later test frame adds at
//   least twice its smallest local distance (see giveup.cpp).
// The search takes the starts in ascending order of the least bound of their segments and
// fills each; a segment found is settled once every start not yet filled has a larger bound,
// for then nothing smaller can come: the settled segments in ascending D are the beginning of
// the order in which the definition takes all segments, and the matches are taken from them
// as that order comes. A fill is given up once its remaining ends cannot come before the next
// start's bound; the start goes back among the others with the bound of those ends, and is
// filled again whole should the search get that far.
#include "spot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "giveup.h"
#include "localband.h"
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

// The order of the definition: ascending D with NaN last, then the smaller s, then e. For a
// heap whose top comes first, the comparison is reversed.
bool comesBefore(const segment& a, const segment& b) {
    const bool an = a.D != a.D, bn = b.D != b.D;
    if (an != bn) return bn;
    if (!an && a.D != b.D) return a.D < b.D;
    if (a.s != b.s) return a.s < b.s;
    return a.e < b.e;
}
bool segmentAfter(const segment& a, const segment& b) { return comesBefore(b, a); }

struct startItem {
    double key;  // a lower bound of the D of every segment of the start still to be found
    int s;       // the start
    int from;    // its first column still to be found: 0 unless the start was given up
};
bool startAfter(const startItem& a, const startItem& b) {
    return a.key != b.key ? a.key > b.key : a.s > b.s;
}

// A growing heap in a scratch buffer.
template <class T>
struct heapOf {
    scratch& store;
    size_t size;
    T* data() { return static_cast<T*>(store.data); }
    bool push(const T& item, bool (*after)(const T&, const T&)) {
        if (growScratch(store, (size + 1) * sizeof(T), size * sizeof(T)) == nullptr) return false;
        data()[size++] = item;
        std::push_heap(data(), data() + size, after);
        return true;
    }
    T pop(bool (*after)(const T&, const T&)) {
        std::pop_heap(data(), data() + size, after);
        return data()[--size];
    }
};

// How far the searches of a transcription are, each counted as a million parts.
constexpr long long PARTS = 1000000;

void setProgress(featdist_workspace* ws, const spotStage& stage, long long done, long long total) {
    const long long part = total > 0 ? done * PARTS / total : PARTS;
    __atomic_store_n(&ws->progress[0], stage.index * PARTS + part, __ATOMIC_RELAXED);
    __atomic_store_n(&ws->progress[1], stage.count * PARTS, __ATOMIC_RELAXED);
}

// Everything one template's search works with.
struct search {
    featdist_workspace* ws;
    featdist_view ref, rec;
    int p, n, lmin, lmax;
    bool exhaustive;
    int stride;                // of the local distances: a row of stride doubles per frame
    double* kept;              // all local distances (frame e's at kept + e * stride), or null
    double* endBound;          // per frame e: F[p - 1][e]
    double* least;             // per frame e: its smallest local distance, or infinity
    unsigned char* taken;      // per frame: part of a match kept
    featdist_spot_result* result;
    bool wavefront;
    localBandFunction localBand;
    spotStage stage;
};

int columnsOf(const search& x, int s) { return std::min(x.lmax, x.n - s); }

double dOf(const search& x, double g, int j) {
    return g / (static_cast<double>(x.p) + static_cast<double>(j + 1));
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

// The free-start fill, column by column in two columns of the tables' ring, with the smallest
// local distance of each frame; the local distances are kept when there is room for them.
bool freeStart(search& x) {
    double* prev = gColumn(x.ws->t, 0);
    double* cur = gColumn(x.ws->t, 1);
    const int p = x.p;
    for (int e0 = 0; e0 < x.n; e0 += LOCAL_BAND) {
        if (stopRequested(x.ws)) return false;
        const int nt = std::min(LOCAL_BAND, x.n - e0);
        const double* band = distancesOf(x, e0, nt, true);
        for (int b = 0; b < nt; ++b) {
            const int e = e0 + b;
            const double* d = band + static_cast<ptrdiff_t>(b) * x.stride;
            bool finite = true;
            double least = d[0];
            for (int i = 0; i < p; ++i) {
                finite = finite && std::isfinite(d[i]);
                least = d[i] < least ? d[i] : least;
            }
            // A column with a NaN or an infinite distance stops every fill that meets it.
            x.least[e] = finite ? least : INFINITY;
            double v = 2 * d[0];
            cur[0] = v == v ? v : INFINITY;
            for (int i = 1; i < p; ++i) {
                v = cur[i - 1] + d[i];
                if (e > 0) {
                    const double c2 = prev[i - 1] + 2 * d[i], c3 = prev[i] + 2 * d[i];
                    v = c2 < v ? c2 : v;
                    v = c3 < v ? c3 : v;
                }
                // Only a NaN distance makes a NaN here, and it stops every fill there.
                cur[i] = v == v ? v : INFINITY;
            }
            x.endBound[e] = cur[p - 1];
            std::swap(prev, cur);
        }
        setProgress(x.ws, x.stage, e0 + nt, 2LL * x.n);
    }
    return true;
}

// The least bound of the segments of start s that end at column from or later.
double boundOf(const search& x, int s, int from) {
    const int columns = columnsOf(x, s);
    double column = 0.0, best = INFINITY;
    for (int j = 0; j < columns; ++j) {
        column = column + 2 * x.least[s + j];
        if (j < from || j + 1 < x.lmin) continue;
        const double g = std::max(column, x.endBound[s + j]);
        const double D = dOf(x, g, j);
        best = D < best ? D : best;
    }
    return best;
}

// After column j of start s, with every cell of it at least low: the least bound of the
// segments of s that end after it.
double boundAfter(const search& x, int s, int j, double low) {
    const int columns = columnsOf(x, s);
    double column = low, best = INFINITY;
    for (int k = j + 1; k < columns; ++k) {
        column = column + 2 * x.least[s + k];
        if (k + 1 < x.lmin) continue;
        const double D = dOf(x, std::max(column, x.endBound[s + k]), k);
        best = D < best ? D : best;
    }
    return best;
}

// Where a fill stopped short of its last column: the bound of the segments still to come,
// and the first column of theirs; rest is infinity when the fill went to its end.
struct fillEnd {
    double rest;
    int from;
    bool memory;  // false without memory for the segments found
};

// Fills the table of start s and pushes the segments that end at column from or later; with
// limit finite, gives the fill up once no segment still to come can have a D of limit or less.
fillEnd fillStart(search& x, heapOf<segment>& found, int s, int from, double limit) {
    dpTables& t = x.ws->t;
    const int columns = columnsOf(x, s);
    featdist_result stop{};
    ++x.result->starts;
    for (int j0 = 0, nt = 1; j0 < columns; j0 += nt, nt = std::min(LOCAL_BAND, columns - j0)) {
        const double* band = distancesOf(x, s + j0, nt, false);
        const bool complete = fillBand(t, j0, nt, band, x.stride, x.wavefront, &stop);
        const int done = complete ? j0 + nt : stop.j;
        x.result->cells += static_cast<long long>(x.p) * (done - j0);
        for (int j = std::max({j0, from, x.lmin - 1}); j < done; ++j)
            if (!found.push({dOf(x, gAt(t, x.p - 1, j), j), s, s + j}, segmentAfter))
                return {INFINITY, 0, false};
        if (!complete) break;
        if (limit < INFINITY && j0 + nt < columns) {
            const int last = j0 + nt - 1;
            const double rest = boundAfter(x, s, last, smallest(gColumn(t, last), x.p));
            if (rest > limit) return {rest, std::max(from, last + 1), true};
        }
    }
    return {INFINITY, 0, true};
}

// Without values every frame distance is -1.0 and no fill stops: a segment's D is that of
// its length alone (see dp.cpp).
double withoutValues(const search& x, int j) {
    const double g = -static_cast<double>(int64_t{2} + (x.p - 1) + int64_t{2} * j);
    return dOf(x, g, j);
}

double boundWithoutValues(const search& x, int s) {
    double best = INFINITY;
    for (int j = x.lmin - 1; j < columnsOf(x, s); ++j) best = std::min(best, withoutValues(x, j));
    return best;
}

bool pushWithoutValues(search& x, heapOf<segment>& found, int s) {
    ++x.result->starts;
    for (int j = x.lmin - 1; j < columnsOf(x, s); ++j)
        if (!found.push({withoutValues(x, j), s, s + j}, segmentAfter)) return false;
    return true;
}

bool overlapsTaken(const search& x, const segment& g) {
    return std::memchr(x.taken + g.s, 1, static_cast<size_t>(g.e - g.s + 1)) != nullptr;
}

// The buffers of a search over n frames, and of its tables, and of the local distances with
// keep. FEATDIST_OK or FEATDIST_NO_MEMORY.
int prepare(search& x, bool keep) {
    const size_t n = static_cast<size_t>(x.n);
    char* frames = static_cast<char*>(
        reserveScratch(x.ws->spot.frames, n * (3 * sizeof(double) + 1)));
    if (frames == nullptr) return FEATDIST_NO_MEMORY;
    x.endBound = reinterpret_cast<double*>(frames);
    x.least = x.endBound + n;
    x.taken = reinterpret_cast<unsigned char*>(x.least + 2 * n);
    std::memset(x.taken, 0, n);
    if (x.ref.dim <= 0) return FEATDIST_OK;
    if (allocDP(x.ws, x.p, std::max(2, x.lmax), x.ref.dim, FEATDIST_KEEP_D) != FEATDIST_OK)
        return FEATDIST_NO_MEMORY;
    x.stride = transposeReference(x.ref, x.ref.dim, x.ws->refT);
    if (!keep) return FEATDIST_OK;
    // Room for the wavefront's reading past the last row.
    const size_t kept = (n * static_cast<size_t>(x.stride) + 16) * sizeof(double);
    x.kept = static_cast<double*>(reserveScratch(x.ws->spot.distances, kept));
    return x.kept != nullptr ? FEATDIST_OK : FEATDIST_NO_MEMORY;
}

}  // namespace

bool keepsDistances(int p, int n) {
    return static_cast<double>(localStride(p)) * n * sizeof(double) <= 64.0 * (1 << 20);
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
    const bool exhaustive = way.exhaustive;
    search x{ws, ref, recording, ref.nframe, recording.nframe, lengths.lmin,
             std::min(lengths.lmax, recording.nframe), exhaustive, 0, nullptr, nullptr, nullptr,
             nullptr, result, wavefrontAvailable(), widestLocalBand(), way.stage};
    if (x.lmin > x.lmax) return FEATDIST_OK;
    if (const int status = prepare(x, way.keepDistances); status != FEATDIST_OK) return status;
    // The free-start fill also computes the local distances that the fills read, where they
    // are kept, so the exhaustive search makes it too.
    const bool values = ref.dim > 0;
    if (values && !freeStart(x)) return FEATDIST_STOPPED;

    // Every start in the order of its bound, those that cannot reach the limit left out; the
    // exhaustive search fills them all before it settles any segment.
    const int nstarts = x.n - x.lmin + 1;
    heapOf<startItem> starts{ws->spot.starts, 0};
    heapOf<segment> found{ws->spot.segments, 0};
    if (reserveScratch(ws->spot.starts, sizeof(startItem) * static_cast<size_t>(nstarts)) == nullptr)
        return FEATDIST_NO_MEMORY;
    for (int s = 0; s < nstarts; ++s) {
        const double key = exhaustive ? -INFINITY : values ? boundOf(x, s, 0) : boundWithoutValues(x, s);
        if (key <= maxD) starts.data()[starts.size++] = {key, s, 0};
    }
    std::make_heap(starts.data(), starts.data() + starts.size, startAfter);

    // Matches are appended after those of the templates before.
    size_t nmatch = ws->spot.nmatch;
    int taken = 0;
    // The free-start fill counts as half the work, the starts as the other half.
    for (long long considered = 0;; ++considered) {
        setProgress(ws, x.stage, x.n + std::min<long long>(considered, nstarts) * x.n / nstarts,
                    2LL * x.n);
        // The segments that nothing still to be found can come before.
        const bool more = starts.size > 0;
        const double frontier = more ? starts.data()[0].key : INFINITY;
        while (found.size > 0 && (!more || found.data()[0].D < frontier)) {
            const segment g = found.pop(segmentAfter);
            // Past the limit, and so is everything after; without one, NaN comes last.
            if (maxD < INFINITY && !(g.D <= maxD)) return FEATDIST_OK;
            if (overlapsTaken(x, g)) continue;
            std::memset(x.taken + g.s, 1, static_cast<size_t>(g.e - g.s + 1));
            auto* out = static_cast<featdist_match*>(
                growScratch(ws->spot.matches, (nmatch + 1) * sizeof(featdist_match),
                            nmatch * sizeof(featdist_match)));
            if (out == nullptr) return FEATDIST_NO_MEMORY;
            out[nmatch++] = {refIndex, g.s, g.e, g.D};
            ws->spot.nmatch = nmatch;
            if (++taken == k) return FEATDIST_OK;
        }
        if (!more) return FEATDIST_OK;
        if (stopRequested(ws)) return FEATDIST_STOPPED;
        const startItem next = starts.pop(startAfter);
        if (!values) {
            if (!pushWithoutValues(x, found, next.s)) return FEATDIST_NO_MEMORY;
            continue;
        }
        // A start given up before is filled whole now; a fresh one is given up once its
        // remaining segments cannot come before the next start's.
        const double after = starts.size > 0 ? starts.data()[0].key : INFINITY;
        const double limit = (exhaustive || next.from > 0) ? INFINITY : std::min(after, maxD);
        const fillEnd end = fillStart(x, found, next.s, next.from, limit);
        if (!end.memory) return FEATDIST_NO_MEMORY;
        if (end.rest <= maxD && end.rest < INFINITY &&
            !starts.push({end.rest, next.s, end.from}, startAfter))
            return FEATDIST_NO_MEMORY;
    }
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
        if (comesBefore(key(a), key(b)) || comesBefore(key(b), key(a)))
            return comesBefore(key(a), key(b));
        return a.ref < b.ref;
    });
    unsigned char* taken = static_cast<unsigned char*>(
        reserveScratch(ws->spot.frames, static_cast<size_t>(recording.nframe)));
    if (taken == nullptr && n > 0) return FEATDIST_NO_MEMORY;
    if (n > 0) std::memset(taken, 0, static_cast<size_t>(recording.nframe));
    size_t kept = 0;
    for (size_t m = 0; m < n; ++m) {
        const size_t length = static_cast<size_t>(all[m].end - all[m].start + 1);
        if (std::memchr(taken + all[m].start, 1, length) != nullptr) continue;
        std::memset(taken + all[m].start, 1, length);
        all[kept++] = all[m];
    }
    std::sort(all, all + kept, [](const featdist_match& a, const featdist_match& b) {
        return a.start != b.start ? a.start < b.start : a.ref < b.ref;
    });
    ws->spot.nmatch = kept;
    result->matches = static_cast<long long>(kept);
    return FEATDIST_OK;
}

}  // namespace featdist
