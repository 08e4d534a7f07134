// The definition of a match: which segments are taken, in which order, and the bound that the
// segments found put on the matches still to come; the transcription's merge across templates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "spotsearch.h"
#include "workspace.h"

namespace featdist {

bool comesBefore(const segment& a, const segment& b) {
    const bool an = a.D != a.D, bn = b.D != b.D;
    if (an != bn) return bn;
    if (!an && a.D != b.D) return a.D < b.D;
    if (a.s != b.s) return a.s < b.s;
    return a.e < b.e;
}

// A segment no better than a shorter one of its start (found before it, since a start's ends
// come in order) can never be a match: that one comes first in the definition's order and lies
// within it, so taken or passed over for a match that overlaps it, it keeps this one out.
bool addSegment(spotSearch& x, const segment& g) {
    const double best = x.m.bestOfStart[g.s];
    if (g.D > x.maxD || (best == best && !(g.D < best))) return true;
    x.m.bestOfStart[g.s] = g.D;
    foundSegments& f = x.found;
    if (growScratch(*f.store, (f.size + 1) * sizeof(segment), f.size * sizeof(segment)) == nullptr)
        return false;
    f.data()[f.size++] = g;
    return true;
}

namespace {

// The segments found that pass, copied into the buffer of those a ranking takes, in the order
// found. Returns them, their number into *count; nullptr without memory.
template <class Passes>
segment* copyOf(spotSearch& x, Passes passes, size_t* count) {
    const segment* all = x.found.data();
    auto* out = static_cast<segment*>(reserveScratch(x.ws->spot.ranked, (x.found.size + 1) * sizeof(segment)));
    if (out == nullptr) return nullptr;
    size_t n = 0;
    for (size_t m = 0; m < x.found.size; ++m)
        if (passes(all[m])) out[n++] = all[m];
    *count = n;
    return out;
}

// A walk over segments in the definition's order that ranks them only as far as it goes:
// segments[0..ranked) are in order, and none after them comes before them. A run ranked is
// as long as all the walk has ranked before it, at least first, so that a walk that takes
// a few orders little more than those, and one that takes them all costs a sort.
struct walkInOrder {
    segment* segments;
    size_t n;
    size_t first;   // the first run
    size_t ranked = 0;

    const segment& operator[](size_t m) {
        if (m == ranked) {
            const size_t to = std::min(n, ranked + std::max(first, ranked));
            if (to < n) std::nth_element(segments + ranked, segments + to - 1, segments + n, comesBefore);
            std::sort(segments + ranked, segments + to, comesBefore);
            ranked = to;
        }
        return segments[m];
    }
};

// Takes, of segments[0..n) in the definition's order, each that overlaps none taken before
// into flags, at most most of them, moving each one taken down to the slot after the last
// taken: segments[0..count) are then those taken, in that order. Returns how many it took.
size_t takeInOrder(unsigned char* flags, segment* segments, size_t n, size_t most) {
    walkInOrder walk{segments, n, std::max<size_t>(64, 4 * std::min(most, n))};
    size_t kept = 0;
    for (size_t m = 0; m < n && kept < most; ++m) {
        const segment g = walk[m];
        if (anyOf(flags, g.s, g.e)) continue;
        mark(flags, g.s, g.e);
        segments[kept++] = g;
    }
    return kept;
}

}  // namespace

void firstFree(const spotSearch& x, size_t from, segment* first) {
    const segment* all = x.found.data();
    for (size_t m = from; m < x.found.size; ++m)
        if ((first->s < 0 || comesBefore(all[m], *first)) && !takenIn(x, all[m].s, all[m].e)) *first = all[m];
}

void markApart(spotSearch& x, const segment& g) {
    const int leftmost = std::max(0, g.s - (x.lmax - 1)), rightmost = std::min(x.n - 1, g.e + (x.lmax - 1));
    int from = g.s, to = g.e;
    while (from > leftmost && !x.m.taken[from - 1]) --from;
    while (to < rightmost && !x.m.taken[to + 1]) ++to;
    mark(x.m.apart, from, to);
}

bool settle(spotSearch& x, double lambda, int k, const segment** matches, size_t* count) {
    size_t n = 0;
    segment* within = copyOf(x, [lambda](const segment& g) { return lambda == INFINITY || g.D <= lambda; }, &n);
    std::memset(x.m.taken, 0, static_cast<size_t>(x.n));
    *count = 0;
    if (within == nullptr) return false;
    *matches = within;
    *count = takeInOrder(x.m.taken, within, n, k > 0 ? static_cast<size_t>(k) : n);
    for (int f = 0; f < x.n; ++f) x.m.takenBefore[f + 1] = x.m.takenBefore[f] + x.m.taken[f];
    return true;
}

bool takeCertain(spotSearch& x, double from, double below, int most, size_t* passed, int* count,
                 double* lastD) {
    // The segments found from *passed on, those below below first: they are passed after this.
    segment* all = x.found.data();
    segment* end = std::partition(all + *passed, all + x.found.size, [below](const segment& g) { return g.D < below; });
    const size_t n = static_cast<size_t>(end - (all + *passed));
    auto* band = static_cast<segment*>(reserveScratch(x.ws->spot.certain, (n + 1) * sizeof(segment)));
    if (band == nullptr) return false;
    const segment* to = std::copy_if(all + *passed, end, band, [from](const segment& g) { return g.D >= from; });
    *passed += n;
    const size_t taken = takeInOrder(x.m.held, band, static_cast<size_t>(to - band), static_cast<size_t>(most - *count));
    *count += static_cast<int>(taken);
    if (taken > 0) *lastD = band[taken - 1].D;
    return true;
}

// A segment that overlaps a match was passed over for it or for one before it: the greedy takes
// the same matches without it.
bool forgetTaken(spotSearch& x, const segment* matches, size_t n) {
    segment* all = x.found.data();
    size_t kept = 0;
    for (size_t m = 0; m < x.found.size; ++m)
        if (!takenIn(x, all[m].s, all[m].e)) all[kept++] = all[m];
    x.found.size = kept;
    foundSegments& f = x.found;
    if (growScratch(*f.store, (kept + n) * sizeof(segment), kept * sizeof(segment)) == nullptr) return false;
    std::copy(matches, matches + n, f.data() + kept);
    f.size = kept + n;
    return true;
}

void dropAbove(spotSearch& x, double lambda) {
    segment* all = x.found.data();
    size_t kept = 0;
    for (size_t m = 0; m < x.found.size; ++m)
        if (all[m].D <= lambda) all[kept++] = all[m];
    x.found.size = kept;
}

long long fitApart(const spotSearch& x) {
    // Each takes at least lmin frames, and lmax - 1 lie between two in a stretch.
    long long fit = 0;
    for (int r = 0; r < x.nstretches; ++r)
        fit += (x.m.stretches[r].last - x.m.stretches[r].first + x.lmax) / (x.lmin + x.lmax - 1);
    return fit;
}

// Up to how many picks separatedBound looks them up one by one.
constexpr int FEW_PICKS = 4;

// Why the bound holds. Take segments found g_1, g_2, ... in the order of the definition, each
// lying in the frames that no match taken so far holds, and each picked only where no segment
// of the allowed lengths that lies in those free frames could overlap it and a segment picked
// before it: that is, at least lmax frames from the last frame of one to the first of the
// other, or a frame held by a match taken between them (markApart). In the definition's greedy
// over every segment, each picked g_i is either taken itself or passed over for a segment
// taken before it, which overlaps it and so comes no later in the order; that segment lies in
// the same free frames (it overlaps g_i, and no match taken so far), so it is none of the
// matches taken so far; and lying there, it overlaps no other pick, so each pick accounts for
// a match of its own. So the matches still to come hold at least k matches no later in the order than the
// k-th pick, and the k-th of them has a D of at most the k-th pick's.
double separatedBound(spotSearch& x, int k, double below) {
    // Where the stretches cannot hold k picks apart, there is no bound.
    if (fitApart(x) < k) return INFINITY;
    unsigned char* apart = x.m.apart;
    std::memset(apart, 0, static_cast<size_t>(x.n));
    if (k <= FEW_PICKS) {
        // A few picks: each the first of the free segments clear of the picks so far, found
        // by a look over them all rather than by ranking them. A pick's zone holds the pick
        // and every segment passed over before it for good, as the walk below passes them.
        const segment* all = x.found.data();
        for (int picked = 0;;) {
            const segment* best = nullptr;
            for (size_t m = 0; m < x.found.size; ++m) {
                const segment& g = all[m];
                if (!(g.D < below) || (best != nullptr && !comesBefore(g, *best)) ||
                    takenIn(x, g.s, g.e) || anyOf(apart, g.s, g.e))
                    continue;
                best = &g;
            }
            if (best == nullptr) return INFINITY;
            if (++picked == k) return best->D;
            markApart(x, *best);
        }
    }
    size_t n = 0;
    segment* free = copyOf(x, [below, &x](const segment& g) { return g.D < below && !takenIn(x, g.s, g.e); }, &n);
    if (free == nullptr || n < static_cast<size_t>(k)) return INFINITY;
    walkInOrder walk{free, n, std::max<size_t>(64, 4 * static_cast<size_t>(k))};
    int picked = 0;
    for (size_t m = 0; m < n; ++m) {
        const segment g = walk[m];
        if (anyOf(apart, g.s, g.e)) continue;
        if (++picked == k) return g.D;
        markApart(x, g);
    }
    return INFINITY;
}

}  // namespace featdist
