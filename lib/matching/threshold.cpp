// The threshold transcription: every template's matches under a limit, taken in the order of
// the definition across templates, each kept where it overlaps none kept before it.
#include <algorithm>
#include <cstring>

#include "spot.h"
#include "spotsearch.h"
#include "workspace.h"

namespace featdist {

int transcribeByLimit(featdist_workspace* ws, const featdist_refset& set,
                      const unsigned char* use, const featdist_view& recording,
                      const featdist_lengths* lengths, double maxD, bool exhaustive,
                      featdist_spot_result* result) {
    long long searches = 0;
    for (int r = 0; r < set.nref; ++r) searches += roleIn(set, use, r) != FEATDIST_USE_NONE;
    startProgress(ws, searches * PROGRESS_PARTS);
    long long done = 0;
    for (int r = 0; r < set.nref; ++r) {
        if (roleIn(set, use, r) == FEATDIST_USE_NONE) continue;
        const featdist_view& ref = set.refs[r];
        const spotWay way = defaultWay(exhaustive, ref.nframe, recording.nframe,
                                       {done * PROGRESS_PARTS, PROGRESS_PARTS});
        ++done;
        const int status =
            spotOne(ws, ref, r, recording, lengthsFor(lengths, ref.nframe), 0, maxD, way, result);
        if (status != FEATDIST_OK) return status;
    }
    // Every template's matches in the order of the definition, the earlier template first
    // between equals, each kept where it overlaps none kept before it; then in time order.
    foundMatches& found = ws->spot.matches;
    auto* all = static_cast<featdist_match*>(found.store.data);
    const size_t n = found.n;
    auto key = [](const featdist_match& m) { return segment{m.D, m.start, m.end}; };
    std::sort(all, all + n, [&](const featdist_match& a, const featdist_match& b) {
        if (comesBefore(key(a), key(b))) return true;
        return !comesBefore(key(b), key(a)) && a.ref < b.ref;
    });
    auto* taken = static_cast<unsigned char*>(
        reserveScratch(ws->spot.frames, static_cast<size_t>(recording.nframe)));
    if (taken == nullptr) return FEATDIST_NO_MEMORY;
    std::memset(taken, 0, static_cast<size_t>(recording.nframe));
    size_t kept = 0;
    for (size_t m = 0; m < n; ++m) {
        if (anyOf(taken, all[m].start, all[m].end)) continue;
        mark(taken, all[m].start, all[m].end);
        all[kept++] = all[m];
    }
    std::sort(all, all + kept, [](const featdist_match& a, const featdist_match& b) {
        return a.start != b.start ? a.start < b.start : a.ref < b.ref;
    });
    found.n = kept;
    return FEATDIST_OK;
}

}  // namespace featdist
