// Shares of a run's output.
#include "share.h"

namespace programs {

__extension__ typedef unsigned __int128 wide;  // room for share number x line count

lineRange shareOf(int64_t total, int64_t k, int64_t n) {
    const auto at = [&](int64_t share) {
        return static_cast<int64_t>(static_cast<wide>(share) * static_cast<wide>(total) /
                                    static_cast<wide>(n));
    };
    return {at(k - 1), at(k)};
}

}  // namespace programs
