// DP calculation: the tables, their fill and the normalised distance.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "featdist.h"
#include "localband.h"

namespace featdist {

// Zero-filled storage for one table. Large tables come from their own mapping, advised onto
// huge pages where the kernel allows: the fill writes every cell, and touching fresh memory
// a 4 KiB page at a time costs more than the whole fill. Sanitizer builds keep calloc so that
// every access is checked.
constexpr size_t HUGE_PAGE = size_t{2} << 20;

static bool useMapping(size_t bytes) {
#if defined(FEATDIST_SANITIZE)
    (void)bytes;
    return false;
#else
    return bytes >= HUGE_PAGE / 2;
#endif
}

static size_t mappedSize(size_t bytes) { return (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

static void* zeroedTable(size_t bytes) {
    if (!useMapping(bytes)) return std::calloc(bytes, 1);
    // The kernel starts a mapping of whole huge pages on a huge-page boundary by itself (and
    // where it does not, only the ends miss out), so no slack is mapped for alignment: the
    // tables need no more address space than they hold.
    const size_t size = mappedSize(bytes);
    void* table = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED) return nullptr;
    madvise(table, size, MADV_HUGEPAGE);
    return table;
}

static void releaseTable(void* table, size_t bytes) {
    if (table == nullptr) return;
    if (useMapping(bytes))
        munmap(table, mappedSize(bytes));
    else
        std::free(table);
}

static size_t cellCount(int p, int q) { return static_cast<size_t>(p) * static_cast<size_t>(q); }

dpTables allocDP(int p, int q) {
    dpTables t{p, q, nullptr, nullptr};
    t.g = static_cast<double*>(zeroedTable(cellCount(p, q) * sizeof(double)));
    if (t.g == nullptr) {
        std::fprintf(stderr, "cannot allocate memory for g\n");
        endRun(EXIT_FAILURE_RUN);
    }
    t.pg = static_cast<uint8_t*>(zeroedTable(cellCount(p, q) * sizeof(uint8_t)));
    if (t.pg == nullptr) {
        std::fprintf(stderr, "cannot allocate memory for pg\n");
        endRun(EXIT_FAILURE_RUN);
    }
    return t;
}

void freeDP(dpTables& t) {
    releaseTable(t.g, cellCount(t.p, t.q) * sizeof(double));
    releaseTable(t.pg, cellCount(t.p, t.q) * sizeof(uint8_t));
    t.g = nullptr;
    t.pg = nullptr;
}

// Chooses among the three candidates of one cell (MAX_G stands for a missing predecessor) and
// returns the value, with its code in *code. Every test is a strict greater-than: c3 wins
// ties, then c2; a NaN loses every comparison, so it falls through to c2 and then to c3.
// Written as selects, not branches: which candidate wins is data, and unpredictable.
static inline double chooseStep(double c1, double c2, double c3, uint8_t* code) {
    const bool c1Wins = c2 > c1;
    const double m = c1Wins ? c1 : c2;
    const bool mWins = c3 > m;
    *code = mWins ? (c1Wins ? 1 : 2) : 3;
    return mWins ? m : c3;
}

// A cell is stored only below the bound; NaN fails the test too.
static inline bool belowBound(double v) { return v < MAX_G; }

bool fillDPPlain(const featureSeq& ref, const featureSeq& test, int refDim, dpTables& t,
                 dpStop* stop) {
    const featureFrame* r = ref.frames;
    const featureFrame* s = test.frames;
    for (int j = 0; j < t.q; ++j) {
        for (int i = 0; i < t.p; ++i) {
            if (i == 0 && j == 0) {
                // No test here: with a single cell, D is printed whatever its size.
                gAt(t, 0, 0) = 2 * distance(r[0].value, s[0].value, refDim);
                pgAt(t, 0, 0) = 2;
                continue;
            }
            double c1 = (i > 0) ? gAt(t, i - 1, j) + distance(r[i].value, s[j].value, refDim)
                                : MAX_G;
            double c2 = (i > 0 && j > 0)
                            ? gAt(t, i - 1, j - 1) + 2 * distance(r[i].value, s[j].value, refDim)
                            : MAX_G;
            double c3 = (j > 0) ? gAt(t, i, j - 1) + 2 * distance(r[i].value, s[j].value, refDim)
                                : MAX_G;
            uint8_t code;
            double v = chooseStep(c1, c2, c3, &code);
            if (!belowBound(v)) {
                *stop = dpStop{i, j, v};
                return false;
            }
            gAt(t, i, j) = v;
            pgAt(t, i, j) = code;
        }
    }
    return true;
}

// Fills the cells of test frame j from its local distances d, the cells of test frame j - 1
// being done. Returns false, with *stop set, at the first cell that reaches the bound.
static bool fillColumn(dpTables& t, int j, const double* d, dpStop* stop) {
    double* gj = &gAt(t, 0, j);
    uint8_t* pgj = &pgAt(t, 0, j);
    const int p = t.p;
    uint8_t code;
    double v;
    if (j == 0) {
        gj[0] = 2 * d[0];  // never tested against the bound
        pgj[0] = 2;
        for (int i = 1; i < p; ++i) {
            v = chooseStep(gj[i - 1] + d[i], MAX_G, MAX_G, &code);
            if (!belowBound(v)) {
                *stop = dpStop{i, j, v};
                return false;
            }
            gj[i] = v;
            pgj[i] = code;
        }
        return true;
    }
    const double* gprev = &gAt(t, 0, j - 1);
    v = chooseStep(MAX_G, MAX_G, gprev[0] + 2 * d[0], &code);
    if (!belowBound(v)) {
        *stop = dpStop{0, j, v};
        return false;
    }
    gj[0] = v;
    pgj[0] = code;
    // The chain from one cell to the next runs through c1 alone. Stored cells are finite, so
    // every candidate is finite unless d(i, j) is NaN or infinite, and then all three are and
    // the cell stops the run. For finite candidates the chosen value is simply the smallest,
    // so the chain need only be one addition and one minimum, min(c1, min(c2, c3)); the code
    // comes from the exact comparisons, off the chain, and a stop is re-derived exactly.
    // (Taking the exact choice before the bound test instead costs about a tenth of a large
    // run: the compiler then threads the chain through its selects.)
    for (int i = 1; i < p; ++i) {
        const double c1 = v + d[i];
        const double c2 = gprev[i - 1] + 2 * d[i];
        const double c3 = gprev[i] + 2 * d[i];
        const double m23 = (c3 < c2) ? c3 : c2;
        v = (c1 < m23) ? c1 : m23;
        if (!belowBound(v)) {
            *stop = dpStop{i, j, chooseStep(c1, c2, c3, &code)};
            return false;
        }
        chooseStep(c1, c2, c3, &code);
        gj[i] = v;
        pgj[i] = code;
    }
    return true;
}

// The frame distance is a pure function of the two frames, so one evaluation per cell serves
// all three candidates. The local distances come a band of test frames at a time from a
// component-major copy of the reference.
bool fillDP(const featureSeq& ref, const featureSeq& test, int refDim, dpTables& t,
            dpStop* stop) {
    // Without a positive dimension every evaluation writes a message, so their number counts.
    if (refDim <= 0) return fillDPPlain(ref, test, refDim, t, stop);

    static double refT[MAXNVALUE * LOCAL_PADDED_MAX];
    static double band[LOCAL_BAND * LOCAL_PADDED_MAX];
    const int stride = transposeReference(ref.frames, t.p, refDim, refT);
    for (int j0 = 0; j0 < t.q; j0 += LOCAL_BAND) {
        const int nt = std::min(LOCAL_BAND, t.q - j0);
        localBand(refT, stride, refDim, &test.frames[j0], nt, band);
        for (int b = 0; b < nt; ++b)
            if (!fillColumn(t, j0 + b, band + static_cast<long>(b) * stride, stop)) return false;
    }
    return true;
}

void calcDP(const featureSeq& ref, const featureSeq& test, int refDim, dpTables& t) {
    dpStop stop;
    if (!fillDP(ref, test, refDim, t, &stop)) {
        std::fprintf(stderr, "w[%d][%d](%f) exceeds MAX_G\n", stop.i, stop.j, stop.value);
        endRun(EXIT_MAX_G);
    }
}

void printDistanceLine(const char* refPath, const char* testPath, const dpTables& t) {
    double D = gAt(t, t.p - 1, t.q - 1) / static_cast<double>(t.p + t.q);
    std::printf("# D(%s, %s) = %f (all frames)\n", refPath, testPath, D);
    std::printf("#\n");
}

}  // namespace featdist
