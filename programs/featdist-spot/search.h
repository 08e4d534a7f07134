// The searches of a featdist-spot run, on the worker pool, handed over in order; each
// recording read when its first search comes up and released after its last.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "spot_options.h"
#include "progress.h"
#include "share.h"

namespace programs::spot {

// One search: a template in a recording, or with --transcribe every template in one.
struct searchResult {
    std::vector<featdist_match> matches;  // in the order they are printed
    std::string messages;                 // what to say on standard error, whole lines
    bool complete;                        // searched, with nothing to say
};

// Search k of a run is, with --transcribe, recording k; else template k % templates in
// recording k / templates.
struct searchPlan {
    corpus* files;                  // templates c.refs, read before; recordings c.tests
    const spotOptions* options;
    const featdist_refset* refset;  // the templates, then the pause templates, for --transcribe
    lineRange searches;             // the searches to make: [first, end)
};

// The recording and the template of search k, as positions in c.tests and c.refs (the
// template -1 with --transcribe).
struct searchFiles {
    int64_t recording;
    int64_t tmpl;
};
searchFiles searchFilesOf(const corpus& c, const spotOptions& o, int64_t k);

// The number of searches of a run.
int64_t searchCount(const corpus& c, const spotOptions& o);

// Marks needed every template and pause template that the searches [first, end) use: the
// files read before the searches begin.
void markTemplates(corpus& c, const spotOptions& o, lineRange searches);

// The roles of the templates, then the pause templates, of a transcription of rec: each that
// can be compared with it in its role, the others none, saying why into out.
std::vector<unsigned char> rolesIn(const searchPlan& plan, const loadedFile& rec, searchResult& out);

// What featdist-spot says when a word of the transcription of rec reaches the bound.
std::string boundMessage(const searchPlan& plan, const loadedFile& rec, const featdist_match& w);

// The line that says how often the longest wait acted on rec, or "" when it never did.
std::string waitMessage(const searchPlan& plan, const loadedFile& rec, long long waited);

// The line that says a search of rec ended with status: its message.
std::string statusMessage(const loadedFile& rec, int status);

// Takes the result of search k, the message of a recording that could not be read included;
// false stops the run.
using searchSink = std::function<bool(int64_t k, const searchResult& result)>;

// Makes the searches of plan on up to threads threads, each with a workspace of its own, and
// calls sink on the calling thread with every result in order, showing progress meanwhile in
// frames of the recordings searched. Returns false when the run stopped early: sink stopped
// it, or memory could not hold a recording, whose path is then in *noMemoryFor.
bool runSearches(const searchPlan& plan, int threads, const searchSink& sink,
                 progressLine& progress, std::string* noMemoryFor);

}  // namespace programs::spot
