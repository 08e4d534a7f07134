// DP calculation: the tables, their fill and the normalised distance.
#include <cstdio>
#include <cstdlib>

#include "featdist.h"
#include "localcolumn.h"

namespace featdist {

dpTables allocDP(int p, int q) {
    dpTables t{p, q, nullptr, nullptr};
    const size_t cells = static_cast<size_t>(p) * static_cast<size_t>(q);
    t.g = static_cast<double*>(std::calloc(cells, sizeof(double)));
    if (t.g == nullptr) {
        std::fprintf(stderr, "cannot allocate memory for g\n");
        endRun(EXIT_FAILURE_RUN);
    }
    t.pg = static_cast<uint8_t*>(std::calloc(cells, sizeof(uint8_t)));
    if (t.pg == nullptr) {
        std::fprintf(stderr, "cannot allocate memory for pg\n");
        endRun(EXIT_FAILURE_RUN);
    }
    return t;
}

void freeDP(dpTables& t) {
    std::free(t.g);
    std::free(t.pg);
    t.g = nullptr;
    t.pg = nullptr;
}

// Chooses among the three candidates of one cell (MAX_G stands for a missing predecessor).
// Every test is a strict greater-than: c3 wins ties, then c2; a NaN loses every comparison,
// so it falls through to c2 and then to c3. Returns false, with the chosen value in *v, when
// the cell reaches MAX_G or is NaN.
static inline bool chooseStep(double c1, double c2, double c3, double* v, uint8_t* code) {
    double m = (c2 > c1) ? c1 : c2;
    if (c3 > m) {
        *v = m;
        *code = (c2 > c1) ? 1 : 2;
    } else {
        *v = c3;
        *code = 3;
    }
    return *v < MAX_G;
}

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
            double v;
            uint8_t code;
            if (!chooseStep(c1, c2, c3, &v, &code)) {
                *stop = dpStop{i, j, v};
                return false;
            }
            gAt(t, i, j) = v;
            pgAt(t, i, j) = code;
        }
    }
    return true;
}

// The frame distance is a pure function of the two frames, so one evaluation per cell serves
// all three candidates. The local distances of a whole test frame come at once from a
// component-major copy of the reference.
bool fillDP(const featureSeq& ref, const featureSeq& test, int refDim, dpTables& t,
            dpStop* stop) {
    // Without a positive dimension every evaluation writes a message, so their number counts.
    if (refDim <= 0) return fillDPPlain(ref, test, refDim, t, stop);

    static double refT[MAXNVALUE * LOCAL_PADDED_MAX];
    static double d[LOCAL_PADDED_MAX];
    const int p = t.p;
    const int stride = transposeReference(ref.frames, p, refDim, refT);

    for (int j = 0; j < t.q; ++j) {
        localColumn(refT, stride, refDim, test.frames[j].value, d);
        double* gj = &gAt(t, 0, j);
        uint8_t* pgj = &pgAt(t, 0, j);
        int i = 0;
        if (j == 0) {
            gj[0] = 2 * d[0];
            pgj[0] = 2;
            i = 1;
        }
        const double* gprev = (j > 0) ? &gAt(t, 0, j - 1) : nullptr;
        for (; i < p; ++i) {
            const double di = d[i];
            double c1 = (i > 0) ? gj[i - 1] + di : MAX_G;
            double c2 = (i > 0 && j > 0) ? gprev[i - 1] + 2 * di : MAX_G;
            double c3 = (j > 0) ? gprev[i] + 2 * di : MAX_G;
            double v;
            uint8_t code;
            if (!chooseStep(c1, c2, c3, &v, &code)) {
                *stop = dpStop{i, j, v};
                return false;
            }
            gj[i] = v;
            pgj[i] = code;
        }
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
