// The frame of a program's run.
#include "run.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "featdist/featdist.h"
#include "workers.h"
#include "writeall.h"

namespace programs {

namespace {

// Output is written in pieces of about this size.
constexpr size_t FLUSH_AT = 64 * 1024;

// Writes text as the whole of a run's output.
int printOnly(const char* program, const std::string& text) {
    // The text becomes the whole pending output and is written at once; a failed write is said on
    // stderr and ends the run with STATUS_NOT_ALL.
    output out{text};
    return finishOutput(program, out) ? STATUS_ALL_DONE : STATUS_NOT_ALL;
}

}  // namespace

int runMain(const char* program, const std::function<int()>& run) {
    try {
        // Only std::bad_alloc is caught here; any other exception leaves runMain as it is.
        return run();
    } catch (const std::bad_alloc&) {
        return outOfMemory(program, nullptr);
    }
}

int outOfMemory(const char* program, const char* what) {
    if (what != nullptr)
        std::fprintf(stderr, "%s: %s: out of memory\n", program, what);
    else
        std::fprintf(stderr, "%s: out of memory\n", program);
    return STATUS_USAGE;
}

int startRun(const char* program, const std::string& usageError, const std::string& usage,
             commonOptions& o, bool* progress) {
    // A usage error is checked first, so it is said even when --help or --version was also given.
    if (!usageError.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, usageError.c_str(), program);
        return STATUS_USAGE;
    }
    if (o.help) return printOnly(program, usage);
    if (o.version) return printOnly(program, std::string(program) + " " + featdist_version() + "\n");
    // A jobs value of 0 stands for the default: the processors available, at most MAX_THREADS.
    if (o.jobs == 0) o.jobs = batch::availableProcessors(batch::MAX_THREADS);
    batch::smallerStacks();
    *progress = o.progress == progressMode::on || (o.progress == progressMode::automatic && isatty(2));
    return -1;
}

bool flush(output& out, bool now) {
    // Without now, fewer than FLUSH_AT pending bytes stay buffered; 10 KiB pending, for instance,
    // is not written yet.
    if (!now && out.pending.size() < FLUSH_AT) return !out.failed;
    // After a failure, pending text is dropped unwritten, so each later call still gives false.
    if (!out.failed && !writeAll(1, out.pending.data(), out.pending.size())) out.failed = true;
    out.pending.clear();
    return !out.failed;
}

bool finishOutput(const char* program, output& out) {
    if (flush(out, true)) return true;
    std::fprintf(stderr, "%s: error: cannot write standard output.\n", program);
    return false;
}

}  // namespace programs
