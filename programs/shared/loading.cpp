// Parallel loading: each thread takes the next unread file and reads it.
#include "loading.h"

#include "workers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace featdist {

namespace {

struct loadQueue {
    std::vector<int> todo;          // indices of the files to read
    std::atomic<size_t> next{0};    // the next entry of todo to take
    std::atomic<int64_t> done{0};   // files read
    std::mutex m;
    std::condition_variable finished;
    int running = 0;                // threads still reading, under m
};

// Takes files from q until none is left.
void loadWorker(corpus& c, loadQueue& q, int maxframes) {
    size_t k;
    while ((k = q.next.fetch_add(1)) < q.todo.size()) {
        loadFile(c.files[q.todo[k]], maxframes);
        q.done.fetch_add(1);
    }
    std::lock_guard lk(q.m);
    if (--q.running == 0) q.finished.notify_one();
}

}  // namespace

void loadNeeded(corpus& c, int threads, int maxframes, progressLine& progress) {
    loadQueue q;
    for (size_t i = 0; i < c.files.size(); ++i)
        if (c.files[i].needed) q.todo.push_back(static_cast<int>(i));
    if (q.todo.empty()) return;
    const int n = std::min<int>(threads, static_cast<int>(q.todo.size()));
    q.running = n;
    std::vector<std::jthread> workers;
    const int started =
        startWorkers(workers, n, [&c, &q, maxframes] { loadWorker(c, q, maxframes); },
                     progress.program);
    if (started == 0) {
        // No thread at all: the calling thread reads every file itself.
        q.running = 1;
        loadWorker(c, q, maxframes);
        return;
    }
    {
        std::lock_guard lk(q.m);
        q.running -= n - started;
    }
    std::unique_lock lk(q.m);
    const auto total = static_cast<int64_t>(q.todo.size());
    while (!q.finished.wait_for(lk, std::chrono::milliseconds(50), [&] { return q.running == 0; }))
        showProgress(progress, "files", q.done.load(), total);
}

void reportUnreadable(const corpus& c, const char* program) {
    std::vector<char> message;
    for (const loadedFile& f : c.files) {
        if (!f.needed || f.status == FEATDIST_OK) continue;
        size_t n = 0;
        featdist_load_message(nullptr, 0, f.status, f.line, f.path.c_str(), &n);
        if (n == 0) {
            std::fprintf(stderr, "%s: %s: %s\n", program, f.path.c_str(),
                         featdist_status_message(f.status));
            continue;
        }
        message.resize(n + 1);
        featdist_load_message(message.data(), message.size(), f.status, f.line, f.path.c_str(),
                              nullptr);
        std::fprintf(stderr, "%s: %s: %s", program, f.path.c_str(), message.data());
    }
}

}  // namespace featdist
