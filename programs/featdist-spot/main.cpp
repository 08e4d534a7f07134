// featdist-spot: where templates occur in recordings of any length, by featdist's D, exactly:
// the segments of each recording nearest to each template, or each recording's transcription
// by all templates, one line per match, in order.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "featdist/audio.h"
#include "loading.h"
#include "spot_options.h"
#include "progress.h"
#include "spot_report.h"
#include "run.h"
#include "search.h"
#include "share.h"
#include "stream.h"

using namespace programs;
using namespace programs::spot;

namespace {

constexpr const char* PROGRAM = "featdist-spot";

// The first search from first on (before end) whose recording arrives as it is read, or end.
// Only a transcription into words streams, and there search k is recording k.
int64_t nextArriving(const corpus& c, const spotOptions& o, int64_t first, int64_t end) {
    if (o.transcribe != transcription::words) return end;
    for (int64_t k = first; k < end; ++k)
        if (readsAsItArrives(c.files[static_cast<size_t>(c.tests[static_cast<size_t>(k)])].path, o)) return k;
    return end;
}

// Reads the templates, then makes the searches and prints in order, reading each recording
// when its searches come up. Returns 0 when every search was made, 1 when one could not be or
// output failed, 2 when memory could not hold a file.
int work(spotOptions& o, bool showProgress) {
    corpus c = makeCorpus(o.given.paths, false);
    std::vector<givenPath>().swap(o.given.paths);
    // A recording is never trimmed: its words lie anywhere in it. A template both is trimmed.
    setAudioOptions(c, c.tests, o.audio & ~FEATDIST_AUDIO_TRIM);
    setAudioOptions(c, c.refs, o.audio);
    setAudioOptions(c, c.pauses, o.audio);
    const lineRange share = shareOf(searchCount(c, o), o.shareK, o.shareN);
    markTemplates(c, o, share);
    if (const int end = readNeeded(PROGRAM, c, o.jobs, FEATDIST_MAX_FRAMES, showProgress); end >= 0)
        return end;
    bool allSearched = true;
    for (const loadedFile& f : c.files) allSearched = allSearched && (!f.needed || f.status == FEATDIST_OK);

    std::vector<int> templates = c.refs;
    templates.insert(templates.end(), c.pauses.begin(), c.pauses.end());
    const bool transcribing = o.transcribe != transcription::none;
    const std::unique_ptr<featdist_refset, decltype(&featdist_refset_free)> set(
        transcribing ? refsetOf(c, templates) : nullptr, featdist_refset_free);
    if (transcribing && set == nullptr) return outOfMemory(PROGRAM, nullptr);

    output out;
    if (o.shareK == 1) out.pending = headerLine();
    progressLine progress = startProgress(PROGRAM, showProgress);
    const auto sink = [&](int64_t k, const searchResult& r) {
        appendMatches(out.pending, c, o, k, r);
        allSearched = allSearched && r.complete;
        if (!r.messages.empty()) {
            clearProgress(progress);
            std::fputs(r.messages.c_str(), stderr);
        }
        return flush(out);
    };
    std::string noMemoryFor;
    // The searches run in order: those of whole recordings in runs on the pool, and between
    // them each recording that arrives as it is read, in its place, once every search before
    // it has been written.
    for (int64_t from = share.first; from <= share.end && !out.failed;) {
        const int64_t k = nextArriving(c, o, from, share.end);
        if (from < k && !runSearches({&c, &o, set.get(), {from, k}}, o.jobs, sink, progress, &noMemoryFor) &&
            !noMemoryFor.empty())
            break;
        if (k == share.end) break;
        from = k + 1;
        if (!flush(out, true)) continue;
        clearProgress(progress);
        allSearched = streamRecording({&c, &o, set.get(), {k, k + 1}}, k,
                                      [&out](const std::string& lines) {
                                          out.pending += lines;
                                          return flush(out, true);
                                      }) &&
                      allSearched;
    }
    clearProgress(progress);
    if (!finishOutput(PROGRAM, out)) return STATUS_NOT_ALL;
    if (!noMemoryFor.empty()) return outOfMemory(PROGRAM, noMemoryFor.c_str());
    return allSearched ? STATUS_ALL_DONE : STATUS_NOT_ALL;
}

}  // namespace

int main(int argc, char** argv) { return runProgram(PROGRAM, argc, argv, parseCommandLine, usageText, work); }
