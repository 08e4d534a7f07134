// Spotting a template in a recording, by D exactly, without filling most of the tables.
//
// Every start s of a segment has a table of its own, the template against the frames from s
// on; one fill of it gives the D of every end of that start, until the bound stops it. Filling
// every start to its longest end is the exhaustive search. The search instead fills only the
// starts that may hold a segment with D at most a limit lambda, which the backward pass finds
// (spotpasses.cpp), and gives a fill up once no segment still to come can lie within lambda
// (spotstarts.cpp). With every segment of D at most lambda found, the matches among them are
// those of the definition (spotmatches.cpp), which takes segments in ascending D.
//
// With max_d and no k, one phase at lambda = max_d finds them all; its starts go in ascending
// order of the least D that their reach allows, and the matches below the next start's are
// certain as it goes, so that a start whose segments all overlap one is never filled. With k, the search goes in
// phases over the stretches of frames that no match certain so far holds (at first the whole
// recording):
// - the free-start pass gives every end's best segment, a candidate; the best candidates, apart
//   from each other where they can be, are filled, and their segments give a first limit: the
//   bound of separatedBound on the k-th match still to come where it can show one, else the
//   largest D among them (a guess, which at least one new match lies within);
// - every start that the backward pass finds within the limit is filled, the most promising
//   first, and every segment found lowers the limit to the bound of separatedBound;
// - once every segment within the limit is found, the matches within it are certain. Fewer
//   than k, with max_d not reached and stretches left that a segment fits in, start the next
//   phase over those stretches: a later match lies in them, and no segment within the limit
//   does.
// Dimension 0 has no distances to fill: every segment's D follows from its length alone.
#include "spot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "spotsearch.h"
#include "tablemem.h"
#include "wavefront.h"
#include "workspace.h"

namespace featdist {

namespace {

// Whether doubles of a search fit the room it keeps them in.
bool fitsKept(double doubles) { return doubles * sizeof(double) <= 64.0 * (1 << 20); }

}  // namespace

bool holdsDistances(int p, int n) {
    // The local distances, a row of the stride a frame, V, a column of p, and a column's sum.
    return fitsKept((static_cast<double>(localStride(p)) + p + 1) * n);
}

bool holdsColumnZero(int p, int n) {
    return fitsKept((static_cast<double>(localStride(p)) + 2.0 * p + 1) * n);
}

spotWay defaultWay(bool exhaustive, int p, int n, progressShare share) {
    return {exhaustive, holdsDistances(p, n), true, share, holdsColumnZero(p, n)};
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

size_t layOutSpot(spotMemory* m, char* base, const spotShape& shape) {
    carver carve{base};
    const size_t n = shape.n, p = shape.p, ring = (LOCAL_BAND + 1) * p;
    // A band's rows are read whole, a little past the last (see fillBand), and by the lanes of
    // the backward pass a little before the first (see passBandAvx512): BAND_MARGIN doubles
    // lie before each band's room.
    const size_t bandRoom = LOCAL_BAND * shape.stride + BAND_MARGIN;
    carve(m->pathCost, n);
    carve(m->candidates, n);
    carve(m->picks, n);
    carve(m->reach, n);
    carve(m->order, n);
    carve(m->searchedTo, n);
    carve(m->givenUpAt, n);
    carve(m->bestOfStart, n);
    carve(m->taken, n);
    carve(m->takenBefore, n + 1);
    carve(m->held, n);
    carve(m->apart, n);
    carve(m->stretches, n);
    carve(m->onwardRing, shape.held ? 0 : ring);
    carve(m->onwardNext, p + 16);
    carve(m->passBand, shape.held ? 0 : BAND_MARGIN + bandRoom);
    carve(m->distances, shape.held ? BAND_MARGIN + n * shape.stride + bandRoom : 0);
    if (base != nullptr) {
        if (m->passBand != nullptr) m->passBand += BAND_MARGIN;
        if (m->distances != nullptr) m->distances += BAND_MARGIN;
    }
    carve(m->onward, shape.held ? n * p : 0);
    carve(m->columnSum, shape.held ? n : 0);
    carve(m->columnZero, shape.zeroHeld ? n * p : 0);
    carve(m->zeroMade, shape.zeroHeld ? n : 0);
    carve(m->blockOnward, BLOCKS_HELD * shape.blockColumns * p);
    carve(m->blockFirst, shape.blockColumns > 0 ? BLOCKS_HELD : 0);
    carve(m->blockUsed, shape.blockColumns > 0 ? BLOCKS_HELD : 0);
    return carve.at;
}

void progressed(spotSearch& x, double done) {
    const double share = x.stageFrom + x.stageSpan * std::min(1.0, std::max(0.0, done));
    const progressShare& s = x.way.share;
    // The search's whole share only once it has handed its matches over.
    const auto part = static_cast<long long>(share * static_cast<double>(s.count));
    advanceProgress(x.ws, s.first + std::min(part, s.count - 1));
}

namespace {

// The stage of the search under way: from..from + span of its progress.
void stage(spotSearch& x, double from, double span) {
    x.stageFrom = from;
    x.stageSpan = span;
    progressed(x, 0.0);
}

// Makes the stretches of the next phase: every run of frames that no match taken holds, long
// enough for a segment. Returns whether there is any.
bool setStretches(spotSearch& x) {
    x.nstretches = 0;
    x.stretchFrames = 0;
    for (int e = 0; e < x.n;) {
        if (x.m.taken[e]) {
            ++e;
            continue;
        }
        const int first = e;
        while (e < x.n && !x.m.taken[e]) ++e;
        if (e - first >= x.lmin) {
            x.m.stretches[x.nstretches++] = {first, e - 1};
            x.stretchFrames += e - first;
        }
    }
    return x.nstretches > 0;
}

// The buffers, the tables of the fills and the reference as the local-distance kernel reads
// it; the bounds of blocks where asked for. FEATDIST_OK or FEATDIST_NO_MEMORY.
int prepare(spotSearch& x, bool boundBlocks) {
    // The bounds of blocks where they take no more room than the distances and V beside them.
    const double blockDoubles = static_cast<double>(BLOCKS_HELD) * (x.lmin - 1) * x.p;
    const bool blocks = x.way.holdDistances && boundBlocks && x.lmin >= 2 &&
                        blockDoubles <= (static_cast<double>(localStride(x.p)) + x.p) * x.n;
    const spotShape shape{static_cast<size_t>(x.n), static_cast<size_t>(x.p),
                          static_cast<size_t>(localStride(x.p)), x.way.holdDistances,
                          x.way.holdDistances && x.way.holdColumnZero,
                          blocks ? static_cast<size_t>(x.lmin - 1) : 0};
    const size_t bytes = layOutSpot(&x.m, nullptr, shape);
    // Half as much again as asked, so that a run of templates that grow a little at a time
    // maps fresh memory a few times rather than for each.
    scratch& block = x.ws->spot.block;
    char* base = static_cast<char*>(block.bytes >= bytes ? block.data : reserveScratch(block, bytes + bytes / 2));
    if (base == nullptr) return FEATDIST_NO_MEMORY;
    layOutSpot(&x.m, base, shape);
    if (allocDP(x.ws, x.p, std::max(2, x.lmax), x.ref.dim, FEATDIST_KEEP_D) != FEATDIST_OK)
        return FEATDIST_NO_MEMORY;
    x.stride = transposeReference(x.ref, x.ref.dim, x.ws->refT);
    const size_t n = static_cast<size_t>(x.n);
    std::fill(x.m.searchedTo, x.m.searchedTo + n, -1);
    std::fill(x.m.bestOfStart, x.m.bestOfStart + n, NAN);
    std::fill(x.m.givenUpAt, x.m.givenUpAt + n, -INFINITY);
    std::memset(x.m.taken, 0, n);
    std::fill(x.m.takenBefore, x.m.takenBefore + n + 1, 0);
    for (double* room : {x.m.distances, x.m.passBand})
        if (room != nullptr) std::fill(room - BAND_MARGIN, room, 0.0);
    if (x.m.distances != nullptr)
        std::fill(x.m.distances + n * shape.stride, x.m.distances + n * shape.stride + LOCAL_BAND * shape.stride + BAND_MARGIN, 0.0);
    if (x.m.zeroMade != nullptr) std::memset(x.m.zeroMade, 0, n);
    return FEATDIST_OK;
}

// The stretch that holds frame s, which lies in one.
const stretch& stretchOf(const spotSearch& x, int s) {
    const stretch* after = std::upper_bound(x.m.stretches, x.m.stretches + x.nstretches, s,
                                            [](int f, const stretch& r) { return f < r.first; });
    return after[-1];
}

// Whether a segment can begin at s in the stretches.
bool startsInStretches(const spotSearch& x, int s) {
    if (x.nstretches == 0 || s < x.m.stretches[0].first) return false;
    return s + x.lmin - 1 <= stretchOf(x, s).last;
}

// Fills every start of the stretches to its end: the search with no limit.
int fillEveryStart(spotSearch& x) {
    int done = 0;
    for (int k = 0; k < x.nstretches; ++k) {
        const stretch r = x.m.stretches[k];
        for (int s = r.first; s + x.lmin - 1 <= r.last; ++s) {
            const int columns = columnsOf(x, s, r.last);
            if (needsFill(x, s, columns, INFINITY))
                if (const int status = fillStart(x, s, columns, INFINITY); status != FEATDIST_OK) return status;
            progressed(x, static_cast<double>(++done) / std::max(1, x.stretchFrames));
        }
    }
    return FEATDIST_OK;
}

// Whether the fills since the last backward pass cost less than a quarter of a pass, so that
// even twice them cost less than another pass would: a cell of a fill, live cells picked out
// column by column, costs twice or more what one of a pass does.
bool fillsCheap(const spotSearch& x) {
    return 8.0 * static_cast<double>(x.result->cells - x.cellsAtPass) <
           static_cast<double>(x.p) * x.stretchFrames;
}

// The starts of the stretches that may hold a segment within lambda by the reach of the last
// backward pass, into x.m.order in the order of the stretches. Returns how many.
int markStarts(spotSearch& x, double lambda) {
    int marked = 0;
    const double allowed = allowance(x, lambda, 0);
    for (int r = 0; r < x.nstretches; ++r)
        for (int s = x.m.stretches[r].first; s + x.lmin - 1 <= x.m.stretches[r].last; ++s)
            if (reachAllows(x, s, allowed)) x.m.order[marked++] = s;
    return marked;
}

// A walk over the starts marked, and what it has learned on the way. Its steps below are
// inlined into the walk, so that its state stays in registers as local variables would.
struct markedWalk {
    int marked;                  // the starts marked, in x.m.order
    int ranked = 0;              // x.m.order[0..ranked) in ascending reach
    int often;                   // the starts between looks for matches certain
    double certainBelow = -INFINITY;  // every segment below it is found or overlaps a match
    int certain = 0;             // the matches certain so far, their frames in x.m.held
    size_t passed = 0;           // the segments found that lie below certainBelow, first
    size_t below;                // k > 1: the segments found when the limit was last bounded
    size_t arrived = 0;          // and those below the limit found since
    segment first{NAN, -1, -1};  // k = 1: the first free segment found so far
};

// The starts in ascending order of the least D their segments may have (their reach). With k,
// most walks end well before the last start (the limit falls below the next one's reach), so
// the starts are ranked in runs as the walk reaches them, each as long as those ranked before
// it; without, the limit stays and the walk goes to the end: one sort. Ranks the run from m;
// false where no start within the limit is left.
[[gnu::always_inline]] inline bool rankRun(spotSearch& x, markedWalk& w, int m, int k, double lambda) {
    const auto inOrder = [&x](int a, int b) {
        return x.m.reach[a] != x.m.reach[b] ? x.m.reach[a] < x.m.reach[b] : a < b;
    };
    if (m > 0) {
        // The starts out of reach at the limit now, which only falls, come after every start
        // within it and could only end the walk: they are not ranked.
        const double allowedNow = allowance(x, lambda, 0);
        w.marked = static_cast<int>(std::remove_if(x.m.order + m, x.m.order + w.marked, [&](int s) {
            return !reachAllows(x, s, allowedNow);
        }) - x.m.order);
        if (m == w.marked) return false;
    }
    w.ranked = k > 0 ? std::min(w.marked, m + std::max(16, m)) : w.marked;
    if (w.ranked < w.marked) std::nth_element(x.m.order + m, x.m.order + w.ranked - 1, x.m.order + w.marked, inOrder);
    std::sort(x.m.order + m, x.m.order + w.ranked, inOrder);
    return true;
}

// Now and then, the matches below the next start's reach are certain (in m.held, after the
// matches taken before the phase): takes those not yet taken. Once they are the k matches
// still to come (or all of them, without k), the phase is over: true, with *lambda the limit
// of the matches. false without memory, in *failed.
[[gnu::always_inline]] inline bool phaseSettled(spotSearch& x, markedWalk& w, int s, int k, double* lambda, bool* failed) {
    // Every segment below the limit is found or overlaps a match taken before.
    const double next = std::min(lowestD(x, s, *lambda), *lambda);
    if (!(next > w.certainBelow)) return false;
    double lastD = 0.0;
    const int most = k > 0 ? k : x.n;
    if (!takeCertain(x, w.certainBelow, next, most, &w.passed, &w.certain, &lastD)) {
        *failed = true;
        return false;
    }
    w.certainBelow = next;
    if (w.certain < most) return false;
    *lambda = lastD;
    return true;
}

// The columns of start s left to fill, columns at most: a segment that overlaps a match
// certain is left out, and a start whose every segment does is left out whole.
[[gnu::always_inline]] inline int columnsClearOfCertain(const spotSearch& x, const markedWalk& w, int s, int columns) {
    if (w.certain == 0) return columns;
    const void* held = std::memchr(x.m.held + s, 1, static_cast<size_t>(columns));
    return held != nullptr ? static_cast<int>(static_cast<const unsigned char*>(held) - x.m.held) - s : columns;
}

// The bound of the k matches still to come after a fill that found the segments from before
// on (infinity where there is none): for one match, the first free segment, kept up to date
// after every fill; for more, asked for after a fill while few are found below the limit, and
// then once those found since it was last asked have grown by a quarter, so that ordering them
// costs little beside the fills, and NaN where it is not asked for.
[[gnu::always_inline]] inline double boundAfterFill(spotSearch& x, markedWalk& w, int k, size_t before, double lambda) {
    if (k == 1) {
        firstFree(x, before, &w.first);
        return w.first.s >= 0 && w.first.D < lambda ? w.first.D : INFINITY;
    }
    for (size_t f = before; f < x.found.size; ++f) w.arrived += x.found.data()[f].D < lambda;
    if (w.arrived == 0 || (w.below > 256 && 4 * w.arrived < w.below)) return NAN;
    w.below = x.found.size;
    w.arrived = 0;
    return separatedBound(x, k, lambda);
}

// Fills every start of the stretches that may hold a segment within *lambda by the reach of
// the last backward pass, each as far as it may hold one, in ascending reach. A pass made over
// longer stretches bounds from below what one over these would: it may keep more starts,
// never fewer. With k, the segments found below the limit lower it to the bound of the k
// matches still to come. Where k are all the matches still to come (every), the segments above
// a bound, never matches, are forgotten. Once the limit falls below again, the fills stop,
// *passAgain is set, and the caller passes backwards again: a pass at the lower limit leaves
// out more starts and gives fills up sooner.
int fillMarked(spotSearch& x, int k, bool every, double* lambda, double again,
               bool* passAgain) {
    *passAgain = false;
    markedWalk w{};
    w.marked = markStarts(x, *lambda);
    w.often = k > 0 ? std::max(16, w.marked / 16) : std::max(64, w.marked / 16);
    w.below = x.found.size;
    std::memcpy(x.m.held, x.m.taken, static_cast<size_t>(x.n));
    if (k == 1) firstFree(x, 0, &w.first);
    for (int m = 0; m < w.marked; ++m) {
        if (m == w.ranked && !rankRun(x, w, m, k, *lambda)) break;
        const int s = x.m.order[m];
        progressed(x, static_cast<double>(m) / w.marked);
        if (!startsInStretches(x, s)) continue;
        if (m > 0 && m % w.often == 0) {
            bool failed = false;
            if (phaseSettled(x, w, s, k, lambda, &failed)) return FEATDIST_OK;
            if (failed) return FEATDIST_NO_MEMORY;
        }
        const int columns = columnsClearOfCertain(x, w, s, columnsOf(x, s, stretchOf(x, s).last));
        if (columns < x.lmin && w.certain > 0) continue;
        if (!needsFill(x, s, columns, *lambda)) continue;
        // The limit only falls, and the starts come in ascending reach: none after is within it.
        if (!withinReach(x, s, *lambda)) break;
        const size_t before = x.found.size;
        if (const int status = fillStart(x, s, columns, *lambda); status != FEATDIST_OK) return status;
        if (k == 0) continue;
        const double bound = boundAfterFill(x, w, k, before, *lambda);
        if (bound != bound) continue;
        if (bound < *lambda) {
            *lambda = bound;
            if (every) dropAbove(x, bound);
        }
        if (*lambda < again && !fillsCheap(x)) {
            *passAgain = true;
            return FEATDIST_OK;
        }
    }
    return FEATDIST_OK;
}

// The order of candidates: their D are numbers and their starts differ, so the definition's
// order is that of D, then s.
// (An object rather than a function, so that the sorts take it in line.)
constexpr auto ranksBefore = [](const segment& a, const segment& b) {
    return a.D != b.D ? a.D < b.D : a.s < b.s;
};

// The candidates for first limits: the segment of pathLength frames of every start of the
// stretches, costed by the path costs. A phase walks them in the definition's order, and
// passes over those that no longer lie in the stretches, which only shrink: so they are made
// once per length, and ranked in runs of the best as the walk reaches them (a phase picks a
// few, and most of a long recording's are never walked). false when asked to stop.
bool rankCandidates(spotSearch& x, int L) {
    x.pathLength = L;
    if (!pathCosts(x, L)) return false;
    int n = 0;
    for (int r = 0; r < x.nstretches; ++r)
        for (int s = x.m.stretches[r].first; s + L - 1 <= x.m.stretches[r].last; ++s)
            if (x.m.pathCost[s] < FEATDIST_MAX_G)
                x.m.candidates[n++] = {x.m.pathCost[s] / (static_cast<double>(x.p) + L), s, s + L - 1};
    x.ncandidates = n;
    x.firstCandidate = 0;
    x.rankedTo = 0;
    return true;
}

// Ranks the next run of candidates, the best of those not yet ranked, after the ranked ones;
// first forgets those not yet ranked that overlap a match taken, which they do for good (on a
// short recording, most of them after a few phases).
void rankMore(spotSearch& x) {
    segment* from = x.m.candidates + x.rankedTo;
    segment* all = std::remove_if(from, x.m.candidates + x.ncandidates,
                                  [&x](const segment& g) { return takenIn(x, g.s, g.e); });
    x.ncandidates = static_cast<int>(all - x.m.candidates);
    if (from == all) return;
    segment* to = from + std::min<ptrdiff_t>(all - from, std::max(64, x.ncandidates / 32));
    std::nth_element(from, to - 1, all, ranksBefore);
    std::sort(from, to, ranksBefore);
    x.rankedTo = static_cast<int>(to - x.m.candidates);
}

// A phase's first limit, and the matches still to come that it bounds.
struct firstBound {
    double lambda;  // the limit
    int matches;    // the matches still to come that it bounds, 1 to k
};

// A first limit for the phase under way, for k matches still to come, the last one taken
// before them with a D of last (-infinity before any). The ranked candidates that lie in the
// stretches (made again at the longest length a stretch holds once none holds theirs) are
// picked in order, apart from each other as separatedBound picks them, and filled as far as
// the candidate; the bound of separatedBound on their segments bounds as many matches still
// to come as it takes picks, out->matches of them, at most k.
// How many: a limit that bounds more matches lies higher, and the work of a phase grows
// steeply with its limit, while each phase costs passes over the stretches. So a phase bounds
// one match, the next, where no match is taken yet or the picks lie far above the last (as in
// a short recording, whose few picks apart are poor segments); and as many as there are picks
// within a sixth of the last (as in a long one, which holds the word many times over). But one,
// from one pick, where the stretches hold fewer than twice k segments apart: the matches to
// come then lie side by side, a bound on several from segments apart stays far above them
// through the phase, and the bound on one falls with the first free segment as each fill finds
// it (the best candidate's fill is enough to start it: the others' would lower it little).
// Infinity when no segment has a cost. FEATDIST_OK, FEATDIST_NO_MEMORY or FEATDIST_STOPPED.
int firstLimit(spotSearch& x, int k, double last, firstBound* out) {
    int longest = 0;
    for (int r = 0; r < x.nstretches; ++r)
        longest = std::max(longest, x.m.stretches[r].last - x.m.stretches[r].first + 1);
    if (longest < x.pathLength && !rankCandidates(x, longest)) return FEATDIST_STOPPED;
    const int L = x.pathLength;
    const auto outside = [&x](const segment& g) { return takenIn(x, g.s, g.e); };
    // A candidate that overlaps a match taken does so for good.
    for (;; ++x.firstCandidate) {
        if (x.firstCandidate == x.rankedTo && x.rankedTo < x.ncandidates) rankMore(x);
        if (x.firstCandidate == x.ncandidates || !outside(x.m.candidates[x.firstCandidate])) break;
    }
    unsigned char* apart = x.m.apart;
    std::memset(apart, 0, static_cast<size_t>(x.n));
    const int most = last > -INFINITY && fitApart(x) >= 2LL * k ? k : 1;
    int picked = 0;
    for (int c = x.firstCandidate; c < x.ncandidates && picked < most; ++c) {
        if (c == x.rankedTo) {
            rankMore(x);
            if (c == x.ncandidates) break;
        }
        const segment& g = x.m.candidates[c];
        if (anyOf(apart, g.s, g.e) || outside(g)) continue;
        markApart(x, g);
        x.m.picks[picked++] = g;
    }
    int near = 0;
    for (int c = 0; c < picked; ++c) {
        // The segment picked, and the shorter ones of its start: enough for a bound.
        const int s = x.m.picks[c].s, columns = std::min(L, columnsOf(x, s, stretchOf(x, s).last));
        if (needsFill(x, s, columns, INFINITY))
            if (const int status = fillStart(x, s, columns, INFINITY); status != FEATDIST_OK) return status;
        near += x.m.bestOfStart[s] <= last * (7.0 / 6.0);
    }
    out->matches = std::max(near, 1);
    out->lambda = picked == 0 ? INFINITY : separatedBound(x, out->matches, INFINITY);
    return FEATDIST_OK;
}

// The matches with values: the phases above.
int withValues(spotSearch& x, int k, double* limit) {
    // Without k, the limit is the search's own throughout, and most fills hold a segment within
    // it: the bounds of blocks then cost more than the cells they leave out.
    if (const int status = prepare(x, x.way.boundBlocks && k > 0); status != FEATDIST_OK) return status;
    stage(x, 0.0, 0.1);
    if (x.m.distances != nullptr && !computeDistances(x)) return FEATDIST_STOPPED;
    setStretches(x);
    if (x.way.exhaustive || (k == 0 && x.maxD == INFINITY)) {
        stage(x, 0.1, 0.9);
        *limit = x.maxD;
        return fillEveryStart(x);
    }
    if (k == 0) {
        stage(x, 0.1, 0.3);
        if (!backwardPass(x, x.maxD)) return FEATDIST_STOPPED;
        stage(x, 0.4, 0.6);
        *limit = x.maxD;
        bool again = false;
        return fillMarked(x, 0, true, limit, -INFINITY, &again);
    }
    stage(x, 0.1, 0.05);
    if (!rankCandidates(x, std::clamp(x.p, x.lmin, x.lmax))) return FEATDIST_STOPPED;
    int certain = 0;
    double last = -INFINITY;   // the D of the last match taken
    bool stuck = false;
    double from = 0.15;
    for (;;) {
        const double span = (1.0 - from) * 0.75;
        int bounded = k - certain;  // the matches still to come that the phase's limit bounds
        stage(x, from, span * 0.1);
        double lambda = INFINITY;
        if (!stuck) {
            firstBound first{};
            if (const int status = firstLimit(x, k - certain, last, &first); status != FEATDIST_OK) return status;
            lambda = first.lambda;
            bounded = first.matches;
        }
        const bool every = bounded == k - certain;
        lambda = std::min(lambda, x.maxD);
        if (lambda == INFINITY) {
            stage(x, from + span * 0.1, span * 0.9);
            if (const int status = fillEveryStart(x); status != FEATDIST_OK) return status;
        } else {
            // A pass serves every later phase whose limit lies within its own, and one whose
            // limit lies above it with an allowance for each column a segment may still take
            // (see allowance), which marks more starts and gives their fills up later. It is
            // made at this phase's limit, where the last lies below it and was not served
            // within a half above by fills of less than a quarter of a pass's cost (so that
            // even twice those fills cost less than a pass: as on a long recording, whose
            // fills are few beside its passes); and where this phase bounds the rest, again
            // below once the limit falls by a tenth, unless the fills since the pass were
            // that cheap. (A pass made higher than the limit, for
            // the phases to come, gives every fill up later: where the segments' D lie close
            // together, as in noise, that costs more than the passes it saves.)
            const bool reuse = lambda <= 1.5 * x.passAt && fillsCheap(x);
            for (bool again = lambda > x.passAt && !reuse; ; again = true) {
                if (again) {
                    stage(x, from + span * 0.1, span * 0.2);
                    if (!backwardPass(x, lambda)) return FEATDIST_STOPPED;
                }
                stage(x, from + span * 0.3, span * 0.7);
                const int status = fillMarked(x, bounded, every, &lambda,
                                              every ? 0.9 * x.passAt : -INFINITY, &again);
                if (status != FEATDIST_OK) return status;
                if (!again) break;
            }
        }
        *limit = lambda;
        // Every segment within the limit is found: the matches within it are certain.
        const segment* taken = nullptr;
        size_t n = 0;
        if (!settle(x, lambda, k, &taken, &n)) return FEATDIST_NO_MEMORY;
        // A phase that took nothing new (its guess lay below every segment it could find, as
        // when their fills stop at the bound) is followed by one without a limit.
        stuck = static_cast<int>(n) == certain;
        certain = static_cast<int>(n);
        if (n > 0) last = taken[n - 1].D;
        if (certain >= k || lambda >= x.maxD || !setStretches(x)) return FEATDIST_OK;
        if (!forgetTaken(x, taken, n)) return FEATDIST_NO_MEMORY;
        from += span;
    }
}

// The matches without values, where every frame distance is -1.0 and D = -(2 L + p - 1) /
// (p + L) follows from the length L alone, falling as L grows. So the definition takes the
// longest segments first, from the left; between lengths whose D round to one double, the
// shortest first, start by start. Taken from the left, the frames taken are always a prefix,
// and the next segment starts where it ends.
int withoutValues(spotSearch& x, int k, segment* out, size_t* nout) {
    int pos = 0;
    size_t kept = 0;
    for (int L = x.lmax; L >= x.lmin && (k == 0 || kept < static_cast<size_t>(k));) {
        if (stopRequested(x.ws)) return FEATDIST_STOPPED;
        if (pos + L > x.n) {
            L = x.n - pos;
            continue;
        }
        const double D = distanceWithoutValues(x.p, L);
        if (D > x.maxD) break;
        int shortest = L;
        while (shortest > x.lmin && distanceWithoutValues(x.p, shortest - 1) == D) --shortest;
        for (; pos + shortest <= x.n && (k == 0 || kept < static_cast<size_t>(k)); pos += shortest) {
            if (out != nullptr) out[kept] = {D, pos, pos + shortest - 1};
            ++kept;
        }
        L = shortest - 1;
        progressed(x, static_cast<double>(pos) / x.n);
    }
    *nout = kept;
    return FEATDIST_OK;
}

// Appends matches[0..n) of template refIndex to the workspace's matches.
int handOver(featdist_workspace* ws, int refIndex, const segment* matches, size_t n) {
    foundMatches& found = ws->spot.matches;
    auto* out = static_cast<featdist_match*>(growScratch(
        found.store, (found.n + n) * sizeof(featdist_match), found.n * sizeof(featdist_match)));
    if (out == nullptr) return FEATDIST_NO_MEMORY;
    for (size_t m = 0; m < n; ++m) out[found.n + m] = {refIndex, matches[m].s, matches[m].e, matches[m].D};
    found.n += n;
    return FEATDIST_OK;
}

}  // namespace

int spotOne(featdist_workspace* ws, const featdist_view& ref, int refIndex,
            const featdist_view& recording, spotLengths lengths, int k, double maxD,
            const spotWay& way, featdist_spot_result* result) {
    if (stopRequested(ws)) return FEATDIST_STOPPED;
    spotSearch x{};
    x.ws = ws;
    x.ref = ref;
    x.rec = recording;
    x.p = ref.nframe;
    x.n = recording.nframe;
    x.lmin = lengths.lmin;
    x.lmax = std::min(lengths.lmax, recording.nframe);
    x.nstarts = std::max(0, recording.nframe - lengths.lmin + 1);
    x.maxD = maxD;
    x.passAt = -INFINITY;
    x.found = {&ws->spot.segments, 0};
    x.result = result;
    x.way = way;
    x.way.wavefront = way.wavefront && wavefrontAvailable();
    x.localBand = widestLocalBand();
    int status = FEATDIST_OK;
    if (x.lmin <= x.lmax) {
        if (ref.dim <= 0) {
            // As many matches as the recording holds segments, at most.
            const size_t most = static_cast<size_t>(x.n / x.lmin);
            const size_t room = k > 0 ? std::min(most, static_cast<size_t>(k)) : most;
            auto* matches = static_cast<segment*>(reserveScratch(ws->spot.closedForm, (room + 1) * sizeof(segment)));
            size_t n = 0;
            status = matches == nullptr ? FEATDIST_NO_MEMORY : withoutValues(x, k, matches, &n);
            if (status == FEATDIST_OK) status = handOver(ws, refIndex, matches, n);
        } else {
            double limit = INFINITY;
            status = withValues(x, k, &limit);
            const segment* matches = nullptr;
            size_t n = 0;
            if (status == FEATDIST_OK && !settle(x, limit, k, &matches, &n)) status = FEATDIST_NO_MEMORY;
            if (status == FEATDIST_OK) status = handOver(ws, refIndex, matches, n);
        }
    }
    if (status == FEATDIST_OK) advanceProgress(ws, way.share.first + way.share.count);
    return status;
}

}  // namespace featdist
