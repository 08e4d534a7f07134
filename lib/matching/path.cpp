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

// The trace runs backwards, from the last cell: into the end of out, whose length is either
// known or at most p + q - 1, and then, in the second case, moved to its front. Each step reads
// pg far from the last one, so the trace is made once.
size_t tracePath(const dpTables& t, featdist_step* out, size_t n) {
    const size_t room = n > 0 ? n : static_cast<size_t>(t.p) + static_cast<size_t>(t.q) - 1;
    size_t first = room;
    int i = t.p - 1, j = t.q - 1;
    out[--first] = {i, j};
    while (i > 0 || j > 0) {
        stepBack(t, i, j);
        out[--first] = {i, j};
    }
    const size_t length = room - first;
    if (first > 0) std::memmove(out, out + first, length * sizeof *out);
    return length;
}

}  // namespace featdist
