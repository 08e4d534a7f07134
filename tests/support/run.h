// Runs a program the way the harnesses run featdist: every input of the child is set here,
// nothing comes from the caller's environment, and what it writes is captured in full.
#pragma once

#include <string>
#include <vector>

struct runRequest {
    std::string program;            // the file executed
    std::vector<std::string> argv;  // argv[0] included; it need not name program
    std::vector<std::string> env;   // NAME=VALUE lines: the child's whole environment
    std::string dir = ".";          // working directory of the child
    long long limitAs = 0;          // RLIMIT_AS in bytes, 0 for no limit
    std::string stdinFrom = "/dev/null";
    std::string stdoutTo;           // empty: captured; otherwise a path opened for writing
    bool stdoutPipeWithoutReader = false;  // stdout is a pipe whose read end is already closed
    bool ignoreSigpipe = false;     // SIGPIPE ignored, as a parent may hand it down
};

struct runResult {
    std::string out;  // empty unless stdout was captured
    std::string err;
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that ended it, or 0
    long peakKiB = 0; // its peak resident memory
};

// Throws std::system_error when the run cannot be set up. A child that cannot reach its
// program exits with status 127 and says why on its stderr.
runResult runProgram(const runRequest& request);
