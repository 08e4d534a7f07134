// featdist: compares two sequences of feature vectors by DP time alignment, or frame by
// frame with -nodp.
#include <getopt.h>

#include <cstdio>

#include "endrun.h"
#include "featdist/featdist.h"
#include "report.h"
#include "status.h"

using namespace programs;
using namespace programs::single;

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

// The first NPARTIAL frames of v, or all of them: the frames the report's views show.
featdist_view cornerOf(featdist_view v) {
    if (v.nframe > NPARTIAL) v.nframe = NPARTIAL;
    return v;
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
featdist_seq* loadOrEnd(FILE* fp, const char* path) {
    featdist_seq* seq = nullptr;
    int line = 0;
    const int s = featdist_load_stream(fp, FEATDIST_MAXNFRAME, &seq, &line);
    if (s != FEATDIST_OK) {
        char message[128];
        size_t length = 0;
        if (featdist_load_message(message, sizeof message, s, line, path, &length) == FEATDIST_OK &&
            length > 0)
            std::fputs(message, stderr);
        else
            std::fprintf(stderr, "error: %s: %s\n", path, featdist_status_message(s));
        endRun(STATUS_NO_D);
    }
    std::fclose(fp);
    return seq;
}

// Every reference frame, then every test frame, type before dimension; the first fault ends
// the run.
void checkOrEnd(const featdist_seq* refSeq, const char* refPath, const featdist_seq* testSeq,
                const char* testPath) {
    switch (featdist_check_frames(refSeq, testSeq)) {
        case FEATDIST_OK: return;
        case FEATDIST_REF_TYPE:
            std::fprintf(stderr, "error: different data type in %s.\n", refPath);
            break;
        case FEATDIST_TEST_TYPE:
            std::fprintf(stderr, "error: different data type in %s.\n", testPath);
            break;
        default: std::fprintf(stderr, "vector dimension is not unique.\n"); break;
    }
    endRun(STATUS_NO_D);
}

// Aligns ref and test in a new workspace, keeping what keep says; on a failure, its message.
// The tables live in the workspace, so a workspace that cannot be had is a g that cannot be.
featdist_workspace* alignOrEnd(const featdist_view& ref, const featdist_view& test, int keep,
                               double* D) {
    featdist_workspace* ws = featdist_workspace_new();
    featdist_result r{};
    r.status = FEATDIST_NO_MEMORY_G;
    if (ws != nullptr) featdist_align(ws, &ref, &test, keep, &r);
    switch (r.status) {
        case FEATDIST_OK: *D = r.D; return ws;
        case FEATDIST_BOUND:
            std::fprintf(stderr, "w[%d][%d](%f) exceeds MAX_G\n", r.i, r.j, r.value);
            endRun(STATUS_BOUND);
        case FEATDIST_NO_MEMORY_PG: std::fprintf(stderr, "cannot allocate memory for pg\n"); break;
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
    featdist_seq* refSeq = loadOrEnd(refFile, refPath);
    featdist_seq* testSeq = loadOrEnd(testFile, testPath);
    checkOrEnd(refSeq, refPath, testSeq, testPath);

    const int refDim = featdist_seq_dim(refSeq);
    const int p = featdist_seq_nframe(refSeq);
    const int q = featdist_seq_nframe(testSeq);
    printHeader(featdist_seq_type(refSeq), refDim, refPath, p, testPath, q);

    featdist_view ref{}, test{};
    featdist_seq_view(refSeq, &ref);
    featdist_seq_view(testSeq, &test);
    if (linear) {
        linearComp(refSeq, ref, test);
        endRun(STATUS_NO_D);
    }

    printPartialLocal(ref, test, refPath, testPath);
    // The path needs pg of every cell, the DP view g of the corner: a cell depends only on
    // cells with smaller or equal indices, so the corner is the whole table of the first
    // frames, aligned apart. It cannot reach the bound where the whole table did not.
    double D = 0.0, cornerD = 0.0;
    featdist_workspace* ws = alignOrEnd(ref, test, FEATDIST_KEEP_PATH, &D);
    featdist_workspace* corner = alignOrEnd(cornerOf(ref), cornerOf(test), FEATDIST_KEEP_ALL, &cornerD);
    if (refDim <= 0) printFillMessages(p, q);
    printPartialDP(corner, refPath, testPath);
    printDistanceLine(refPath, testPath, D);
    std::printf("# Optimum path: (%s, %s)\n", refPath, testPath);
    backtrack(ws);
    featdist_workspace_free(corner);
    featdist_workspace_free(ws);
    featdist_seq_free(refSeq);
    featdist_seq_free(testSeq);
    endRun(STATUS_D_REPORTED);
}
