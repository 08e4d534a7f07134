// The one worker pool of the programs and the Python package: items done on worker threads in
// chunks and handed over in order on the calling thread, never more of them at once than a
// window holds, so that a run's memory does not grow with its length.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "featdist/featdist.h"

namespace batch {

// A run of items [0, count).
struct poolRun {
    int64_t count;
    // Items claimed at once by a worker; a chunk is handed over whole. At least 1.
    int64_t chunk;
    // Most items claimed and not yet handed over: item k is claimed only once every item up to
    // k - window has been handed over, so a ring of window results, item k's at k % window,
    // holds every result in flight. A multiple of chunk.
    int64_t window;
    // Does items [first, end) as worker worker, 0 up to the threads asked for (the calling
    // thread is worker 0 when no thread could be started). Runs on the workers, one chunk at a
    // time each.
    std::function<void(int worker, int64_t first, int64_t end)> work;
    // Takes items [first, end), done, on the calling thread in order; false ends the run.
    std::function<bool(int64_t first, int64_t end)> handOver;
    // Called on the calling thread between waits of POOL_POLL and between chunks that it does
    // itself, with the items handed over so far; false ends the run. May be empty.
    std::function<bool(int64_t handed)> waiting;
    // Asks the work under way to end soon, when the run ends early. May be empty.
    std::function<void()> interrupt;
};

// How long the calling thread waits at most between calls of waiting.
constexpr int POOL_POLL_MS = 50;

// The window of a run of count items on threads threads in chunks of chunk: chunksPerThread
// chunks for each thread (fewer when the run is shorter), a multiple of chunk.
int64_t poolWindow(int64_t count, int threads, int64_t chunk, int64_t chunksPerThread);

// Does run on up to threads threads (as many as the system starts; none: the calling thread
// does every chunk itself), the calling thread handing results over in order meanwhile.
// Returns true when every item was handed over, false when handOver or waiting ended the run.
// The threads are joined before it returns, however it returns, and an exception that
// handOver or waiting throws passes through once they are. program names the run in the one
// line said on standard error when the system starts fewer threads than asked; null says
// nothing.
bool runPool(const poolRun& run, int threads, const char* program);

// A workspace for each worker of a run, made before the run starts (so that any thread may
// read one's progress) and released with the record; a null one had no memory.
struct workerSpaces {
    std::vector<featdist_workspace*> spaces;
    explicit workerSpaces(int64_t n);
    workerSpaces(const workerSpaces&) = delete;
    workerSpaces& operator=(const workerSpaces&) = delete;
    ~workerSpaces();
};

}  // namespace batch
