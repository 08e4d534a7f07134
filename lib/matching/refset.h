// A reference set: references prepared once for many searches, and read by many threads at
// once, each search in a workspace of its own.
#pragma once

#include <cstddef>

#include "core.h"

// The references' views (a reference absent from the set has a view of no frames and no
// values), and for each a summary at summary + first[r]: SEGMENTS x dim mean
// values, then the box that holds its frames, dim lowest values and dim highest. Nothing of it
// changes after featdist_refset_new.
struct featdist_refset {
    int nref;
    featdist_view* refs;
    double* summary;
    size_t* first;
};

namespace featdist {

// The segments of a sequence whose mean frames guess how near two sequences are.
constexpr int SEGMENTS = 4;

// The mean frame of each of SEGMENTS near-equal stretches of s (a stretch of a sequence
// shorter than SEGMENTS repeats a frame), over dim values: SEGMENTS x dim into means.
void segmentMeans(const featdist_view& s, double* means);

// A new set of the references refs[0..nref) (valid views), its summaries not yet made, or
// nullptr without memory. summariseRefset makes them from the set's views. freeRefset
// releases set; nullptr is fine.
featdist_refset* newRefset(const featdist_view* refs, int nref);
void summariseRefset(featdist_refset* set);
void freeRefset(featdist_refset* set);

// The role of reference r in a search that use gives roles (null: every reference a word):
// FEATDIST_USE_NONE for a reference absent from the set, whatever use says.
inline int roleIn(const featdist_refset& set, const unsigned char* use, int r) {
    if (set.refs[r].nframe == 0) return FEATDIST_USE_NONE;
    return use != nullptr ? use[r] : int{FEATDIST_USE_WORD};
}

}  // namespace featdist
