// Which output lines a shard prints, and which files it needs for them.
#pragma once

#include <cstdint>

#include "corpus.h"

namespace featdist {

struct lineRange {
    int64_t first;  // the first line of the share, 0-based
    int64_t end;    // one past its last
};

// Share k (1-based) of n contiguous near-equal shares of total lines:
// [floor((k - 1) * total / n), floor(k * total / n)).
lineRange shareOf(int64_t total, int64_t k, int64_t n);

// Marks needed every file that the pairs of lines [first, end) compare: with nearest, a line
// is a test against every reference; otherwise line k is reference k / tests against test
// k % tests.
void markNeeded(corpus& c, bool nearest, lineRange lines);

}  // namespace featdist
