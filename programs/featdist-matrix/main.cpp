// featdist-matrix: compares many pairs of feature files in one process, on every core, and
// prints one line per pair (or per test with --nearest), in order.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "loading.h"
#include "options.h"
#include "progress.h"
#include "report.h"
#include "shard.h"
#include "window.h"
#include "workers.h"
#include "writeall.h"

using namespace featdist;

namespace {

constexpr int STATUS_ALL_OK = 0;
constexpr int STATUS_NOT_ALL_OK = 1;  // some line is not ok, or output failed
constexpr int STATUS_USAGE = 2;

// Writes text to standard output as the whole of a run's output.
int printOnly(const std::string& text) {
    if (writeAll(1, text.data(), text.size())) return STATUS_ALL_OK;
    std::fputs("featdist-matrix: error: cannot write standard output.\n", stderr);
    return STATUS_NOT_ALL_OK;
}

// The first file that could not be read for want of memory, or nullptr.
const loadedFile* outOfMemory(const corpus& c) {
    for (const loadedFile& f : c.files)
        if (f.needed && f.status == FEATDIST_NO_MEMORY) return &f;
    return nullptr;
}

// Ends a run that memory does not allow, naming what it could not hold (nullptr: the run).
int outOfMemoryEnd(const char* what = nullptr) {
    if (what != nullptr)
        std::fprintf(stderr, "featdist-matrix: %s: out of memory\n", what);
    else
        std::fputs("featdist-matrix: out of memory\n", stderr);
    return STATUS_USAGE;
}

int run(int argc, char** argv);

}  // namespace

// Everything that memory allows; without it, a message and status 2 instead of an abort (what
// was written by then stays written).
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return outOfMemoryEnd();
    }
}

namespace {

// Parses the command line, reads the files the run needs, then compares and prints in order.
// Returns 0 when every line printed is ok, 1 when one is not or output failed, 2 on misuse or
// when memory runs out before any output.
int run(int argc, char** argv) {
    matrixOptions o;
    const std::string usageError = parseCommandLine(argc, argv, o);
    if (!usageError.empty()) {
        std::fprintf(stderr, "featdist-matrix: %s\nTry 'featdist-matrix --help'.\n",
                     usageError.c_str());
        return STATUS_USAGE;
    }
    if (o.help) return printOnly(usageText());
    if (o.version) return printOnly(std::string("featdist-matrix ") + featdist_version() + "\n");
    for (const givenPath& list : o.given.emptyLists)
        std::fprintf(stderr, "featdist-matrix: list '%s' holds no path\n", list.path.c_str());
    if (o.jobs == 0) o.jobs = availableProcessors(MAXJOBS);
    const bool showProgress = o.progress == progressMode::on ||
                              (o.progress == progressMode::automatic && isatty(2));

    corpus c = makeCorpus(o.given.paths, !o.given.testsGiven);
    std::vector<givenPath>().swap(o.given.paths);
    const auto nref = static_cast<int64_t>(c.refs.size());
    const auto ntest = static_cast<int64_t>(c.tests.size());
    const lineRange lines = shareOf(o.nearest ? ntest : nref * ntest, o.shardK, o.shardN);
    markNeeded(c, o.nearest, lines);

    smallerStacks();
    progressLine progress = startProgress("featdist-matrix", showProgress);
    loadNeeded(c, o.jobs, FEATDIST_MAXNFRAME, progress);
    clearProgress(progress);
    if (const loadedFile* f = outOfMemory(c)) return outOfMemoryEnd(f->path.c_str());
    reportUnreadable(c, "featdist-matrix");
    if (o.nearest && !prepareRefset(c)) return outOfMemoryEnd();

    report r = startReport(c, o);
    if (o.shardK == 1) addHeader(r);
    const pairPlan plan{&c,
                        o.linear,
                        o.nearest,
                        o.nearest,
                        o.exhaustive,
                        o.nearest ? lines.first * nref : lines.first,
                        o.nearest ? lines.end * nref : lines.end};
    progress = startProgress("featdist-matrix", showProgress);
    runPairs(plan, o.jobs,
             [&r](int64_t index, const pairResult* results, int64_t n) {
                 return addResults(r, index, results, n);
             },
             progress);
    clearProgress(progress);
    if (!finishReport(r)) {
        std::fputs("featdist-matrix: error: cannot write standard output.\n", stderr);
        return STATUS_NOT_ALL_OK;
    }
    return r.anyNotOk ? STATUS_NOT_ALL_OK : STATUS_ALL_OK;
}

}  // namespace
