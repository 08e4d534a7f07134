// featdist: compares two sequences of feature vectors by DP time alignment, or frame by
// frame with -nodp.
#include <getopt.h>

#include <algorithm>
#include <cstdio>

#include "featdist.h"

using namespace featdist;

namespace {

// Both frame stores exist before loading; loading allocates nothing.
featureSeq refSeq;
featureSeq testSeq;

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
        endRun(EXIT_FAILURE_RUN);
    }
    return fp;
}

void loadOrEnd(featureSeq& seq, FILE* fp) {
    int n = readdata(seq.frames, fp);
    if (n <= 0) endRun(EXIT_FAILURE_RUN);
    seq.nframe = n;
    std::fclose(fp);
}

// Every reference frame, then every test frame, type before dimension; the first fault ends
// the run.
void checkFrames(const featureSeq& seq, char refType, int refDim) {
    for (int i = 0; i < seq.nframe; ++i) {
        if (seq.frames[i].type != refType) {
            std::fprintf(stderr, "error: different data type in %s.\n", seq.path);
            endRun(EXIT_FAILURE_RUN);
        }
        if (seq.frames[i].nvalue != refDim) {
            std::fprintf(stderr, "vector dimension is not unique.\n");
            endRun(EXIT_FAILURE_RUN);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool linear = parseOptions(argc, argv);
    if (argc - optind != 2) {
        std::fprintf(stderr, "Usage: %s [-nodp] <ref file> <test file>\n",
                     argc > 0 && argv[0] != nullptr ? argv[0] : "featdist");
        endRun(EXIT_FAILURE_RUN);
    }
    refSeq.path = argv[optind];
    testSeq.path = argv[optind + 1];

    FILE* refFile = openOrEnd(refSeq.path);
    FILE* testFile = openOrEnd(testSeq.path);
    loadOrEnd(refSeq, refFile);
    loadOrEnd(testSeq, testFile);

    const char refType = refSeq.frames[0].type;
    const int refDim = refSeq.frames[0].nvalue;
    checkFrames(refSeq, refType, refDim);
    checkFrames(testSeq, refType, refDim);

    const int p = refSeq.nframe;
    const int q = testSeq.nframe;
    std::printf("# vector type: %c (%d-dimension)\n", refType, refDim);
    std::printf("# %s: %d frames\n", refSeq.path, p);
    std::printf("# %s: %d frames\n", testSeq.path, q);
    std::printf("#\n");

    if (linear) {
        linearComp(refSeq.frames, testSeq.frames, std::min(p, q), refDim);
        endRun(EXIT_FAILURE_RUN);  // a complete linear run ends with 1: callers rely on it
    }

    printPartialLocal(refSeq, testSeq, refDim);
    dpTables t = allocDP(p, q);
    calcDP(refSeq, testSeq, refDim, t);
    printPartialDP(t, refSeq.path, testSeq.path);
    printDistanceLine(refSeq.path, testSeq.path, t);
    std::printf("# Optimum path: (%s, %s)\n", refSeq.path, testSeq.path);
    backtrack(t, p - 1, q - 1);
    freeDP(t);
    endRun(EXIT_DP_DONE);
}
