// Parallel loading: each thread of the pool takes the next unread file and reads it.
#include "loading.h"

#include <cstdio>
#include <vector>

#include "pool.h"
#include "run.h"

namespace programs {

void loadNeeded(corpus& c, int threads, int maxframes, progressLine& progress) {
    std::vector<int> todo;  // indices of the files to read
    for (size_t i = 0; i < c.files.size(); ++i)
        if (c.files[i].needed) todo.push_back(static_cast<int>(i));
    const auto total = static_cast<int64_t>(todo.size());
    batch::poolRun run{};
    run.count = total;
    run.chunk = 1;
    // The files are kept whatever the window: it bounds nothing but the claims.
    run.window = batch::poolWindow(total, threads, run.chunk, 16);
    run.work = [&](int, int64_t a, int64_t b) {
        for (int64_t k = a; k < b; ++k) loadFile(c.files[static_cast<size_t>(todo[static_cast<size_t>(k)])], maxframes);
    };
    run.handOver = [](int64_t, int64_t) { return true; };
    run.waiting = [&](int64_t handed) {
        showProgress(progress, "files", handed, total);
        return true;
    };
    batch::runPool(run, threads, progress.program);
}

std::string unreadableMessage(const loadedFile& f, const char* program) {
    const std::string head = std::string(program) + ": " + f.path + ": ";
    // An audio file's fault is the front end's, in its own words.
    if (f.audio) return head + featdist_status_message(f.status) + "\n";
    size_t n = 0;
    featdist_load_message(nullptr, 0, f.status, f.line, f.path.c_str(), &n);
    if (n == 0) return head + featdist_status_message(f.status) + "\n";
    std::vector<char> message(n + 1);
    featdist_load_message(message.data(), message.size(), f.status, f.line, f.path.c_str(), nullptr);
    return head + message.data();
}

int readNeeded(const char* program, corpus& c, int threads, int maxframes, bool progress) {
    progressLine line = startProgress(program, progress);
    loadNeeded(c, threads, maxframes, line);
    clearProgress(line);
    for (const loadedFile& f : c.files)
        if (f.needed && f.status == FEATDIST_NO_MEMORY) return outOfMemory(program, f.path.c_str());
    reportUnreadable(c, program);
    return -1;
}

void reportUnreadable(const corpus& c, const char* program) {
    for (const loadedFile& f : c.files)
        if (f.needed && f.status != FEATDIST_OK) std::fputs(unreadableMessage(f, program).c_str(), stderr);
}

}  // namespace programs
