// featdist-spot: where templates occur in recordings of any length, by featdist's D, exactly:
// the segments of each recording nearest to each template, or each recording's transcription
// by all templates, one line per match, in order.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corpus.h"
#include "loading.h"
#include "options.h"
#include "progress.h"
#include "report.h"
#include "search.h"
#include "stream.h"
#include "share.h"
#include "workers.h"
#include "writeall.h"

using namespace featdist;

namespace {

constexpr int STATUS_ALL_SEARCHED = 0;
constexpr int STATUS_NOT_ALL = 1;  // a search could not be made, or output failed
constexpr int STATUS_USAGE = 2;

// Output is written in pieces of about this size, always whole lines.
constexpr size_t FLUSH_AT = 64 * 1024;

int printOnly(const std::string& text) {
    if (writeAll(1, text.data(), text.size())) return STATUS_ALL_SEARCHED;
    std::fputs("featdist-spot: error: cannot write standard output.\n", stderr);
    return STATUS_NOT_ALL;
}

// The templates, then the pause templates, as a set for the transcriptions; a template that
// cannot be compared stands in as an empty view, which no search uses. nullptr without memory.
featdist_refset* refsetOf(const corpus& c) {
    std::vector<featdist_view> views;
    std::vector<int> all = c.refs;
    all.insert(all.end(), c.pauses.begin(), c.pauses.end());
    for (int r : all) {
        featdist_view v{nullptr, 0, 1, 0};
        if (c.files[r].status == FEATDIST_OK) featdist_seq_view(c.files[r].seq, &v);
        views.push_back(v);
    }
    featdist_refset* set = nullptr;
    featdist_refset_new(views.data(), static_cast<int>(views.size()), &set);
    return set;
}

int run(int argc, char** argv) {
    spotOptions o;
    const std::string usageError = parseCommandLine(argc, argv, o);
    if (!usageError.empty()) {
        std::fprintf(stderr, "featdist-spot: %s\nTry 'featdist-spot --help'.\n", usageError.c_str());
        return STATUS_USAGE;
    }
    if (o.help) return printOnly(usageText());
    if (o.version) return printOnly(std::string("featdist-spot ") + featdist_version() + "\n");
    if (o.jobs == 0) o.jobs = availableProcessors(MAXJOBS);
    const bool showProgress = o.progress == progressMode::on ||
                              (o.progress == progressMode::automatic && isatty(2));

    corpus c = makeCorpus(o.given.paths, false);
    std::vector<givenPath>().swap(o.given.paths);
    const lineRange share = shareOf(searchCount(c, o), o.shardK, o.shardN);
    markNeeded(c, o, share.first, share.end);
    // Recordings read as they arrive are read by their transcription, not before.
    std::vector<char> arriving(c.files.size(), 0);
    for (size_t f = 0; f < c.files.size(); ++f)
        if (c.files[f].needed && readsAsItArrives(c.files[f].path, o)) {
            arriving[f] = 1;
            c.files[f].needed = false;
        }

    smallerStacks();
    progressLine progress = startProgress("featdist-spot", showProgress);
    // Recordings are as long as memory allows; the line format and its checks stay.
    loadNeeded(c, o.jobs, FEATDIST_MAX_FRAMES, progress);
    clearProgress(progress);
    for (const loadedFile& f : c.files)
        if (f.needed && f.status == FEATDIST_NO_MEMORY) {
            std::fprintf(stderr, "featdist-spot: %s: out of memory\n", f.path.c_str());
            return STATUS_USAGE;
        }
    reportUnreadable(c, "featdist-spot");
    bool allSearched = true;
    for (const loadedFile& f : c.files) allSearched = allSearched && (!f.needed || f.status == FEATDIST_OK);

    const bool transcribing = o.transcribe != transcription::none;
    featdist_refset* set = transcribing ? refsetOf(c) : nullptr;
    if (transcribing && set == nullptr) {
        std::fputs("featdist-spot: out of memory\n", stderr);
        return STATUS_USAGE;
    }
    std::string pending = o.shardK == 1 ? headerLine() : "";
    bool writeFailed = false;
    progress = startProgress("featdist-spot", showProgress);
    const auto sink = [&](int64_t k, const searchResult& r) {
        appendMatches(pending, c, o, k, r);
        allSearched = allSearched && r.complete;
        if (!r.messages.empty()) {
            clearProgress(progress);
            std::fputs(r.messages.c_str(), stderr);
        }
        if (pending.size() >= FLUSH_AT) {
            writeFailed = !writeAll(1, pending.data(), pending.size());
            pending.clear();
        }
        return !writeFailed;
    };
    // The searches run in order; a recording that arrives as it is read takes its place in
    // that order, after every search before it has been written.
    for (int64_t from = share.first, k = share.first; k <= share.end && !writeFailed; ++k) {
        const bool arrives = k < share.end && o.transcribe == transcription::words &&
                             arriving[static_cast<size_t>(c.tests[static_cast<size_t>(k)])];
        if (k < share.end && !arrives) continue;
        if (from < k) runSearches({&c, &o, set, from, k}, o.jobs, sink, progress);
        from = k + 1;
        if (!arrives || writeFailed) continue;
        clearProgress(progress);
        if (!writeAll(1, pending.data(), pending.size())) {
            writeFailed = true;
            break;
        }
        pending.clear();
        bool written = true;
        allSearched = streamRecording({&c, &o, set, k, k + 1}, k,
                                      [](const std::string& lines) { return writeAll(1, lines.data(), lines.size()); },
                                      &written) && allSearched;
        writeFailed = !written;
    }
    clearProgress(progress);
    featdist_refset_free(set);
    if (writeFailed || !writeAll(1, pending.data(), pending.size())) {
        std::fputs("featdist-spot: error: cannot write standard output.\n", stderr);
        return STATUS_NOT_ALL;
    }
    return allSearched ? STATUS_ALL_SEARCHED : STATUS_NOT_ALL;
}

}  // namespace

// Everything that memory allows; without it, a message and status 2 instead of an abort.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("featdist-spot: out of memory\n", stderr);
        return STATUS_USAGE;
    }
}
