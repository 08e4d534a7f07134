// Making a reference set: each reference's view and summary.
#include "refset.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "giveup.h"

namespace featdist {

// The mean frame of each of SEGMENTS near-equal stretches of s (a stretch of a sequence
// shorter than SEGMENTS repeats a frame), over dim values: SEGMENTS x dim into means.
void segmentMeans(const featdist_view& s, double* means) {
    for (int g = 0; g < SEGMENTS; ++g) {
        double* mean = means + g * s.dim;
        // g < SEGMENTS, so every stretch starts at a frame of s; an empty one takes that frame.
        const int from = static_cast<int>(static_cast<int64_t>(g) * s.nframe / SEGMENTS);
        const int end =
            std::max(from + 1, static_cast<int>(static_cast<int64_t>(g + 1) * s.nframe / SEGMENTS));
        for (int k = 0; k < s.dim; ++k) mean[k] = 0.0;
        for (int i = from; i < end; ++i) {
            const double* f = s.values + i * s.stride;
            for (int k = 0; k < s.dim; ++k) mean[k] += f[k];
        }
        for (int k = 0; k < s.dim; ++k) mean[k] /= end - from;
    }
}

featdist_refset* newRefset(const featdist_view* refs, int nref) {
    size_t values = 0;
    for (int r = 0; r < nref; ++r)
        if (refs[r].nframe > 0) values += static_cast<size_t>(SEGMENTS + 2) * refs[r].dim;
    auto* set = static_cast<featdist_refset*>(std::calloc(1, sizeof(featdist_refset)));
    if (set == nullptr) return nullptr;
    const auto n = static_cast<size_t>(nref);
    set->nref = nref;
    set->refs = static_cast<featdist_view*>(std::malloc(sizeof(featdist_view) * (n > 0 ? n : 1)));
    set->first = static_cast<size_t*>(std::malloc(sizeof(size_t) * (n > 0 ? n : 1)));
    set->summary = static_cast<double*>(std::malloc(sizeof(double) * (values > 0 ? values : 1)));
    if (set->refs == nullptr || set->first == nullptr || set->summary == nullptr) {
        freeRefset(set);
        return nullptr;
    }
    size_t at = 0;
    for (int r = 0; r < nref; ++r) {
        set->refs[r] = refs[r].nframe > 0 ? refs[r] : featdist_view{nullptr, 0, 0, 0};
        set->first[r] = at;
        at += static_cast<size_t>(SEGMENTS + 2) * set->refs[r].dim;
    }
    return set;
}

void summariseRefset(featdist_refset* set) {
    for (int r = 0; r < set->nref; ++r) {
        const featdist_view& v = set->refs[r];
        if (v.nframe == 0) continue;
        double* means = set->summary + set->first[r];
        segmentMeans(v, means);
        double* lo = means + SEGMENTS * v.dim;
        boxOf(v, lo, lo + v.dim);
    }
}

void freeRefset(featdist_refset* set) {
    if (set == nullptr) return;
    std::free(set->refs);
    std::free(set->first);
    std::free(set->summary);
    std::free(set);
}

}  // namespace featdist
