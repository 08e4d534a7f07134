// The worker pool: workers claim chunks no further ahead of the hand-over than the window
// allows, and the calling thread hands each finished chunk on in order.
#include "pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "workers.h"

namespace batch {

namespace {

using steadyClock = std::chrono::steady_clock;

struct poolState {
    const poolRun& run;
    int64_t slots;                  // chunks in the window
    std::mutex m;                   // guards everything below
    std::condition_variable space;  // the window moved, or the run ends
    std::condition_variable ready;  // a chunk is done, or a worker failed
    std::vector<char> chunkDone;    // per chunk slot: its items are all done
    int64_t next = 0;               // the first item not yet claimed
    int64_t handed = 0;             // the first item not yet handed over
    bool stop = false;              // the run ends early
    std::exception_ptr failure;     // what a worker threw first
};

int64_t slotOf(const poolState& s, int64_t k) { return k / s.run.chunk % s.slots; }

void poolWorker(poolState& s, int worker) {
    const poolRun& run = s.run;
    std::unique_lock lk(s.m);
    for (;;) {
        s.space.wait(lk, [&] { return s.stop || s.next >= run.count || s.next - s.handed < run.window; });
        if (s.stop || s.next >= run.count) break;
        const int64_t a = s.next, b = std::min(a + run.chunk, run.count);
        s.next = b;
        lk.unlock();
        try {
            run.work(worker, a, b);
        } catch (...) {
            lk.lock();
            if (!s.failure) s.failure = std::current_exception();
            s.stop = true;
            s.space.notify_all();
            s.ready.notify_one();
            break;
        }
        lk.lock();
        s.chunkDone[static_cast<size_t>(slotOf(s, a))] = 1;
        s.ready.notify_one();
    }
}

// Whether the run goes on after asking waiting, which is asked at most every POOL_POLL_MS
// unless force.
bool goOn(const poolRun& run, int64_t handed, steadyClock::time_point& asked, bool force) {
    if (!run.waiting) return true;
    const auto now = steadyClock::now();
    if (!force && now - asked < std::chrono::milliseconds(POOL_POLL_MS)) return true;
    asked = now;
    return run.waiting(handed);
}

// The whole run on the calling thread, when no worker could be started.
bool runHere(const poolRun& run) {
    steadyClock::time_point asked{};
    for (int64_t a = 0; a < run.count; a += run.chunk) {
        const int64_t b = std::min(a + run.chunk, run.count);
        run.work(0, a, b);
        if (!run.handOver(a, b) || !goOn(run, b, asked, false)) return false;
    }
    return true;
}

// Ends the workers however the calling thread leaves runPool: the run stopped (and the work
// under way asked to end) unless it was handed over whole, then every thread joined.
struct poolEnd {
    poolState& s;
    std::vector<std::jthread>& workers;
    ~poolEnd() {
        bool early;
        {
            std::lock_guard lk(s.m);
            early = s.handed < s.run.count;
            s.stop = true;
        }
        s.space.notify_all();
        if (early && s.run.interrupt) s.run.interrupt();
        workers.clear();
    }
};

}  // namespace

int64_t poolWindow(int64_t count, int threads, int64_t chunk, int64_t chunksPerThread) {
    const int64_t chunks = (count + chunk - 1) / chunk;
    return std::max<int64_t>(1, std::min(chunks, threads * chunksPerThread)) * chunk;
}

workerSpaces::workerSpaces(int64_t n) : spaces(static_cast<size_t>(std::max<int64_t>(n, 1))) {
    for (featdist_workspace*& ws : spaces) ws = featdist_workspace_new();
}

workerSpaces::~workerSpaces() {
    for (featdist_workspace* ws : spaces) featdist_workspace_free(ws);
}

bool runPool(const poolRun& run, int threads, const char* program) {
    if (run.count <= 0) return true;
    poolState s{run, run.window / run.chunk, {}, {}, {}, {}, 0, 0, false, nullptr};
    s.chunkDone.assign(static_cast<size_t>(s.slots), 0);
    const int64_t chunks = (run.count + run.chunk - 1) / run.chunk;
    const int n = static_cast<int>(std::min<int64_t>(threads, chunks));
    std::vector<std::jthread> workers;
    int started = 0;
    {
        poolEnd end{s, workers};
        started = startWorkers(workers, n, [&s](int w) { poolWorker(s, w); }, program);
        if (started > 0) {
            steadyClock::time_point asked{};  // the first hand-over is shown at once
            std::unique_lock lk(s.m);
            while (s.handed < run.count) {
                const auto nextDone = [&] {
                    return s.failure || s.chunkDone[static_cast<size_t>(slotOf(s, s.handed))] != 0;
                };
                if (!s.ready.wait_for(lk, std::chrono::milliseconds(POOL_POLL_MS), nextDone)) {
                    const int64_t handed = s.handed;
                    lk.unlock();
                    if (!goOn(run, handed, asked, true)) return false;
                    lk.lock();
                    continue;
                }
                if (s.failure) break;
                // A piece that ends at a multiple of the window lies in one stretch of a ring.
                const int64_t from = s.handed;
                const int64_t limit = std::min(run.count, (from / run.window + 1) * run.window);
                int64_t upto = from;
                while (upto < limit && s.chunkDone[static_cast<size_t>(slotOf(s, upto))] != 0) {
                    s.chunkDone[static_cast<size_t>(slotOf(s, upto))] = 0;
                    upto = std::min(upto + run.chunk, limit);
                }
                // No worker claims these items' slots again before handed moves past them, so
                // their results are read here without the lock.
                lk.unlock();
                if (!run.handOver(from, upto) || !goOn(run, upto, asked, false)) return false;
                lk.lock();
                s.handed = upto;
                s.space.notify_all();
            }
        }
    }
    if (s.failure) std::rethrow_exception(s.failure);
    if (started == 0) return runHere(run);
    return true;
}

}  // namespace batch
