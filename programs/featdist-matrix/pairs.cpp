// The lines of a run, in chunks on the worker pool: only the window's results are ever held,
// however many lines.
#include "pairs.h"

#include <algorithm>
#include <vector>

#include "grid.h"
#include "pool.h"

namespace programs::matrix {

namespace {

// Chunks in the window per thread: enough that a thread rarely waits for a slow neighbour.
constexpr int64_t CHUNKS_PER_THREAD = 64;
// Pairs in a chunk at most: a few milliseconds of work for featdist's common sizes.
constexpr int64_t MAX_CHUNK = 256;

// Whether featdist would compare the pair at all: FEATDIST_OK, or why not.
int checkPair(const loadedFile& ref, const loadedFile& test) {
    if (ref.status != FEATDIST_OK) return ref.status;
    if (test.status != FEATDIST_OK) return test.status;
    return featdist_check_frames(ref.seq, test.seq);
}

featdist_view viewOf(const loadedFile& f) {
    featdist_view v{};
    featdist_seq_view(f.seq, &v);
    return v;
}

lineResult lineOf(featdist_workspace* ws, const linePlan& plan, int64_t k, std::vector<int>& checked) {
    const corpus& c = *plan.files;
    if (!plan.nearest) {
        const pairFiles f = pairFilesOf(c, k);
        const loadedFile& ref = c.files[c.refs[f.ref]];
        const loadedFile& test = c.files[c.tests[f.test]];
        const batch::pairResult r = batch::comparePair(ws, checkPair(ref, test), viewOf(ref), viewOf(test), plan.linear);
        return {-1, r.value, r.status};
    }
    const loadedFile& test = c.files[c.tests[k]];
    for (size_t r = 0; r < c.refs.size(); ++r) checked[r] = checkPair(c.files[c.refs[r]], test);
    const batch::nearestLine n = batch::nearestLineOf(ws, plan.refset, static_cast<int>(c.refs.size()), checked.data(),
                                    viewOf(test), plan.exhaustive, plan.linear);
    return {n.index, n.value, n.status};
}

}  // namespace

pairFiles pairFilesOf(const corpus& c, int64_t k) {
    const batch::gridCell cell = batch::cellOf(k, static_cast<int64_t>(c.tests.size()));
    return {cell.row, cell.col};
}

void markNeeded(corpus& c, bool nearest, lineRange lines) {
    if (lines.first >= lines.end) return;
    if (nearest) {
        for (int ref : c.refs) c.files[ref].needed = true;
        for (int64_t t = lines.first; t < lines.end; ++t) c.files[c.tests[t]].needed = true;
        return;
    }
    batch::forEachMet(lines.first, lines.end, static_cast<int64_t>(c.tests.size()),
               [&c](int64_t r) { c.files[c.refs[r]].needed = true; },
               [&c](int64_t t) { c.files[c.tests[t]].needed = true; });
}

bool runLines(const linePlan& plan, int threads, const resultSink& sink, progressLine& progress) {
    const int64_t first = plan.lines.first;
    const int64_t total = plan.lines.end - first;
    if (total <= 0) return true;
    const auto nref = static_cast<int64_t>(plan.files->refs.size());
    // A line with nearest is a pair for every reference.
    const int64_t most = plan.nearest ? std::max<int64_t>(1, MAX_CHUNK / nref) : MAX_CHUNK;
    batch::poolRun run{};
    run.count = total;
    run.chunk = std::clamp<int64_t>(total / (threads * CHUNKS_PER_THREAD), 1, most);
    run.window = batch::poolWindow(total, threads, run.chunk, CHUNKS_PER_THREAD);
    std::vector<lineResult> ring(static_cast<size_t>(run.window));
    const batch::workerSpaces ws(std::min<int64_t>(threads, total));
    run.work = [&](int w, int64_t a, int64_t b) {
        std::vector<int> checked(plan.nearest ? plan.files->refs.size() : 0);
        for (int64_t k = a; k < b; ++k)
            ring[static_cast<size_t>(k % run.window)] =
                lineOf(ws.spaces[static_cast<size_t>(w)], plan, first + k, checked);
    };
    run.handOver = [&](int64_t a, int64_t b) {
        return sink(first + a, &ring[static_cast<size_t>(a % run.window)], b - a);
    };
    const int64_t pairs = plan.nearest ? nref : 1;
    run.waiting = [&](int64_t handed) {
        showProgress(progress, "pairs", handed * pairs, total * pairs);
        return true;
    };
    return batch::runPool(run, threads, progress.program);
}

}  // namespace programs::matrix
