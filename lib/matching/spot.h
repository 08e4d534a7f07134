// Spotting: the segments of a recording nearest to a template by D, exactly, and the
// transcription of a recording by the matches of many templates under a limit.
#pragma once

#include "matching.h"
#include "refset.h"

namespace featdist {

// The shortest and the longest segment for a template of p frames; lmin > lmax when none fits.
struct spotLengths {
    int lmin;
    int lmax;
};
spotLengths lengthsFor(const featdist_lengths* lengths, int p);

// Which share of the progress of the call a search makes: parts first .. first + count - 1 of
// the call's total, which the search's own work spreads over.
struct progressShare {
    long long first;
    long long count;
};

// How a search goes about it.
struct spotWay {
    bool exhaustive;       // every start filled to its end
    bool holdDistances;    // the local distances of the whole recording computed once and kept
    bool wavefront;        // the passes on vectors, where the processor has them
    progressShare share;   // of the call's progress
    bool holdColumnZero = true;  // and column 0 of every start beside them
    bool boundBlocks = true;     // and the bounds of blocks of starts (see blockOnward)
};

// Whether the local distances of a template of p frames against a recording of n are kept:
// where they, and the backward pass's sums beside them, take no more than 64 MiB. Otherwise
// every fill computes its own.
bool holdsDistances(int p, int n);

// Whether column 0 of every start is held too: where it fits beside what holdsDistances holds.
bool holdsColumnZero(int p, int n);

// The way of a search of its own: not exhaustive unless asked, distances kept where they fit,
// the passes on vectors, the whole of the call's progress.
spotWay defaultWay(bool exhaustive, int p, int n, progressShare share);

// The matches of ref in recording (views valid, of one dimension) appended to
// ws->spot.matches, in ascending D, each with ref index refIndex. k 0 keeps them all; max_d
// may be INFINITY. Adds its work to *result. FEATDIST_OK, FEATDIST_NO_MEMORY or
// FEATDIST_STOPPED (asked to stop, before or during the search).
int spotOne(featdist_workspace* ws, const featdist_view& ref, int refIndex,
            const featdist_view& recording, spotLengths lengths, int k, double maxD,
            const spotWay& way, featdist_spot_result* result);

// The threshold transcription of recording by the references of set that use leaves in, each
// template's matches under maxD, into ws->spot.matches in time order (threshold.cpp).
// FEATDIST_OK, FEATDIST_NO_MEMORY or FEATDIST_STOPPED.
int transcribeByLimit(featdist_workspace* ws, const featdist_refset& set,
                      const unsigned char* use, const featdist_view& recording,
                      const featdist_lengths* lengths, double maxD, bool exhaustive,
                      featdist_spot_result* result);

}  // namespace featdist
