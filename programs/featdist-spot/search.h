// The searches of a featdist-spot run, on several threads, handed over in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "options.h"
#include "progress.h"

namespace featdist {

// One search: a template in a recording, or with --transcribe every template in one.
struct searchResult {
    std::vector<featdist_match> matches;  // in the order they are printed
    std::string messages;                 // what to say on standard error, whole lines
    bool complete;                        // searched, with nothing to say
};

struct searchPlan {
    const corpus* files;           // templates are c.refs, recordings c.tests
    const spotOptions* options;
    const featdist_refset* refset; // the templates, for --transcribe
    int64_t first;                 // the searches to make: [first, end); search k is the
    int64_t end;                   // recording k / templates and template k % templates, or
                                   // with --transcribe recording k
};

// The roles of the templates, then the pause templates, of a transcription of rec: each that
// can be compared with it in its role, the others none, saying why into out.
std::vector<unsigned char> rolesIn(const searchPlan& plan, const loadedFile& rec, searchResult& out);

// What featdist-spot says when a word of the transcription of rec reaches the bound.
std::string boundMessage(const searchPlan& plan, const loadedFile& rec, const featdist_match& w);

// The number of searches of a run.
int64_t searchCount(const corpus& c, const spotOptions& o);

// Marks needed every file that the searches [first, end) read.
void markNeeded(corpus& c, const spotOptions& o, int64_t first, int64_t end);

// Takes the result of search k; false stops the run.
using searchSink = std::function<bool(int64_t k, const searchResult& result)>;

// Makes the searches of plan on up to threads threads, each with a workspace of its own, and
// calls sink on the calling thread with every result in order, showing progress meanwhile in
// frames of the recordings searched. Returns false when sink stopped the run.
bool runSearches(const searchPlan& plan, int threads, const searchSink& sink,
                 progressLine& progress);

}  // namespace featdist
