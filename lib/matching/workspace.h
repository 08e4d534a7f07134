// The workspace: everything one thread owns for its work, the tables of an alignment and the
// buffers of every search, kept from one call to the next and grown, never shrunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tables.h"
#include "tablemem.h"

namespace featdist {

// Matches (or words) found, n of them, as featdist_match.
struct foundMatches {
    scratch store;
    size_t n;
};

// What a spotting search keeps.
struct spotBuffers {
    scratch block;       // the buffers of one template's search, laid out by layOutSpot
    scratch segments;    // the segments found
    scratch ranked;      // the segments found that a ranking takes, ranked in place
    scratch certain;     // the segments certain to be matches below a pass's limit
    scratch closedForm;  // the matches of a template without values, in the closed form
    scratch frames;      // a threshold transcription's frames taken, across templates
    foundMatches matches;  // the matches of the last search or threshold transcription
};

// What a transcription into connected words keeps (see words.h).
struct wordsBuffers {
    scratch block;   // the templates' records, references component-major, columns and bands
    scratch used;    // the positions in the set of the templates used
    scratch nodes;   // per frame: the last item of the best cover up to it
    scratch stamps;  // per node, the frame whose decision last passed it
    scratch heads;   // the nodes that the live cells' prefixes end at
    scratch frames;  // a stream's frames, from the first that a decision may still need
    foundMatches words;  // the words of the last transcription of a whole recording
    foundMatches* out;   // where the words decided go: words, or a stream's own
};

}  // namespace featdist

struct featdist_workspace {
    featdist::dpTables t;        // the tables of the current alignment
    bool aligned;                // t holds a complete alignment
    int keep;                    // and what of it: FEATDIST_KEEP_*
    int stopRequest;             // nonzero: stop; read and written atomically alone
    featdist::giveUpRule rule;   // for the fill under way
    bool givenUp;                // the last fill gave its pair up
    bool stopped;                // the last fill stopped on request
    int64_t columns;             // test frames that the last fill completed
    double lastMin;              // with rule.on: the smallest cell of the last complete frame
    featdist::scratch gBlock;    // the fill's buffers (refT and band), then g
    featdist::scratch pgBlock;   // pg
    double* refT;    // the reference, component-major, a row of the local stride per value
    double* band;    // local distances of LOCAL_BAND test frames, one row of the stride each
    featdist::scratch bounds;    // giving up: each test frame's bound, the box, the test's values
    featdist::scratch nearest;   // the nearest search's order of trial and summaries
    featdist::spotBuffers spot;  // the spotting search's
    featdist::wordsBuffers words;  // a transcription's into connected words
    // For featdist_matches: the matches (or words) of the last search, when it completed and
    // nothing else has been done in the workspace since; else null.
    const featdist::foundMatches* answer;
    long long progress[2];       // work done and to do of the search under way; read and
                                 // written atomically alone
};

namespace featdist {

// A new, empty workspace, all zero; nullptr without memory. freeWorkspace releases ws and
// everything it holds; nullptr is fine.
featdist_workspace* newWorkspace();
void freeWorkspace(featdist_workspace* ws);

// The parts of a call's progress that one search of it takes: a transcription counts one
// search per template.
constexpr long long PROGRESS_PARTS = 1000000;

// Starts the progress of the call under way in ws: none done of total.
void startProgress(featdist_workspace* ws, long long total);
// Moves it on to done, never back, never past its total.
void advanceProgress(featdist_workspace* ws, long long done);

// Whether work in ws was asked to stop; cheap enough to ask once a band.
inline bool stopRequested(const featdist_workspace* ws) {
    return __atomic_load_n(&ws->stopRequest, __ATOMIC_RELAXED) != 0;
}

}  // namespace featdist
