// Optimum path trace.
#include <cstdio>

#include "matching.h"

namespace featdist {

// Each call prints its own pair after its predecessor's, so the pairs come out in forward
// order; callers above a fault still print their pairs, so the path resumes after it.
int backtrack(const dpTables& t, int i, int j) {
    if (i == 0 && j == 0) {
        std::printf("1 1\n");
        return 0;
    }
    if (i < 0 || j < 0) {
        std::fprintf(stderr, "negative index (%d, %d)\n", i, j);
        return -1;
    }
    switch (int code = pgAt(t, i, j)) {
        case 1: backtrack(t, i - 1, j); break;
        case 2: backtrack(t, i - 1, j - 1); break;
        case 3: backtrack(t, i, j - 1); break;
        default:
            std::fprintf(stderr, "invalid pg value (%d)\n", code);
            return -1;
    }
    std::printf("%d %d\n", i + 1, j + 1);
    return 0;
}

int alignmentPath(const dpWorkspace* ws, pathStep* out) {
    const dpTables& t = ws->t;
    // Traced back from the last cell into the end of out, then moved to its front.
    const int room = t.p + t.q - 1;
    int first = room;
    int i = t.p - 1, j = t.q - 1;
    out[--first] = {i, j};
    while (i > 0 || j > 0) {
        const int code = pgAt(t, i, j);
        if (code != 3) --i;
        if (code != 1) --j;
        out[--first] = {i, j};
    }
    const int steps = room - first;
    for (int k = 0; k < steps; ++k) out[k] = out[first + k];
    return steps;
}

}  // namespace featdist
