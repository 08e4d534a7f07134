// featdist's report. The two 5 x 5 corner views are drawn like a plot: reference frames along
// the horizontal axis, test frames up the vertical one, so the path starts bottom left. With
// fewer than five frames on a side, a view shows only the rows and columns that exist; the
// title keeps its 5 x 5.
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace programs::single {

namespace {

constexpr char NO_DIMENSION[] = "error: distance(): negative dimension given.\n";

// The frame distance as featdist reports it: without values, a message and -1.0.
double distance(const double* a, const double* b, int n) {
    if (n <= 0) std::fputs(NO_DIMENSION, stderr);
    double d = -1.0;
    featdist_frame_distance(a, b, n, &d);
    return d;
}

const double* frameOf(const featdist_view& v, int i) {
    return v.values != nullptr ? v.values + i * v.stride : nullptr;
}

struct viewStyle {
    const char* title;  // printf format with NPARTIAL twice
    const char* ruler;  // one piece per column, as wide as a cell whose number fits
    const char* axis;   // one piece per column, its digit under the cell's decimal point
};

const viewStyle LOCAL_VIEW = {"# Local distance matrix (partial %d x %d frames):\n", "--+--",
                              "  %1d  "};
const viewStyle DP_VIEW = {"# DP calculation (partial %d x %d frames):\n", "---+----",
                           "   %1d    "};

void printHead(const viewStyle& s, const char* testPath) {
    std::printf(s.title, NPARTIAL, NPARTIAL);
    std::printf("# %s\n", testPath);
}

void printFoot(const viewStyle& s, int columns, const char* refPath) {
    std::printf("#    +");
    for (int i = 0; i < columns; ++i) std::printf("%s", s.ruler);
    std::printf("\n");
    std::printf("#     ");
    for (int i = 0; i < columns; ++i) std::printf(s.axis, i + 1);
    std::printf("# %s\n", refPath);
    std::printf("#\n");
}

}  // namespace

void printHeader(char type, int dim, const char* refPath, int p, const char* testPath, int q) {
    std::printf("# vector type: %c (%d-dimension)\n", type, dim);
    std::printf("# %s: %d frames\n", refPath, p);
    std::printf("# %s: %d frames\n", testPath, q);
    std::printf("#\n");
}

void printPartialLocal(const featdist_view& ref, const featdist_view& test, const char* refPath,
                       const char* testPath) {
    const int columns = std::min(ref.nframe, NPARTIAL);
    const int rows = std::min(test.nframe, NPARTIAL);
    printHead(LOCAL_VIEW, testPath);
    for (int j = rows - 1; j >= 0; --j) {
        std::printf("# %2d |", j + 1);
        for (int i = 0; i < columns; ++i)
            std::printf("%5.2f", distance(frameOf(ref, i), frameOf(test, j), ref.dim));
        std::printf("\n");
    }
    printFoot(LOCAL_VIEW, columns, refPath);
}

// Cell (0, 0) evaluates once; every other cell once for each predecessor inside the table.
// Thousands of lines are written a block at a time, the same bytes as one at a time.
void printFillMessages(int p, int q) {
    const long long pl = p, ql = q;
    long long count = 1 + (pl - 1) + (ql - 1) * (1 + 3 * (pl - 1));
    constexpr int PER_BLOCK = 64;
    constexpr size_t LEN = sizeof NO_DIMENSION - 1;
    char block[PER_BLOCK * LEN];
    for (int k = 0; k < PER_BLOCK; ++k) std::memcpy(block + k * LEN, NO_DIMENSION, LEN);
    for (; count >= PER_BLOCK; count -= PER_BLOCK) std::fwrite(block, 1, sizeof block, stderr);
    if (count > 0) std::fwrite(block, 1, static_cast<size_t>(count) * LEN, stderr);
}

void printPartialDP(const featdist_workspace* corner, const char* refPath, const char* testPath) {
    int columns = 0, rows = 0;
    featdist_table_size(corner, &columns, &rows);
    printHead(DP_VIEW, testPath);
    for (int j = rows - 1; j >= 0; --j) {
        std::printf("# %2d |", j + 1);
        for (int i = 0; i < columns; ++i) {
            double g = 0.0;
            int pg = 0;
            featdist_cell(corner, i, j, &g, &pg);
            std::printf("%5.1f(%1d)", g, pg);
        }
        std::printf("\n");
    }
    printFoot(DP_VIEW, columns, refPath);
}

void printDistanceLine(const char* refPath, const char* testPath, double D) {
    std::printf("# D(%s, %s) = %f (all frames)\n", refPath, testPath, D);
    std::printf("#\n");
}

// The library traces the path; with tables it filled, every step code is 1, 2 or 3 and the
// trace never leaves the table, so the faults a hand-made table could hold cannot occur.
void backtrack(const featdist_workspace* ws) {
    featdist_step path[2 * FEATDIST_MAXNFRAME - 1];
    size_t n = 0;
    if (featdist_path(ws, path, sizeof path / sizeof path[0], &n) != FEATDIST_OK) return;
    for (size_t k = 0; k < n; ++k) std::printf("%d %d\n", path[k].i + 1, path[k].j + 1);
}

void linearComp(const featdist_seq* refSeq, const featdist_view& ref, const featdist_view& test) {
    double distances[FEATDIST_MAXNFRAME];
    featdist_linear_result r{};
    featdist_linear(&ref, &test, distances, FEATDIST_MAXNFRAME, &r);
    std::printf("%5s %6s  %8s\n", "frame", "time", "distance");
    for (int i = 0; i < r.n; ++i) {
        if (ref.dim <= 0) std::fputs(NO_DIMENSION, stderr);
        featdist_frame frame{};
        featdist_seq_frame(refSeq, i, &frame);
        std::printf("%5d %6.1f  %8f\n", i + 1, frame.time, distances[i]);
    }
    std::printf("# Total distance: %f\n", r.total);
    std::printf("# Average (Total distance / %d): %f\n", r.n, r.average);
}

}  // namespace programs::single
