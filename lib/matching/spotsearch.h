// What the files of the spotting search share: the record of one template's search, the
// buffers it works in, and the jobs each file does for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "localband.h"
#include "spot.h"

namespace featdist {

// Whether any of flags[s..e] is set.
inline bool anyOf(const unsigned char* flags, int s, int e) {
    return std::memchr(flags + s, 1, static_cast<size_t>(e - s + 1)) != nullptr;
}

// Sets flags[s..e].
inline void mark(unsigned char* flags, int s, int e) {
    std::memset(flags + s, 1, static_cast<size_t>(e - s + 1));
}

// A segment of the recording, frames s..e, and its D.
struct segment {
    double D;
    int s;  // first frame
    int e;  // last frame
};

// The order of the definition: ascending D with NaN last, then the smaller s, then e.
bool comesBefore(const segment& a, const segment& b);

// A stretch of the recording that a phase of the search covers, frames first..last: the
// frames that no match taken so far holds. A segment of the phase lies in one stretch.
struct stretch {
    int first;
    int last;
};

// The starts of a block, whose fills share one bound of the ways on from their first columns
// (see blockOnward), and the blocks whose bounds are held at once.
constexpr int START_BLOCK = 8;
constexpr int BLOCKS_HELD = 8;

// The buffers of one search, each with one role, carved from one block by layOutSpot.
struct spotMemory {
    // Per start s.
    double* pathCost;      // the cost of one path of its segment of pathLength frames, an
                           // upper bound of that segment's cost: a first limit
    segment* candidates;   // those segments, ranked for a first limit
    segment* picks;        // the candidates filled for it
    double* reach;         // from the last backward pass: the least cost of any way on from
                           // (0, s), less the charge of its columns after s
    int* order;            // the starts to fill, the most promising first
    int* searchedTo;       // the first column of s not yet searched; -1: never filled
    double* givenUpAt;     // the limit at which the fill of s was last given up
    double* bestOfStart;   // the least D of the segments of s found; NaN: none yet
    // Per recording frame.
    unsigned char* taken;  // part of a match taken
    int* takenBefore;      // and one past the last: how many frames before it are taken
    unsigned char* held;   // part of a match taken, or certain in the phase under way
    unsigned char* apart;  // too near a segment picked for a bound (see separatedBound)
    stretch* stretches;    // the stretches of the phase under way
    // Per template frame: what the backward pass carries from column to column.
    double* onwardRing;    // the backward pass's V, LOCAL_BAND + 1 columns of p, where V is
                           // not kept
    double* onwardNext;    // the column after a band: what its frames charge the band, p of
                           // them, with 8 infinities on either side
    double* passBand;      // the local distances of a band, where they are not kept
    // Kept where they fit (holdsDistances), else null.
    double* distances;     // every frame's local distances: frame e's at distances + e * stride,
                           // and LOCAL_BAND rows of zeros beyond the last
    double* onward;        // V of the last backward pass: frame j's column at onward + j * p
    double* columnSum;     // per frame: the sum of its local distances to template frames
                           // 1 .. p - 1, which bounds what the cells a fill leaves out can
                           // reach (see fillStart)
    // Kept where they fit beside those, else null.
    double* columnZero;    // per frame: column 0 of the table of the start there, p of them,
                           // once a fill has made it; row 0 NaN where it reaches the bound
    unsigned char* zeroMade;  // per frame: whether columnZero holds its column
    // Kept where they fit beside those, else null: per block held, what blockOnward gives.
    double* blockOnward;   // lmin - 1 columns of p
    int* blockFirst;       // the first start of the block held; -1: none
    long long* blockUsed;  // when it was last asked for
};

// The sizes a search's buffers take.
struct spotShape {
    size_t n;       // recording frames
    size_t p;       // template frames
    size_t stride;  // of a row of local distances
    bool held;      // distances and V held
    bool zeroHeld;  // and column 0 of every start beside them
    size_t blockColumns;  // the columns of a block's bound where they are held, else 0
};

// Carves the buffers of a search of shape from base into *m, each on a cache line of its own,
// and returns the bytes they take; with base null, only counts them (m untouched).
size_t layOutSpot(spotMemory* m, char* base, const spotShape& shape);

// The matches taken so far, and the segments they are taken from.
struct foundSegments {
    scratch* store;  // the segments, in the order found
    size_t size;
    segment* data() const { return static_cast<segment*>(store->data); }
};

// Everything one template's search works with.
struct spotSearch {
    featdist_workspace* ws;
    featdist_view ref, rec;
    int p, n, lmin, lmax;   // lmax no longer than the recording
    int nstarts;            // starts that a segment fits after: 0 .. n - lmin
    int stride;             // of a row of local distances
    double maxD;            // no segment above it is ever a match: none is kept
    double passAt;          // the limit of the last backward pass; -infinity before one
    long long cellsAtPass;  // the cells filled before it
    spotMemory m;
    foundSegments found;
    featdist_spot_result* result;
    spotWay way;
    localBandFunction localBand;
    int pathLength;         // the segment length of m.pathCost
    int ncandidates;        // in m.candidates
    int firstCandidate;     // those before it overlap a match taken
    int rankedTo;           // those before it are in order, none after them comes before them
    int nstretches;         // stretches of the phase under way, in m.stretches
    int stretchFrames;      // the frames they hold
    long long blockAsks;    // the bounds of blocks asked for so far
    double stageFrom;       // the share of the search's progress before the stage under way
    double stageSpan;       // and the stage's own
};

// ==== spotpasses.cpp: the two passes over the recording ====

// The local distances of frames e0..e0 + nt - 1 (nt at most LOCAL_BAND): where they are kept,
// else computed into into (a band's room). Frame e0 + b's distance to template frame i at the
// result + b * stride + i.
const double* distancesOf(spotSearch& x, int e0, int nt, double* into);

// Computes the local distances of every frame into the room that holds them. false when asked
// to stop.
bool computeDistances(spotSearch& x);

// For every start s of the stretches whose segment of L frames fits its stretch, the cost of
// one path of that segment into m.pathCost[s]: along the diagonal as far as the template and
// the segment both go, then on along the longer. false when asked to stop.
bool pathCosts(spotSearch& x, int L);

// The backward pass at the limit lambda over every stretch: the reach of every start, and V
// kept where there is room. false when asked to stop.
bool backwardPass(spotSearch& x, double lambda);

// Columns first .. until - 1 of a bound like V, at column f at w + (f - first) * p; none where
// until is 0.
struct blockBound {
    const double* w;
    int first;
    int until;
};

// For the fill of start s, a bound of the ways on from its columns before the last of its
// shortest segment that lies at least as close as V: the segments of s end at s + lmin - 1 or
// later, so those of every start of its block (START_BLOCK of them, from a multiple of it) end
// at until, the last frame of the shortest segment of the block's first start, or later; the
// least over the ways on that end no sooner, less the charge of the pass for each column, made
// as the pass makes V from V of column until, bounds their cost as V does. None where the
// blocks are not held or until is not after s. The BLOCKS_HELD blocks asked for last are held
// until the next pass. false when asked to stop.
bool blockOnward(spotSearch& x, int s, blockBound* out);

// What the backward pass charges for each column at the limit lambda: a little more than
// lambda, by more than every rounding of a sum along a path of at most p + n cells.
inline double chargeOf(const spotSearch& x, double lambda) {
    return lambda * (1.0 + 16.0 * (static_cast<double>(x.p) + x.n) * 0x1p-53);
}

// What g + V of the last backward pass may come to at a cell of column j of a start on the
// best path of a segment with D at most lambda. That path costs at most c (p + L) in all, c the
// charge at lambda, and V at the cell is at most what its m columns after j cost less the
// pass's charge c' for each: so g + V <= c (p + j + 1) + (c - c') m, where the segment's length
// holds m within lmin - 1 - j .. lmax - 1 - j. Above the pass's limit that is largest at the
// longest m; below it, at the shortest, with c' - c taken as c at the most: V charged at c' may
// be off by rounding in proportion to c', which chargeOf's margin at c covers up to c' = 2 c,
// and the difference left, (c' - 2 c) m with m >= 1, beyond.
// The charges it takes, worked out once for a loop over columns: c at lambda, c' of the pass.
struct charges {
    double c;
    double atPass;
};
inline charges chargesAt(const spotSearch& x, double lambda) {
    return {chargeOf(x, lambda), chargeOf(x, x.passAt)};
}
inline double allowance(const spotSearch& x, charges ch, int j) {
    const double c = ch.c, atPass = ch.atPass;
    const double columns = c * (static_cast<double>(x.p) + j + 1);
    if (c > atPass) return columns + (c - atPass) * (x.lmax - 1 - j);
    const int must = x.lmin - 1 - j;
    return must > 0 && c > 0.0 ? columns - (std::min(atPass, 2 * c) - c) * must : columns;
}
inline double allowance(const spotSearch& x, double lambda, int j) {
    return allowance(x, chargesAt(x, lambda), j);
}

// Whether start s may hold a segment with D at most lambda, by the reach of the last backward
// pass, given allowance(x, lambda, 0) (which a loop over starts works out once).
inline bool reachAllows(const spotSearch& x, int s, double allowed) { return x.m.reach[s] - allowed <= 0.0; }
inline bool withinReach(const spotSearch& x, int s, double lambda) {
    return reachAllows(x, s, allowance(x, lambda, 0));
}

// A lower bound of the D of every segment of start s with D at most lambda, from the reach of
// the last backward pass.
double lowestD(const spotSearch& x, int s, double lambda);

// Whether a match taken holds any of frames s..e.
inline bool takenIn(const spotSearch& x, int s, int e) { return x.m.takenBefore[e + 1] != x.m.takenBefore[s]; }

// ==== spotstarts.cpp: filling the tables of starts ====

// The columns of start s in the stretch that holds it, frames s..last: its longest segment.
int columnsOf(const spotSearch& x, int s, int last);

// Fills the table of start s up to column columns - 1 and adds its segments from column
// searchedTo[s] on to the segments found, until the bound stops the fill, or, with lambda
// finite and V kept, until no segment still to come can have a D of lambda or less: the fill
// is then given up at lambda. FEATDIST_OK, FEATDIST_NO_MEMORY or FEATDIST_STOPPED.
int fillStart(spotSearch& x, int s, int columns, double lambda);

// Whether start s, whose segments end at most columns - 1 columns on, must be filled at
// the limit lambda: never filled, or searched short of columns and given up below lambda.
bool needsFill(const spotSearch& x, int s, int columns, double lambda);

// ==== spotmatches.cpp: the definition of a match ====

// Adds segment g to those found unless it can never be a match. false without memory.
bool addSegment(spotSearch& x, const segment& g);

// Takes the matches among the segments found with D at most lambda (all of them for
// infinity) in the order of the definition, at most k (0: no limit), marking their frames in
// m.taken and counting them in m.takenBefore: *matches points at them, in that order, *count
// says how many, until the search next orders segments. false without memory.
bool settle(spotSearch& x, double lambda, int k, const segment** matches, size_t* count);

// Takes the segments found with from <= D < below in the order of the definition, each that
// overlaps none held before into m.held, until *count, which counts them, reaches most; the D
// of the last into *lastD. Where m.held held the matches taken before the phase and every
// segment below from has gone through this, and every segment below below is found or
// overlaps those matches, they are the matches that come next. Only the segments found from
// *passed on are looked at (those before lie below from): the ones below below are moved
// before the rest, and *passed after them. false without memory.
bool takeCertain(spotSearch& x, double from, double below, int most, size_t* passed, int* count,
                 double* lastD);

// Forgets the segments found that overlap the matches taken, matches[0..n) (in m.taken),
// but for those matches: settle takes the same. false without memory.
bool forgetTaken(spotSearch& x, const segment* matches, size_t n);

// Forgets the segments found above lambda, a limit that no match can lie above, keeping the
// order of the rest.
void dropAbove(spotSearch& x, double lambda);

// Makes *first (none where its s is -1) the first in the definition's order of itself and the
// segments found from from on that lie in the frames no match taken holds: separatedBound for
// one match is its D, where that lies below the limit.
void firstFree(const spotSearch& x, size_t from, segment* first);

// Marks in m.apart the frames that a segment overlapping g may hold, a match still to come
// (see separatedBound): those within lmax - 1 of it, as far as no match taken holds one.
void markApart(spotSearch& x, const segment& g);

// How many segments apart, as separatedBound picks them, the stretches hold at the most.
long long fitApart(const spotSearch& x);

// An upper bound of the D of the k-th match still to be taken in the stretches, from the
// segments found that lie in them: infinity when they cannot show one. See spotmatches.cpp.
double separatedBound(spotSearch& x, int k, double below);

// ==== spot.cpp ====

// Moves the search's progress to the share done (0 to 1) of the stage under way.
void progressed(spotSearch& x, double done);

}  // namespace featdist
