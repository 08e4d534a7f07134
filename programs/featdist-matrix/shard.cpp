// Shares of the output and the files they need.
#include "shard.h"

namespace featdist {

__extension__ typedef unsigned __int128 wide;  // room for share number x line count

lineRange shareOf(int64_t total, int64_t k, int64_t n) {
    const auto at = [&](int64_t share) {
        return static_cast<int64_t>(static_cast<wide>(share) * static_cast<wide>(total) /
                                    static_cast<wide>(n));
    };
    return {at(k - 1), at(k)};
}

void markNeeded(corpus& c, bool nearest, lineRange lines) {
    if (lines.first >= lines.end) return;
    const auto ntest = static_cast<int64_t>(c.tests.size());
    if (nearest) {
        for (int ref : c.refs) c.files[ref].needed = true;
        for (int64_t t = lines.first; t < lines.end; ++t) c.files[c.tests[t]].needed = true;
        return;
    }
    for (int64_t r = lines.first / ntest; r <= (lines.end - 1) / ntest; ++r)
        c.files[c.refs[r]].needed = true;
    // A share of at least a whole row of the matrix meets every test.
    const int64_t span = (lines.end - lines.first < ntest) ? lines.end - lines.first : ntest;
    for (int64_t k = lines.first; k < lines.first + span; ++k) c.files[c.tests[k % ntest]].needed = true;
}

}  // namespace featdist
