// featdist: compares two sequences of feature vectors by DP time alignment, or frame by
// frame with -nodp.
#include <getopt.h>

#include <cstdio>

#include "endrun.h"
#include "featdist/featdist.h"
#include "report.h"
#include "status.h"

using namespace featdist;

namespace {

// Parses the options. Returns true for -nodp (or a prefix of it); everything else the parser
// reports itself and is ignored.
bool parseOptions(int argc, char** argv) {
    static const option longOptions[] = {{"nodp", no_argument, nullptr, 1},
                                         {nullptr, 0, nullptr, 0}};
    bool linear = false;
    int c;
    while ((c = getopt_long_only(argc, argv, "h", longOptions, nullptr)) != -1)
        if (c == 1) linear = true;
    return linear;
}

FILE* openOrEnd(const char* path) {
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) {
        std::fprintf(stderr, "cannot open %s.\n", path);
        endRun(STATUS_NO_D);
    }
    return fp;
}

// On a failure, the reader's own message.
fd_seq* loadOrEnd(FILE* fp, const char* path) {
    fd_seq* seq = nullptr;
    int line = 0;
    const int s = fd_load_stream(fp, &seq, &line);
    if (s != FD_OK) {
        char message[128];
        if (fd_load_message(message, sizeof message, s, line, path) > 0)
            std::fputs(message, stderr);
        else
            std::fprintf(stderr, "error: %s: %s\n", path, fd_status_message(s));
        endRun(STATUS_NO_D);
    }
    std::fclose(fp);
    return seq;
}

// Every reference frame, then every test frame, type before dimension; the first fault ends
// the run.
void checkOrEnd(const fd_seq* refSeq, const char* refPath, const fd_seq* testSeq,
                const char* testPath) {
    switch (fd_check_frames(refSeq, testSeq)) {
        case FD_OK: return;
        case FD_REF_TYPE: std::fprintf(stderr, "error: different data type in %s.\n", refPath); break;
        case FD_TEST_TYPE: std::fprintf(stderr, "error: different data type in %s.\n", testPath); break;
        default: std::fprintf(stderr, "vector dimension is not unique.\n"); break;
    }
    endRun(STATUS_NO_D);
}

// The report reads pg everywhere but g only in its corner and its last cell. The tables live
// in the workspace, so a workspace that cannot be had is a g that cannot be.
fd_workspace* alignOrEnd(const fd_view& ref, const fd_view& test, double* D) {
    fd_workspace* ws = fd_workspace_new();
    fd_result r{};
    r.status = FD_NO_MEMORY_G;
    if (ws != nullptr) fd_align(ws, &ref, &test, FD_KEEP_PATH, &r);
    switch (r.status) {
        case FD_OK: *D = r.D; return ws;
        case FD_BOUND:
            std::fprintf(stderr, "w[%d][%d](%f) exceeds MAX_G\n", r.i, r.j, r.value);
            endRun(STATUS_BOUND);
        case FD_NO_MEMORY_PG: std::fprintf(stderr, "cannot allocate memory for pg\n"); break;
        default: std::fprintf(stderr, "cannot allocate memory for g\n"); break;
    }
    endRun(STATUS_NO_D);
}

}  // namespace

int main(int argc, char** argv) {
    const bool linear = parseOptions(argc, argv);
    if (argc - optind != 2) {
        std::fprintf(stderr, "Usage: %s [-nodp] <ref file> <test file>\n",
                     argc > 0 && argv[0] != nullptr ? argv[0] : "featdist");
        endRun(STATUS_NO_D);
    }
    const char* refPath = argv[optind];
    const char* testPath = argv[optind + 1];

    FILE* refFile = openOrEnd(refPath);
    FILE* testFile = openOrEnd(testPath);
    fd_seq* refSeq = loadOrEnd(refFile, refPath);
    fd_seq* testSeq = loadOrEnd(testFile, testPath);
    checkOrEnd(refSeq, refPath, testSeq, testPath);

    const int refDim = fd_seq_dim(refSeq);
    const int p = fd_seq_nframe(refSeq);
    const int q = fd_seq_nframe(testSeq);
    printHeader(fd_seq_type(refSeq), refDim, refPath, p, testPath, q);

    fd_view ref{}, test{};
    fd_seq_view(refSeq, &ref);
    fd_seq_view(testSeq, &test);
    if (linear) {
        linearComp(refSeq, ref, test);
        endRun(STATUS_NO_D);
    }

    printPartialLocal(ref, test, refPath, testPath);
    double D = 0.0;
    fd_workspace* ws = alignOrEnd(ref, test, &D);
    if (refDim <= 0) printFillMessages(p, q);
    printPartialDP(ws, refPath, testPath);
    printDistanceLine(refPath, testPath, D);
    std::printf("# Optimum path: (%s, %s)\n", refPath, testPath);
    backtrack(ws);
    fd_workspace_free(ws);
    fd_seq_free(refSeq);
    fd_seq_free(testSeq);
    endRun(STATUS_D_REPORTED);
}
