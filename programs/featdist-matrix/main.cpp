// featdist-matrix: compares many pairs of feature files in one process, on every core, and
// prints one line per pair (or per test with --nearest), in order.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "loading.h"
#include "matrix_options.h"
#include "pairs.h"
#include "matrix_report.h"
#include "run.h"

using namespace programs;
using namespace programs::matrix;

namespace {

constexpr const char* PROGRAM = "featdist-matrix";

// Reads the files the run needs, then compares and prints in order. Returns 0 when every line
// printed is ok, 1 when one is not or output failed, 2 when memory runs out before any output.
int work(matrixOptions& o, bool showProgress) {
    for (const givenPath& list : o.given.emptyLists)
        std::fprintf(stderr, "featdist-matrix: list '%s' holds no path\n", list.path.c_str());
    corpus c = makeCorpus(o.given.paths, !o.given.testsGiven);
    std::vector<givenPath>().swap(o.given.paths);
    setAudioOptions(c, c.refs, o.audio);
    setAudioOptions(c, c.tests, o.audio);
    const auto nref = static_cast<int64_t>(c.refs.size());
    const auto ntest = static_cast<int64_t>(c.tests.size());
    const lineRange lines = shareOf(o.nearest ? ntest : nref * ntest, o.shareK, o.shareN);
    markNeeded(c, o.nearest, lines);
    if (const int end = readNeeded(PROGRAM, c, o.jobs, FEATDIST_MAXNFRAME, showProgress); end >= 0)
        return end;
    const std::unique_ptr<featdist_refset, decltype(&featdist_refset_free)> refset(
        o.nearest ? refsetOf(c, c.refs) : nullptr, featdist_refset_free);
    if (o.nearest && refset == nullptr) return outOfMemory(PROGRAM, nullptr);

    report r = startReport(c, o);
    if (o.shareK == 1) addHeader(r);
    const linePlan plan{&c, refset.get(), o.linear, o.nearest, o.exhaustive, lines};
    progressLine progress = startProgress(PROGRAM, showProgress);
    runLines(plan, o.jobs,
             [&r](int64_t index, const lineResult* results, int64_t n) { return addLines(r, index, results, n); },
             progress);
    clearProgress(progress);
    if (!finishOutput(PROGRAM, r.out)) return STATUS_NOT_ALL;
    return r.anyNotOk ? STATUS_NOT_ALL : STATUS_ALL_DONE;
}

}  // namespace

int main(int argc, char** argv) { return runProgram(PROGRAM, argc, argv, parseCommandLine, usageText, work); }
