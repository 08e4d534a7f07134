// What a run of featdist-matrix or featdist-spot does around its own work: its start (a usage
// error, --help, --version, the threads, progress), its output, its end without memory, and the
// exit statuses.
#pragma once

#include <functional>
#include <string>

#include "cli.h"

namespace programs {

// The exit statuses of both programs.
enum exitStatus : int {
    STATUS_ALL_DONE = 0,  // every line is ok (featdist-matrix), every search made (featdist-spot)
    STATUS_NOT_ALL = 1,   // some are not, or output failed
    STATUS_USAGE = 2,     // a usage error, or no memory for what the run cannot go without
};

// Runs run as program's main: an exception for want of memory ends it with program's "out of
// memory" and STATUS_USAGE, what was written by then staying written.
int runMain(const char* program, const std::function<int()>& run);

// Says that memory could not hold what (null: the run) and gives STATUS_USAGE.
int outOfMemory(const char* program, const char* what);

// What follows the parse of a command line: its usage error said, or the text of --help or the
// version printed (with the status to end with), or else -j's default chosen, the threads'
// stacks made smaller and *progress set (the status is then -1: the run goes on).
int startRun(const char* program, const std::string& usageError, const std::string& usage,
             commonOptions& o, bool* progress);

// A program's main: its command line parsed by parse into its options, the run started, then
// its own work, which is given whether progress shows and returns the exit status.
template <class Options>
int runProgram(const char* program, int argc, char** argv,
               std::string (*parse)(int, char**, Options&), std::string (*usage)(),
               int (*work)(Options&, bool progress)) {
    return runMain(program, [&] {
        Options o;
        bool progress = false;
        const std::string usageError = parse(argc, argv, o);
        if (const int end = startRun(program, usageError, usage(), o, &progress); end >= 0) return end;
        return work(o, progress);
    });
}

// The lines of output not yet written: written in pieces of about 64 KiB, always whole lines.
struct output {
    std::string pending;
    bool failed = false;  // a write failed; nothing more is written
};

// Writes the pending lines when they reach a piece, or with now whatever is pending. False
// once a write has failed.
bool flush(output& out, bool now = false);

// Writes what is pending; when this or an earlier write failed, says so and gives false.
bool finishOutput(const char* program, output& out);

}  // namespace programs
