// The two 5 x 5 corner views of a DP run, drawn like a plot: reference frames along the
// horizontal axis, test frames up the vertical one, so the path starts bottom left.
// With fewer than five frames on a side, the view shows only the rows and columns that
// exist; the title keeps its 5 x 5.
#include <algorithm>
#include <cstdio>

#include "matching/matching.h"
#include "views.h"

namespace featdist {

struct viewStyle {
    const char* title;  // printf format with NPARTIAL twice
    const char* ruler;  // one piece per column, as wide as a cell whose number fits
    const char* axis;   // one piece per column, its digit under the cell's decimal point
};

static const viewStyle LOCAL_VIEW = {"# Local distance matrix (partial %d x %d frames):\n",
                                     "--+--", "  %1d  "};
static const viewStyle DP_VIEW = {"# DP calculation (partial %d x %d frames):\n", "---+----",
                                  "   %1d    "};

static void printHead(const viewStyle& s, const char* testPath) {
    std::printf(s.title, NPARTIAL, NPARTIAL);
    std::printf("# %s\n", testPath);
}

static void printFoot(const viewStyle& s, int columns, const char* refPath) {
    std::printf("#    +");
    for (int i = 0; i < columns; ++i) std::printf("%s", s.ruler);
    std::printf("\n");
    std::printf("#     ");
    for (int i = 0; i < columns; ++i) std::printf(s.axis, i + 1);
    std::printf("# %s\n", refPath);
    std::printf("#\n");
}

// The distances are computed here, cell by cell in print order, and not kept.
void printPartialLocal(const seqView& ref, const seqView& test, const char* refPath,
                       const char* testPath) {
    const int columns = std::min(ref.nframe, NPARTIAL);
    const int rows = std::min(test.nframe, NPARTIAL);
    printHead(LOCAL_VIEW, testPath);
    for (int j = rows - 1; j >= 0; --j) {
        std::printf("# %2d |", j + 1);
        for (int i = 0; i < columns; ++i)
            std::printf("%5.2f", distance(ref.values + i * ref.stride, test.values + j * test.stride,
                                          ref.dim));
        std::printf("\n");
    }
    printFoot(LOCAL_VIEW, columns, refPath);
}

void printPartialDP(const dpTables& t, const char* refPath, const char* testPath) {
    const int columns = std::min(t.p, NPARTIAL);
    const int rows = std::min(t.q, NPARTIAL);
    printHead(DP_VIEW, testPath);
    for (int j = rows - 1; j >= 0; --j) {
        std::printf("# %2d |", j + 1);
        for (int i = 0; i < columns; ++i) std::printf("%5.1f(%1d)", cornerG(t, i, j), pgAt(t, i, j));
        std::printf("\n");
    }
    printFoot(DP_VIEW, columns, refPath);
}

}  // namespace featdist
