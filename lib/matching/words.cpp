// Connected words in one pass. The best cover of frames 0..e that ends with template w on
// frames s..e costs B(s - 1) + g_w(s, e) (+ the word cost), B being the best cover's cost. So
// the pass keeps, per template, one column of cells G(i, j) = the least of B(s - 1) + g_s(i, j)
// over every start s: the fill's recurrence, with the cell (0, j) free to begin anew at
// B(j - 1) + 2 d(0, j). Every start's table shares its steps and weights, so the least over
// starts follows the same recurrence, and G(p - 1, j) is the best cover that ends with that
// template at j. Each cell carries the start of its best path; between equal values, the later
// start. B(j) is then the least of a pause frame after B(j - 1) and of every template's last
// cell, and its last item is kept per frame: the back-pointers of the whole transcription.
//
// A column that holds a local distance that is not finite (a NaN or infinite value, or a sum
// of squares beyond a double's range) stops every fill that meets it: no word of that template
// spans the frame, and the pass holds no path through it.
//
// Nothing bounds how long the hypotheses may disagree: a template frame that lies within half
// the pause cost of silence keeps a word open over all of it. So where the frames left
// undecided reach the longest wait, the best cover so far is taken as decided and every
// hypothesis that does not extend it is dropped. A whole recording looks for agreement only
// there, a stream at every frame; either way the pass drops the same hypotheses at the same
// frame, since what every hypothesis agrees on only grows with the frames.
#include "words.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "localband.h"
#include "simd.h"
#include "tablemem.h"
#include "workspace.h"

namespace featdist {

namespace {

// The order of a pause frame, a pause template and a word between covers of equal cost that
// end with items of one start.
int rankOf(const passTemplate* t) { return t == nullptr ? 0 : t->pause ? 1 : 2; }

// A template's local distances, where frames without values (dimension 0) are told apart from
// the others: every frame distance is then -1.0, and the reference needs no transpose.
int bandStride(int p, int dim) { return dim > 0 ? localStride(p) : p; }

int prepareReference(const featdist_view& ref, int dim, double* refT) {
    return dim > 0 ? transposeReference(ref, dim, refT) : ref.nframe;
}

void fillBand(localBandFunction localBand, passTemplate& t, int dim, const double* first,
              ptrdiff_t frameStride, int nt) {
    if (dim > 0)
        localBand(t.refT, t.stride, dim, first, frameStride, nt, t.band);
    else
        std::fill(t.band, t.band + static_cast<ptrdiff_t>(nt) * t.stride, -1.0);
}

// Lays out the pass's per-template buffers from base into pass (or with base null, only counts
// them): the records, where each template of the set has its record, and each template's
// reference component-major, its band of local distances and its two columns of values and of
// starts. Returns the bytes.
size_t layOutWords(wordsPass* pass, char* base, const featdist_refset& set, const int* used,
                   int nused, int dim) {
    carver carve{base};
    passTemplate* all = nullptr;
    int* slotOf = nullptr;
    double* acrossValues[2] = {nullptr, nullptr};
    int* acrossStarts[2] = {nullptr, nullptr};
    size_t longest = 1;
    for (int k = 0; k < nused; ++k) longest = std::max(longest, static_cast<size_t>(set.refs[used[k]].nframe));
    carve(all, static_cast<size_t>(nused));
    carve(slotOf, static_cast<size_t>(set.nref) + 1);
    for (int m = 0; m < 2; ++m) {
        carve(acrossValues[m], longest);
        carve(acrossStarts[m], longest);
    }
    if (base != nullptr) {
        pass->templates = all;
        pass->slotOf = slotOf;
        for (int m = 0; m < 2; ++m) {
            pass->acrossValues[m] = acrossValues[m];
            pass->acrossStarts[m] = acrossStarts[m];
        }
    }
    for (int k = 0; k < nused; ++k) {
        const int p = set.refs[used[k]].nframe;
        const auto stride = static_cast<size_t>(bandStride(p, dim));
        passTemplate scratchRecord{};
        passTemplate& t = base != nullptr ? all[k] : scratchRecord;
        carve(t.refT, static_cast<size_t>(dim) * stride);
        carve(t.band, LOCAL_BAND * stride + BAND_MARGIN);
        for (int c = 0; c < 2; ++c) {
            carve(t.values[c], static_cast<size_t>(p));
            carve(t.starts[c], static_cast<size_t>(p));
        }
    }
    return carve.at;
}

// The cell (v, s) takes the candidate (cv, cs) where it comes first: a smaller value, or an
// equal one with a later start.
inline void takeBetter(double& v, int& s, double cv, int cs) {
    const bool better = cv < v || (cv == v && cs > s);
    v = better ? cv : v;
    s = better ? cs : s;
}

bool allFinite(const double* d, int p) {
    bool finite = true;
    for (int i = 0; i < p; ++i) finite &= std::isfinite(d[i]);
    return finite;
}

coverItem& nodeAt(wordsPass& pass, long long k) { return pass.nodes[k - pass.nodesFrom]; }

// The node before the last item of node k.
long long parentOf(wordsPass& pass, long long k) { return nodeAt(pass, k).start - 1LL; }

// The better of the two steps into each row i >= 1 of a column from the column before (pv, ps):
// from (i - 1) and from (i), each adding 2 d[i]; into av[i] and as[i]. Between equal values the
// later start. The rows are independent, and go eight at a time where the processor can.
// Returns whether every d[i] of those rows is finite (x - x is 0 for a finite x alone).
bool acrossScalar(const double* pv, const int* ps, const double* d, int p, double* av, int* as) {
    bool finite = true;
    for (int i = 1; i < p; ++i) {
        const double c2 = pv[i - 1] + 2 * d[i], c3 = pv[i] + 2 * d[i];
        const bool three = c3 < c2 || (c3 == c2 && ps[i] > ps[i - 1]);
        av[i] = three ? c3 : c2;
        as[i] = three ? ps[i] : ps[i - 1];
        finite &= d[i] - d[i] == 0.0;
    }
    return finite;
}

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512vl"))) bool acrossAvx512(const double* pv, const int* ps,
                                                               const double* d, int p, double* av,
                                                               int* as) {
    const __m512d zero = _mm512_setzero_pd();
    __mmask8 finite = 0xff;
    for (int i = 1; i < p; i += 8) {
        // The last rows in a part of a vector: lanes past p are neither read nor written.
        const __mmask8 rows = p - i >= 8 ? 0xff : static_cast<__mmask8>((1u << (p - i)) - 1);
        const __m512d dd = _mm512_maskz_loadu_pd(rows, d + i), two = _mm512_add_pd(dd, dd);
        const __m512d c2 = _mm512_add_pd(_mm512_maskz_loadu_pd(rows, pv + i - 1), two);
        const __m512d c3 = _mm512_add_pd(_mm512_maskz_loadu_pd(rows, pv + i), two);
        const __m256i s2 = _mm256_maskz_loadu_epi32(rows, ps + i - 1);
        const __m256i s3 = _mm256_maskz_loadu_epi32(rows, ps + i);
        const __mmask8 less = _mm512_cmp_pd_mask(c3, c2, _CMP_LT_OQ);
        const __mmask8 same = _mm512_cmp_pd_mask(c3, c2, _CMP_EQ_OQ);
        const __mmask8 later = _mm256_cmpgt_epi32_mask(s3, s2);
        const __mmask8 three = less | (same & later);
        _mm512_mask_storeu_pd(av + i, rows, _mm512_mask_blend_pd(three, c2, c3));
        _mm256_mask_storeu_epi32(as + i, rows, _mm256_mask_blend_epi32(three, s2, s3));
        finite &= _mm512_cmp_pd_mask(_mm512_sub_pd(dd, dd), zero, _CMP_EQ_OQ);
    }
    return finite == 0xff;
}
#endif

using acrossFunction = bool (*)(const double*, const int*, const double*, int, double*, int*);

acrossFunction widestAcross() {
#if defined(__x86_64__)
    if (processorSets().avx512f && processorSets().avx512vl) return acrossAvx512;
#endif
    return acrossScalar;
}

// One template's column under way at frame j: where it reads and writes.
struct columnWork {
    passTemplate* t;
    const double* d;   // the local distances of the frame
    double* v;         // the column under way
    int* s;
    double* av;        // the better step into each row from the frame before
    int* as;
    double value;      // the chain up the column: the cell before, and its start
    int start;
};

// Starts template t's column at frame j from its local distances d: the cells of row 0, which
// begins anew after a cover costing before or goes on along the frames, and the better step
// into each row from the frame before. false where a distance of the column is not finite:
// the column is then dead.
bool startColumn(columnWork& w, passTemplate& t, const double* d, long long j, double before,
                 acrossFunction across, double* av, int* as) {
    const int p = t.p;
    const int cur = static_cast<int>(j & 1), prev = cur ^ 1;
    w = {&t, d, t.values[cur], t.starts[cur], av, as, before + 2 * d[0], static_cast<int>(j)};
    // The steps across look at every distance of the column but the first, and say whether
    // all of them are finite.
    bool finite = d[0] - d[0] == 0.0;
    if (j > 0) {
        const double* pv = t.values[prev];
        const int* ps = t.starts[prev];
        takeBetter(w.value, w.start, pv[0] + 2 * d[0], ps[0]);
        finite &= across(pv, ps, d, p, av, as);
    } else {
        // The first frame has no frame before it.
        std::fill(av + 1, av + p, INFINITY);
        std::fill(as + 1, as + p, -1);
        finite = allFinite(d, p);
    }
    if (!finite) {
        std::fill(w.v, w.v + p, INFINITY);
        std::fill(w.s, w.s + p, -1);
        return false;
    }
    w.v[0] = w.value;
    w.s[0] = w.start;
    return true;
}

// Row i of a column: the chain from the cell before, or the better step from the frame before.
inline void chainRow(columnWork& w, int i) {
    const double value = w.value + w.d[i];
    const bool step = w.av[i] < value || (w.av[i] == value && w.as[i] > w.start);
    w.value = step ? w.av[i] : value;
    w.start = step ? w.as[i] : w.start;
    w.v[i] = w.value;
    w.s[i] = w.start;
}

// Appends to heads the nodes that the live cells of a column's prefixes end at.
void headsOf(const double* v, const int* s, int p, long long*& heads) {
    int seen = -2;
    for (int i = 0; i < p; ++i)
        if (v[i] < INFINITY && s[i] != seen) {
            seen = s[i];
            *heads++ = seen - 1LL;
        }
}

// Advances the columns of the templates to frame j from the local distances of band row b, the
// best cover before j costing before; appends to heads the nodes the live cells' prefixes end
// at, where streaming. Between equal values a cell takes the later start, so the best of its
// three steps is the same in whatever order they are compared. Only the chain up each column
// waits on the cell before: the steps from the frame before come first, apart, and the chains
// of two templates go side by side.
void advanceColumns(wordsPass& pass, int b, long long j, double before, long long*& heads,
                    acrossFunction across) {
    columnWork w[2];
    for (int k = 0; k < pass.ntemplates; k += 2) {
        int live = 0;
        for (int m = 0; m < 2 && k + m < pass.ntemplates; ++m) {
            passTemplate& t = pass.templates[k + m];
            columnWork& c = w[live];
            if (startColumn(c, t, t.band + static_cast<ptrdiff_t>(b) * t.stride, j, before, across,
                            pass.acrossValues[m], pass.acrossStarts[m]))
                ++live;
            pass.cells += t.p;
        }
        if (live == 2) {
            const int both = std::min(w[0].t->p, w[1].t->p);
            int i = 1;
            for (; i < both; ++i) {
                chainRow(w[0], i);
                chainRow(w[1], i);
            }
            for (int m = 0; m < 2; ++m)
                for (int r = i; r < w[m].t->p; ++r) chainRow(w[m], r);
        } else if (live == 1) {
            for (int i = 1; i < w[0].t->p; ++i) chainRow(w[0], i);
        }
        if (pass.streaming)
            for (int m = 0; m < live; ++m) headsOf(w[m].v, w[m].s, w[m].t->p, heads);
    }
}

// The item of least cost that ends at frame j, after a cover costing before: a pause frame, or
// a template's last cell. Covers of equal cost take the later start, then a pause frame before
// a pause template before a word, then the earlier template.
void closeNode(wordsPass& pass, long long j, double before) {
    const int jj = static_cast<int>(j);
    double best = before + pass.costs.pause;
    const passTemplate* by = nullptr;
    int start = jj;
    const int cur = static_cast<int>(j & 1);
    for (int k = 0; k < pass.ntemplates; ++k) {
        const passTemplate& t = pass.templates[k];
        const double v = t.values[cur][t.p - 1] + (t.pause ? 0.0 : pass.costs.word);
        const int s = t.starts[cur][t.p - 1];
        if (!(v < INFINITY)) continue;
        const bool first = v < best || (v == best && (s > start || (s == start && rankOf(&t) < rankOf(by))));
        if (!first) continue;
        best = v;
        by = &t;
        start = s;
    }
    nodeAt(pass, j) = {by == nullptr ? -1 : by->ref, start};
    pass.lastCost = best;
}

// Appends the words of the items after node from up to node to (to >= from) to the words
// decided, in time order, each with its exact D from a fill in ws; pause templates are never
// printed.
int emitWords(wordsPass& pass, wordsBuffers& b, long long from, long long to, featdist_workspace* ws) {
    if (to <= from) return FEATDIST_OK;
    size_t words = 0;
    for (long long k = to; k > from; k = parentOf(pass, k)) {
        const int ref = nodeAt(pass, k).ref;
        words += ref >= 0 && !pass.templates[pass.slotOf[ref]].pause;
    }
    const size_t have = b.out->n;
    auto* out = static_cast<featdist_match*>(
        growScratch(b.out->store, (have + words) * sizeof(featdist_match), have * sizeof(featdist_match)));
    if (out == nullptr) return FEATDIST_NO_MEMORY;
    size_t at = have + words;
    for (long long k = to; k > from; k = parentOf(pass, k)) {
        const coverItem item = nodeAt(pass, k);
        if (item.ref >= 0 && !pass.templates[pass.slotOf[item.ref]].pause)
            out[--at] = {item.ref, item.start, static_cast<int>(k), 0.0};
    }
    for (size_t m = have; m < have + words; ++m) {
        featdist_match& w = out[m];
        const featdist_view segment{pass.frames + (w.start - pass.framesFrom) * pass.frameStride,
                                    pass.frameStride, w.end - w.start + 1, pass.dim};
        const featdist_result r = align(ws, pass.set->refs[w.ref], segment, FEATDIST_KEEP_D);
        if (r.status == FEATDIST_BOUND) {
            pass.bound = w;
            pass.boundCell = r;
            b.out->n = m;
            return FEATDIST_BOUND;
        }
        if (r.status != FEATDIST_OK) {
            b.out->n = m;
            return r.status == FEATDIST_STOPPED ? FEATDIST_STOPPED : FEATDIST_NO_MEMORY;
        }
        w.D = r.D;
        ++pass.words;
    }
    b.out->n = have + words;
    return FEATDIST_OK;
}

// The latest node that every live hypothesis's cover passes: node j (the best cover of frames
// 0..j), and the prefix of every live cell, which ends at the node before its start. In the
// tree that the back-pointers make, their deepest common ancestor. Nodes walked are stamped
// with j: a stamped node's cover is known to pass the ancestor found so far, so each node is
// walked once per frame.
long long commonNode(wordsPass& pass, long long j, const long long* heads, size_t nheads) {
    auto stamp = [&pass](long long k) -> int& { return pass.stamps[k + 1 - pass.nodesFrom]; };
    const int mark = static_cast<int>(j);
    long long acc = j;
    stamp(acc) = mark;
    const long long floor = pass.settled - 1;
    for (size_t h = 0; h < nheads && acc > floor; ++h) {
        long long x = heads[h];
        while (x > acc && stamp(x) != mark) {
            stamp(x) = mark;
            x = parentOf(pass, x);
        }
        if (x > acc) continue;
        while (x != acc) {
            if (acc > x) {
                acc = parentOf(pass, acc);
                if (acc >= 0) stamp(acc) = mark;
            } else {
                x = parentOf(pass, x);
                if (x >= 0) stamp(x) = mark;
            }
        }
    }
    return acc;
}

// Frame j, just passed, leaves the longest wait or more of frames undecided, as far as the pass
// has looked. Where no hypothesis has closed since, the best cover of frames 0..j is taken as
// decided (streaming, its words go out), and every live cell, none of which extends it, is
// dropped: each template begins anew after it.
int waitOver(wordsPass& pass, wordsBuffers& b, long long j, featdist_workspace* fills) {
    const int cur = static_cast<int>(j & 1);
    if (pass.streaming) {
        const int status = emitWords(pass, b, pass.decided - 1, j, fills);
        if (status != FEATDIST_OK) return status;
        pass.decided = j + 1;
    } else {
        long long* heads = pass.heads;
        for (int k = 0; k < pass.ntemplates; ++k) {
            const passTemplate& t = pass.templates[k];
            headsOf(t.values[cur], t.starts[cur], t.p, heads);
        }
        const long long common = commonNode(pass, j, pass.heads, static_cast<size_t>(heads - pass.heads));
        pass.settled = std::max(pass.settled, common + 1);
        if (j + 1 - pass.settled < pass.longestWait) return FEATDIST_OK;
    }
    pass.settled = j + 1;
    ++pass.waited;
    for (int k = 0; k < pass.ntemplates; ++k) {
        passTemplate& t = pass.templates[k];
        std::fill(t.values[cur], t.values[cur] + t.p, INFINITY);
        std::fill(t.starts[cur], t.starts[cur] + t.p, -1);
    }
    return FEATDIST_OK;
}

}  // namespace

int startWords(wordsPass& pass, wordsBuffers& b, const featdist_refset& set,
               const unsigned char* use, int dim, wordCosts costs, bool streaming,
               long long longestWait) {
    pass = wordsPass{};
    pass.set = &set;
    pass.dim = dim;
    pass.costs = costs;
    pass.streaming = streaming;
    pass.longestWait = longestWait;
    pass.status = FEATDIST_OK;
    // The templates used, in the set's order.
    auto* used = static_cast<int*>(reserveScratch(b.used, (static_cast<size_t>(set.nref) + 1) * sizeof(int)));
    if (used == nullptr) return FEATDIST_NO_MEMORY;
    int nused = 0;
    for (int r = 0; r < set.nref; ++r)
        if (const int role = roleIn(set, use, r); role == FEATDIST_USE_WORD || role == FEATDIST_USE_PAUSE)
            used[nused++] = r;
    const size_t bytes = layOutWords(nullptr, nullptr, set, used, nused, dim);
    char* base = static_cast<char*>(reserveScratch(b.block, bytes));
    if (base == nullptr) return FEATDIST_NO_MEMORY;
    layOutWords(&pass, base, set, used, nused, dim);
    pass.ntemplates = nused;
    std::fill(pass.slotOf, pass.slotOf + set.nref, -1);
    for (int k = 0; k < nused; ++k) pass.slotOf[used[k]] = k;
    for (int k = 0; k < nused; ++k) {
        passTemplate& t = pass.templates[k];
        const featdist_view& ref = set.refs[used[k]];
        t.ref = used[k];
        t.pause = roleIn(set, use, used[k]) == FEATDIST_USE_PAUSE;
        t.p = ref.nframe;
        t.stride = prepareReference(ref, dim, t.refT);
    }
    pass.nodesFrom = 0;
    pass.decided = 0;
    return FEATDIST_OK;
}

int passFrames(wordsPass& pass, wordsBuffers& b, long long upto, featdist_workspace* ws,
               featdist_workspace* fills) {
    if (pass.status != FEATDIST_OK) return pass.status;
    const localBandFunction localBand = widestLocalBand();
    const acrossFunction across = widestAcross();
    // Room for the nodes of the frames to come, and, streaming, for their stamps and for the
    // heads of one frame.
    const size_t nodes = static_cast<size_t>(upto - pass.nodesFrom);
    auto* grown = static_cast<coverItem*>(
        growScratch(b.nodes, nodes * sizeof(coverItem), static_cast<size_t>(pass.n - pass.nodesFrom) * sizeof(coverItem)));
    if (grown == nullptr) return pass.status = FEATDIST_NO_MEMORY;
    pass.nodes = grown;
    size_t rows = 0;
    for (int k = 0; k < pass.ntemplates; ++k) rows += static_cast<size_t>(pass.templates[k].p);
    if (pass.streaming || pass.longestWait > 0) {
        const size_t stamped = pass.n > pass.nodesFrom ? static_cast<size_t>(pass.n - pass.nodesFrom + 1) : 0;
        auto* stamps = static_cast<int*>(growScratch(b.stamps, (nodes + 1) * sizeof(int), stamped * sizeof(int)));
        auto* heads = static_cast<long long*>(reserveScratch(b.heads, (rows + 1) * sizeof(long long)));
        if (stamps == nullptr || heads == nullptr) return pass.status = FEATDIST_NO_MEMORY;
        for (size_t k = stamped; k <= nodes; ++k) stamps[k] = -1;
        pass.stamps = stamps;
        pass.heads = heads;
    }
    while (pass.n < upto) {
        if (stopRequested(ws)) return FEATDIST_STOPPED;
        const long long j0 = pass.n;
        const int nt = static_cast<int>(std::min<long long>(LOCAL_BAND, upto - j0));
        const double* first = pass.frames + (j0 - pass.framesFrom) * pass.frameStride;
        for (int k = 0; k < pass.ntemplates; ++k)
            fillBand(localBand, pass.templates[k], pass.dim, first, pass.frameStride, nt);
        for (int b2 = 0; b2 < nt; ++b2) {
            const long long j = j0 + b2;
            const double before = pass.lastCost;
            long long* heads = pass.heads;
            advanceColumns(pass, b2, j, before, heads, across);
            closeNode(pass, j, before);
            pass.n = j + 1;
            if (pass.streaming) {
                const long long common = commonNode(pass, j, pass.heads, static_cast<size_t>(heads - pass.heads));
                if (common >= pass.decided) {
                    const int status = emitWords(pass, b, pass.decided - 1, common, fills);
                    if (status != FEATDIST_OK) return pass.status = status;
                    pass.decided = pass.settled = common + 1;
                }
            }
            if (pass.longestWait > 0 && j + 1 - pass.settled >= pass.longestWait) {
                const int status = waitOver(pass, b, j, fills);
                if (status != FEATDIST_OK) return pass.status = status;
            }
        }
    }
    return FEATDIST_OK;
}

int finishWords(wordsPass& pass, wordsBuffers& b, featdist_workspace* fills) {
    if (pass.status != FEATDIST_OK) return pass.status;
    if (pass.n > pass.decided) {
        const int status = emitWords(pass, b, pass.decided - 1, pass.n - 1, fills);
        if (status != FEATDIST_OK) return pass.status = status;
        pass.decided = pass.n;
    }
    return FEATDIST_OK;
}

long long forgetDecided(wordsPass& pass) {
    // Node decided - 1 stays: every later cover passes it.
    const long long from = std::max<long long>(0, pass.decided - 1);
    const long long drop = from - pass.nodesFrom;
    if (drop > 0) {
        std::memmove(pass.nodes, pass.nodes + drop, static_cast<size_t>(pass.n - from) * sizeof(coverItem));
        std::memmove(pass.stamps, pass.stamps + drop, static_cast<size_t>(pass.n - from + 1) * sizeof(int));
        pass.nodesFrom = from;
    }
    return pass.decided;
}

int transcribeWords(featdist_workspace* ws, const featdist_refset& set, const unsigned char* use,
                    const featdist_view& recording, wordCosts costs, long long longestWait,
                    featdist_words_result_v2* result) {
    wordsPass pass;
    wordsBuffers& b = ws->words;
    b.out = &b.words;
    int status = startWords(pass, b, set, use, recording.dim, costs, false, longestWait);
    if (status != FEATDIST_OK) return status;
    pass.frames = recording.values;
    pass.frameStride = recording.stride;
    // The frames go in pieces, so that progress moves and a stop is seen between them.
    const long long n = recording.nframe;
    startProgress(ws, n);
    for (long long at = 0; at < n && status == FEATDIST_OK;) {
        const long long upto = std::min(n, at + 4096);
        status = passFrames(pass, b, upto, ws, ws);
        at = upto;
        if (at < n) advanceProgress(ws, at);
    }
    if (status == FEATDIST_OK) status = finishWords(pass, b, ws);
    resultOf(pass, result);
    if (status == FEATDIST_OK) advanceProgress(ws, n);
    return status;
}

void resultOf(const wordsPass& pass, featdist_words_result_v2* result) {
    result->words = pass.words;
    result->cost = pass.lastCost;
    result->cells = pass.cells;
    result->waited = pass.waited;
    if (pass.status == FEATDIST_BOUND) {
        result->bound = pass.bound;
        result->bound_i = pass.boundCell.i;
        result->bound_j = pass.boundCell.j;
        result->bound_value = pass.boundCell.value;
    }
}

featdist_stream* newStream(const featdist_refset& set, const unsigned char* use, int dim,
                           wordCosts costs, long long longestWait) {
    auto* stream = static_cast<featdist_stream*>(std::calloc(1, sizeof(featdist_stream)));
    if (stream == nullptr) return nullptr;
    stream->ws = newWorkspace();
    stream->fills = newWorkspace();
    unsigned char* roles = nullptr;
    if (use != nullptr) {
        roles = static_cast<unsigned char*>(reserveScratch(stream->use, static_cast<size_t>(set.nref) + 1));
        if (roles != nullptr) std::memcpy(roles, use, static_cast<size_t>(set.nref));
    }
    stream->buffers.out = &stream->words;
    if (stream->ws == nullptr || stream->fills == nullptr || (use != nullptr && roles == nullptr) ||
        startWords(stream->pass, stream->buffers, set, roles, dim, costs, true, longestWait) != FEATDIST_OK) {
        freeStream(stream);
        return nullptr;
    }
    static const double none = 0.0;
    stream->pass.frames = &none;
    return stream;
}

void freeStream(featdist_stream* stream) {
    if (stream == nullptr) return;
    wordsBuffers& b = stream->buffers;
    for (scratch* s : {&b.block, &b.used, &b.nodes, &b.stamps, &b.heads, &b.frames, &stream->words.store,
                       &stream->use})
        releaseScratch(*s);
    freeWorkspace(stream->ws);
    freeWorkspace(stream->fills);
    std::free(stream);
}

namespace {

void setProgress(featdist_stream* stream) {
    __atomic_store_n(&stream->progress[0], stream->pass.n, __ATOMIC_RELAXED);
    __atomic_store_n(&stream->progress[1], stream->fed, __ATOMIC_RELAXED);
    __atomic_store_n(&stream->progress[2], stream->pass.decided, __ATOMIC_RELAXED);
}

// Passes every frame taken, a piece at a time so that progress moves between them.
int passTaken(featdist_stream* stream) {
    wordsPass& pass = stream->pass;
    int status = FEATDIST_OK;
    while (status == FEATDIST_OK && pass.n < stream->fed) {
        status = passFrames(pass, stream->buffers, std::min(stream->fed, pass.n + 4096), stream->ws, stream->fills);
        setProgress(stream);
    }
    return status;
}

}  // namespace

int feedStream(featdist_stream* stream, const featdist_view& frames) {
    wordsPass& pass = stream->pass;
    if (pass.status != FEATDIST_OK) return pass.status;
    wordsBuffers& b = stream->buffers;
    // The frames that a decision may still need stay, at the front of the buffer, and so do
    // those taken and not yet passed.
    const long long keepFrom = forgetDecided(pass);
    const auto dim = static_cast<size_t>(pass.dim);
    const auto kept = static_cast<size_t>(stream->fed - keepFrom), more = static_cast<size_t>(frames.nframe);
    if (dim > 0 && more > 0) {
        auto* own = static_cast<double*>(b.frames.data);
        if (keepFrom > pass.framesFrom && kept > 0)
            std::memmove(own, own + static_cast<size_t>(keepFrom - pass.framesFrom) * dim, kept * dim * sizeof(double));
        own = static_cast<double*>(growScratch(b.frames, (kept + more) * dim * sizeof(double), kept * dim * sizeof(double)));
        if (own == nullptr) return pass.status = FEATDIST_NO_MEMORY;
        for (size_t f = 0; f < more; ++f)
            std::memcpy(own + (kept + f) * dim, frames.values + static_cast<ptrdiff_t>(f) * frames.stride, dim * sizeof(double));
        pass.frames = own;
        pass.frameStride = static_cast<ptrdiff_t>(dim);
        pass.framesFrom = keepFrom;
    } else if (dim == 0) {
        pass.framesFrom = keepFrom;
    }
    stream->fed += frames.nframe;
    setProgress(stream);
    return passTaken(stream);
}

int finishStream(featdist_stream* stream) {
    wordsPass& pass = stream->pass;
    if (stream->finished) return stream->finishStatus;
    if (pass.status != FEATDIST_OK) return pass.status;
    int status = passTaken(stream);
    if (status == FEATDIST_OK) status = finishWords(pass, stream->buffers, stream->fills);
    setProgress(stream);
    if (status == FEATDIST_STOPPED) return status;
    stream->finished = true;
    stream->finishStatus = status;
    return status;
}

}  // namespace featdist
