// Optimum path trace.
#include <cstdio>

#include "featdist.h"

namespace featdist {

// Prints the path from (0, 0) to (i, j), one 1-based pair a line, in forward order: each call
// prints its own pair after its predecessor's. Returns 0, or -1 on a fault in cell (i, j)
// itself; callers above a fault still print their pairs, so the path resumes after it.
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

}  // namespace featdist
