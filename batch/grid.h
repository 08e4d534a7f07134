// Pairs numbered row by row: the one place where a pair's number becomes its two files.
#pragma once

#include <algorithm>
#include <cstdint>

namespace batch {

struct gridCell {
    int64_t row;
    int64_t col;
};

// Pair k of a grid of cols columns, numbered row by row.
inline gridCell cellOf(int64_t k, int64_t cols) { return {k / cols, k % cols}; }

// Calls row(r) for every row and col(c) for every column that the pairs [first, end) of a grid
// of cols columns meet, each once.
template <class Row, class Col>
void forEachMet(int64_t first, int64_t end, int64_t cols, Row row, Col col) {
    if (first >= end) return;
    for (int64_t r = first / cols; r <= (end - 1) / cols; ++r) row(r);
    // Pairs that span a whole row meet every column.
    const int64_t span = std::min(end - first, cols);
    for (int64_t k = first; k < first + span; ++k) col(k % cols);
}

}  // namespace batch
