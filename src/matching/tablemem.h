// Where the DP tables live: the memory policy, apart from what the tables hold.
#pragma once

#include <cstddef>

namespace featdist {

// Zero-filled memory for a table of the given size in bytes, or nullptr when there is none.
void* zeroedTable(size_t bytes);

// Releases a table from zeroedTable, given the same size; nullptr is fine.
void releaseTable(void* table, size_t bytes);

}  // namespace featdist
