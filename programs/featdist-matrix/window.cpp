// The pair window: workers claim chunks of consecutive pairs no further ahead of the output
// than the window allows, and the calling thread hands each finished chunk on in order.
#include "window.h"

#include "workers.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace featdist {

namespace {

// Chunks in the window per thread: enough that a thread rarely waits for a slow neighbour.
constexpr int64_t CHUNKS_PER_THREAD = 64;
// Pairs in a chunk at most: a few milliseconds of work for featdist's common sizes.
constexpr int64_t MAX_CHUNK = 256;

struct pairWindow {
    int64_t chunk;                  // pairs per chunk; chunks start at plan.first + n * chunk
    int64_t nchunks;                // chunks in the window
    std::vector<pairResult> ring;   // pair k's result at (k - first) % (chunk * nchunks)
    std::mutex m;                   // guards everything below
    std::condition_variable space;  // the window moved, or the run stops
    std::condition_variable ready;  // a chunk is done
    std::vector<char> chunkDone;    // per chunk slot: its results are all in the ring
    int64_t next;                   // the first pair not yet claimed
    int64_t written;                // the first pair not yet handed to the sink
    int64_t done = 0;               // pairs compared
    bool stop = false;              // the sink refused more
};

// The slot in w.chunkDone of the chunk that holds pair k.
int64_t chunkSlot(const pairWindow& w, const pairPlan& plan, int64_t k) {
    return (k - plan.first) / w.chunk % w.nchunks;
}

// The pair k of plan, compared in ws.
pairResult comparePairAt(featdist_workspace* ws, const pairPlan& plan, int64_t k) {
    const corpus& c = *plan.files;
    const auto nref = static_cast<int64_t>(c.refs.size());
    const auto ntest = static_cast<int64_t>(c.tests.size());
    const int64_t r = plan.testOuter ? k % nref : k / ntest;
    const int64_t t = plan.testOuter ? k / nref : k % ntest;
    return comparePair(ws, c.files[c.refs[r]], c.files[c.tests[t]], plan.linear);
}

// The results of pairs [a, b) of plan, into out[0 .. b - a). With search, [a, b) holds whole
// tests, so that each test's pairs sit together.
void compareChunk(featdist_workspace* ws, const pairPlan& plan, int64_t a, int64_t b, pairResult* out) {
    if (!plan.search) {
        for (int64_t k = a; k < b; ++k) out[k - a] = comparePairAt(ws, plan, k);
        return;
    }
    const corpus& c = *plan.files;
    const auto nref = static_cast<int64_t>(c.refs.size());
    for (int64_t k = a; k < b; k += nref)
        compareTest(ws, c, c.files[c.tests[k / nref]], plan.exhaustive, plan.linear, &out[k - a]);
}

// Claims chunks while the window has room for them and fills in their results.
void pairWorker(pairWindow& w, const pairPlan& plan) {
    featdist_workspace* ws = featdist_workspace_new();
    const auto size = static_cast<int64_t>(w.ring.size());
    std::unique_lock lk(w.m);
    for (;;) {
        w.space.wait(lk, [&] { return w.stop || w.next >= plan.end || w.next - w.written < size; });
        if (w.stop || w.next >= plan.end) break;
        const int64_t a = w.next, b = std::min(a + w.chunk, plan.end);
        w.next = b;
        lk.unlock();
        // A chunk starts at a multiple of its size from the first pair, so it lies in one
        // stretch of the ring.
        compareChunk(ws, plan, a, b, &w.ring[(a - plan.first) % size]);
        lk.lock();
        w.chunkDone[chunkSlot(w, plan, a)] = 1;
        w.done += b - a;
        w.ready.notify_one();
    }
    lk.unlock();
    featdist_workspace_free(ws);
}

// The whole plan on the calling thread, when no worker thread could be started: each chunk
// compared, then handed on.
bool runSerially(const pairPlan& plan, int64_t chunk, const resultSink& sink,
                 progressLine& progress) {
    featdist_workspace* ws = featdist_workspace_new();
    std::vector<pairResult> results(static_cast<size_t>(chunk));
    bool accepted = true;
    for (int64_t a = plan.first; a < plan.end && accepted; a += chunk) {
        const int64_t b = std::min(a + chunk, plan.end);
        compareChunk(ws, plan, a, b, results.data());
        accepted = sink(a, results.data(), b - a);
        showProgress(progress, "pairs", b - plan.first, plan.end - plan.first);
    }
    featdist_workspace_free(ws);
    return accepted;
}

// Hands the results of pairs [from, to) to sink, in at most two pieces where the ring wraps.
bool handOver(const pairWindow& w, const pairPlan& plan, int64_t from, int64_t to,
              const resultSink& sink) {
    const auto size = static_cast<int64_t>(w.ring.size());
    while (from < to) {
        const int64_t at = (from - plan.first) % size;
        const int64_t n = std::min(to - from, size - at);
        if (!sink(from, w.ring.data() + at, n)) return false;
        from += n;
    }
    return true;
}

}  // namespace

bool runPairs(const pairPlan& plan, int threads, const resultSink& sink, progressLine& progress) {
    const int64_t total = plan.end - plan.first;
    if (total <= 0) return true;
    pairWindow w;
    w.chunk = std::clamp<int64_t>(total / (threads * CHUNKS_PER_THREAD), 1, MAX_CHUNK);
    if (plan.search) {
        const auto nref = static_cast<int64_t>(plan.files->refs.size());
        w.chunk = (w.chunk + nref - 1) / nref * nref;
    }
    const int64_t chunks = (total + w.chunk - 1) / w.chunk;
    const int n = static_cast<int>(std::min<int64_t>(threads, chunks));
    w.nchunks = std::min<int64_t>(chunks, n * CHUNKS_PER_THREAD);
    w.ring.resize(static_cast<size_t>(w.chunk * w.nchunks));
    w.chunkDone.assign(static_cast<size_t>(w.nchunks), 0);
    w.next = w.written = plan.first;

    std::vector<std::jthread> workers;
    if (startWorkers(workers, n, [&w, &plan] { pairWorker(w, plan); }, "featdist-matrix") == 0)
        return runSerially(plan, w.chunk, sink, progress);

    bool accepted = true;
    std::unique_lock lk(w.m);
    while (w.written < plan.end) {
        const auto nextDone = [&] { return w.chunkDone[chunkSlot(w, plan, w.written)] != 0; };
        if (!w.ready.wait_for(lk, std::chrono::milliseconds(50), nextDone)) {
            showProgress(progress, "pairs", w.done, total);
            continue;
        }
        int64_t upto = w.written;
        while (upto < plan.end && w.chunkDone[chunkSlot(w, plan, upto)] != 0) {
            w.chunkDone[chunkSlot(w, plan, upto)] = 0;
            upto = std::min(upto + w.chunk, plan.end);
        }
        const int64_t from = w.written, doneNow = w.done;
        // The chunks up to upto are finished and no worker may claim their slots again before
        // written moves past them, so the ring is read here without the lock.
        lk.unlock();
        accepted = handOver(w, plan, from, upto, sink);
        showProgress(progress, "pairs", doneNow, total);
        lk.lock();
        w.written = upto;
        if (!accepted) w.stop = true;
        w.space.notify_all();
        if (!accepted) break;
    }
    return accepted;
}

}  // namespace featdist
