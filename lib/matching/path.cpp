// Optimum path trace: from the last cell back to (0, 0) by the step codes.
#include <cstring>

#include "matching.h"

namespace featdist {

// After a complete fill every code is 1, 2 or 3, and the first row and column hold 3 and 1
// alone (their only predecessors), so the trace never leaves the table.
static void stepBack(const dpTables& t, int& i, int& j) {
    const int code = pgAt(t, i, j);
    if (code != 3) --i;
    if (code != 1) --j;
}

size_t pathLength(const dpTables& t) {
    size_t n = 1;
    for (int i = t.p - 1, j = t.q - 1; i > 0 || j > 0; ++n) stepBack(t, i, j);
    return n;
}

// Each step reads pg far from the last one, so the trace is made once: into the end of out,
// then moved to its front.
size_t tracePath(const dpTables& t, pathStep* out) {
    const size_t room = static_cast<size_t>(t.p) + static_cast<size_t>(t.q) - 1;
    size_t first = room;
    int i = t.p - 1, j = t.q - 1;
    out[--first] = {i, j};
    while (i > 0 || j > 0) {
        stepBack(t, i, j);
        out[--first] = {i, j};
    }
    const size_t n = room - first;
    if (first > 0) std::memmove(out, out + first, n * sizeof *out);
    return n;
}

}  // namespace featdist
