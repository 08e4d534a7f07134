// featdist: compares two sequences of feature vectors by DP time alignment, or frame by
// frame with -nodp.
#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "endrun.h"
#include "featdist/featdist.h"
#include "features/features.h"
#include "matching/matching.h"
#include "matching/tablemem.h"
#include "report/views.h"
#include "status.h"

using namespace featdist;

namespace {

// Files that together hold more than this many bytes fill enough of their frame store that
// one huge page costs less than the small pages it spares.
constexpr off_t LARGE_FILES = 64 << 10;

// The store for both sequences, in place before loading, which allocates nothing: static
// storage, of which small files touch only the few pages they fill, or for large files a
// mapping of its own. The test's frames follow the reference's, so two small files share
// their pages.
double* frameStore(FILE* refFile, FILE* testFile) {
    static double store[2 * PACKED_DOUBLES];
    struct stat ref, test;
    if (fstat(fileno(refFile), &ref) == 0 && fstat(fileno(testFile), &test) == 0 &&
        S_ISREG(ref.st_mode) && S_ISREG(test.st_mode) && ref.st_size + test.st_size > LARGE_FILES)
        if (void* mapped = tableMemory(sizeof store)) return static_cast<double*>(mapped);
    return store;
}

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

// On a failure, the reader's own message, as featdist's reader writes it.
void loadOrEnd(packedSeq& seq, FILE* fp) {
    const loadResult r = loadPacked(fp, seq);
    if (r.error != loadError::none) {
        char message[96];
        loadMessage(message, sizeof message, r, seq.path);
        std::fputs(message, stderr);
        endRun(STATUS_NO_D);
    }
    std::fclose(fp);
}

// Every reference frame, then every test frame, type before dimension; the first fault ends
// the run.
void checkOrEnd(const packedSeq& refSeq, const packedSeq& testSeq) {
    switch (checkPacked(refSeq, testSeq)) {
        case frameCheck::ok: return;
        case frameCheck::refType:
            std::fprintf(stderr, "error: different data type in %s.\n", refSeq.path);
            break;
        case frameCheck::testType:
            std::fprintf(stderr, "error: different data type in %s.\n", testSeq.path);
            break;
        case frameCheck::refDimension:
        case frameCheck::testDimension:
            std::fprintf(stderr, "vector dimension is not unique.\n");
            break;
    }
    endRun(STATUS_NO_D);
}

// The tables live in the workspace, so a workspace that cannot be had is a g that cannot be.
dpWorkspace* tablesOrEnd(int p, int q, int refDim) {
    dpWorkspace* ws = newWorkspace();
    const dpStatus s = (ws != nullptr) ? allocDP(ws, p, q, refDim) : dpStatus::noMemoryG;
    if (s == dpStatus::noMemoryG) std::fprintf(stderr, "cannot allocate memory for g\n");
    if (s == dpStatus::noMemoryPg) std::fprintf(stderr, "cannot allocate memory for pg\n");
    if (s != dpStatus::ok) endRun(STATUS_NO_D);
    return ws;
}

void fillOrEnd(dpWorkspace* ws, const seqView& ref, const seqView& test) {
    dpStop stop;
    if (!calcDP(ws, ref, test, &stop)) {
        std::fprintf(stderr, "w[%d][%d](%f) exceeds MAX_G\n", stop.i, stop.j, stop.value);
        endRun(STATUS_BOUND);
    }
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
    packedSeq refSeq{refPath, frameStore(refFile, testFile), 0, 0};
    loadOrEnd(refSeq, refFile);
    packedSeq testSeq{testPath, refSeq.data + refSeq.used, 0, 0};
    loadOrEnd(testSeq, testFile);
    checkOrEnd(refSeq, testSeq);

    const packedHead first = headOf(refSeq.data);
    const char refType = first.type;
    const int refDim = first.nvalue;
    const int p = refSeq.nframe;
    const int q = testSeq.nframe;
    std::printf("# vector type: %c (%d-dimension)\n", refType, refDim);
    std::printf("# %s: %d frames\n", refPath, p);
    std::printf("# %s: %d frames\n", testPath, q);
    std::printf("#\n");

    const seqView ref = valuesOf(refSeq, refDim), test = valuesOf(testSeq, refDim);
    if (linear) {
        linearComp(ref, timesOf(refSeq), test, std::min(p, q));
        endRun(STATUS_NO_D);
    }

    printPartialLocal(ref, test, refPath, testPath);
    dpWorkspace* ws = tablesOrEnd(p, q, refDim);
    fillOrEnd(ws, ref, test);
    const dpTables& t = tablesOf(ws);
    printPartialDP(t, refPath, testPath);
    printDistanceLine(refPath, testPath, t);
    std::printf("# Optimum path: (%s, %s)\n", refPath, testPath);
    backtrack(t, p - 1, q - 1);
    freeWorkspace(ws);
    endRun(STATUS_D_REPORTED);
}
