// The files a share of the output needs.
#include "shard.h"

namespace featdist {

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
