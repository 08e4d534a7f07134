// Shares of a run's output, for runs split over machines.
#pragma once

#include <cstdint>

namespace programs {

struct lineRange {
    int64_t first;  // the first line (or pair) of the share, 0-based
    int64_t end;    // one past its last
};

// Share k (1-based) of n contiguous near-equal shares of total lines:
// [floor((k - 1) * total / n), floor(k * total / n)).
lineRange shareOf(int64_t total, int64_t k, int64_t n);

}  // namespace programs
