// Prints D of two feature files as featdist prints it, or why there is none.
#include <cstdio>

#include <featdist/featdist.h>

using namespace featdist;

static featureSeq ref, test;  // room for 1000 frames each: not on the stack

// Loads path into seq; on failure prints featdist's message for it and returns false.
static bool load(const char* path, featureSeq& seq) {
    const loadResult r = loadFeatureFile(path, seq);
    if (r.error == loadError::none) return true;
    char message[256];
    loadMessage(message, sizeof message, r, path);
    std::fputs(message, stderr);
    return false;
}

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: print_d REF TEST\n"), 2;
    if (!load(argv[1], ref) || !load(argv[2], test)) return 1;
    if (checkFrames(ref, test) != frameCheck::ok) return std::fprintf(stderr, "not comparable\n"), 1;

    dpWorkspace* ws = newWorkspace();
    const int dim = ref.frames[0].nvalue;
    const dpResult r = align(ws, viewOf(ref, dim), viewOf(test, dim));
    if (r.status == dpStatus::ok) std::printf("%f\n", r.D);
    freeWorkspace(ws);
    return r.status == dpStatus::ok ? 0 : 1;
}
