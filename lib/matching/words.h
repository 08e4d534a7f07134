// Connected words: a recording transcribed as the sequence of templates and pauses of least
// cost, in one pass over its frames that advances every template's column at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matching.h"
#include "refset.h"

namespace featdist {

// What a transcription's items cost beside the words' own g.
struct wordCosts {
    double pause;  // a frame that no word or pause template explains
    double word;   // each word
};

// The last item of the best cover of the frames up to a node: a pause frame, or a template on
// the frames from start to the node.
struct coverItem {
    int ref;    // the template (its position in the set), or -1 for a pause frame
    int start;  // its first frame
};

// What the pass keeps of one template used, laid out by layOutWords.
struct passTemplate {
    int ref;        // its position in the set
    bool pause;     // a pause template, never printed and costing no word
    int p;          // its frames
    int stride;     // of a row of its local distances
    double* refT;   // its frames component-major, for the local-distance kernel
    double* band;   // the local distances of the band of frames under way
    double* values[2];  // its columns: the frame before, and the frame under way
    int* starts[2];     // where the best path into each cell begins
};

// A transcription under way: the pass's state between frames.
struct wordsPass {
    const featdist_refset* set;
    int dim;
    wordCosts costs;
    bool streaming;          // decides words as frames come, else only at the end
    long long longestWait;   // frames left undecided at most before the best cover so far is
                             // taken as decided; 0: no limit
    int ntemplates;
    passTemplate* templates;
    int* slotOf;             // per template of the set: its record among templates, or -1
    double* acrossValues[2]; // the better step into each row from the frame before, and its
    int* acrossStarts[2];    // start: for the two templates under way
    // Frame j at frames + (j - framesFrom) * frameStride, for framesFrom <= j < n.
    const double* frames;
    ptrdiff_t frameStride;
    long long framesFrom;
    long long n;             // frames passed
    double lastCost;         // the cost of the best cover of frames 0..n - 1 (0 before any)
    // Node k, the best cover of frames 0..k, for nodesFrom <= k < n, at nodes + k - nodesFrom;
    // node -1, the empty cover, has no item.
    coverItem* nodes;
    long long nodesFrom;
    int* stamps;             // streaming: per node as nodes, the frame whose decision passed it
    long long decided;       // streaming: every item of frames 0..decided - 1 is decided
                             // and its words are out
    long long settled;       // every hypothesis agrees on the items of frames 0..settled - 1,
                             // as far as the pass has looked: streaming, at every frame;
                             // else only where the longest wait asks
    long long waited;        // the times the longest wait took the best cover as decided
    long long* heads;        // the nodes that the live cells' prefixes end at
    size_t nheads;
    long long cells;         // the work: cells filled
    long long words;         // words decided
    int status;              // FEATDIST_OK, or what ended the pass: FEATDIST_BOUND,
                             // FEATDIST_NO_MEMORY
    featdist_match bound;    // FEATDIST_BOUND: the word whose fill stops at the bound
    featdist_result boundCell;  // and the cell where its fill stops
};

// Prepares pass in the buffers b for a transcription by the templates of set whose use byte
// is FEATDIST_USE_WORD or FEATDIST_USE_PAUSE (use null: all words) of frames of dim values.
// FEATDIST_OK or FEATDIST_NO_MEMORY.
int startWords(wordsPass& pass, wordsBuffers& b, const featdist_refset& set,
               const unsigned char* use, int dim, wordCosts costs, bool streaming,
               long long longestWait);

// Passes frames pass.n .. upto - 1, readable where pass.frames says, checking ws for a stop
// request between bands; streaming, appends the words decided meanwhile to b.out, each
// with its exact D from a fill in fills. FEATDIST_OK, FEATDIST_STOPPED (the frames passed
// so far stay passed, and the pass goes on from there), FEATDIST_NO_MEMORY or FEATDIST_BOUND
// (a word decided whose fill stops at the bound; pass.bound says which); the last two end it.
int passFrames(wordsPass& pass, wordsBuffers& b, long long upto, featdist_workspace* ws,
               featdist_workspace* fills);

// The frames are all passed: appends every word not yet decided to b.out, in time order,
// their fills in fills. The codes of passFrames.
int finishWords(wordsPass& pass, wordsBuffers& b, featdist_workspace* fills);

// Forgets the nodes that no decision can reach again, moving the rest to the front of their
// buffers; for a stream. Returns the first frame that a decision may still need: a stream,
// whose frames are its own, keeps them from there.
long long forgetDecided(wordsPass& pass);

// The transcription of a whole recording in ws, its words into ws->words.words. The codes of
// passFrames.
int transcribeWords(featdist_workspace* ws, const featdist_refset& set, const unsigned char* use,
                    const featdist_view& recording, wordCosts costs, long long longestWait,
                    featdist_words_result_v2* result);

// What a pass has come to, into result: its words, cost and work, what the longest wait did, and
// after FEATDIST_BOUND the word and the cell that reached it.
void resultOf(const wordsPass& pass, featdist_words_result_v2* result);

}  // namespace featdist

// A transcription whose frames arrive over time: the pass, its buffers, and the frames that a
// decision may still need, its own.
struct featdist_stream {
    featdist::wordsPass pass;
    featdist::wordsBuffers buffers;
    featdist::foundMatches words;  // the words decided, not yet taken
    featdist::scratch use;     // the roles of the set's templates, copied
    featdist_workspace* ws;    // holds the stop request, and nothing else
    featdist_workspace* fills; // where the words' fills run: never stopped, so that a word
                               // decided is always taken out whole
    long long fed;             // frames taken; pass.n of them passed
    bool finished;             // finish has passed the end
    int finishStatus;          // and what it returned
    // For featdist_stream_progress from another thread: frames passed, taken and decided;
    // read and written atomically alone.
    long long progress[3];
};

namespace featdist {

// A new stream (its arguments checked), or nullptr without memory. freeStream releases one.
featdist_stream* newStream(const featdist_refset& set, const unsigned char* use, int dim,
                           wordCosts costs, long long longestWait);
void freeStream(featdist_stream* stream);

// Takes frames (of the stream's dimension) and passes every frame taken; finishStream passes
// the end. The codes of passFrames, and FEATDIST_NO_MEMORY for the frames' copy: after
// FEATDIST_STOPPED the frames are taken, and the next call passes what is left.
int feedStream(featdist_stream* stream, const featdist_view& frames);
int finishStream(featdist_stream* stream);

}  // namespace featdist
