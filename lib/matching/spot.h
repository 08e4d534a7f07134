// Spotting: the segments of a recording nearest to a template by D, exactly.
#pragma once

#include "matching.h"

namespace featdist {

// The shortest and the longest segment for a template of p frames; lmin > lmax when none fits.
struct spotLengths {
    int lmin;
    int lmax;
};
spotLengths lengthsFor(const featdist_lengths* lengths, int p);

// Which of the searches of a transcription this is, for the progress it shows.
struct spotStage {
    long long index;
    long long count;
};

// How a search goes about it.
struct spotWay {
    bool exhaustive;     // every start filled to its end
    bool keepDistances;  // the local distances of the whole recording computed once and kept
    spotStage stage;     // {0, 1} for a search of its own
};

// Whether the local distances of a template of p frames against a recording of n are kept:
// where they take no more than 64 MiB. Otherwise every fill computes its own.
bool keepsDistances(int p, int n);

// The matches of ref in recording (views valid, of one dimension) appended to
// ws->spot.matches, in ascending D, each with ref index refIndex. k 0 keeps them all; max_d
// may be INFINITY. Adds its work to *result. FEATDIST_OK, FEATDIST_NO_MEMORY or
// FEATDIST_STOPPED.
int spotOne(featdist_workspace* ws, const featdist_view& ref, int refIndex,
            const featdist_view& recording, spotLengths lengths, int k, double maxD,
            spotWay way, featdist_spot_result* result);

// The transcription of recording by the references of set that use leaves in, into
// ws->spot.matches in time order. FEATDIST_OK, FEATDIST_NO_MEMORY or FEATDIST_STOPPED.
int transcribe(featdist_workspace* ws, const featdist_refset& set, const unsigned char* use,
               const featdist_view& recording, const featdist_lengths* lengths, double maxD,
               bool exhaustive, featdist_spot_result* result);

}  // namespace featdist
