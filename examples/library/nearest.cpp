// nearest.cpp: which of the templates is nearest to a test word, each D as featdist prints it.
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include <featdist/featdist.h>

using seqPtr = std::unique_ptr<featdist_seq, decltype(&featdist_seq_free)>;

// A file's frames, or nullptr after saying why not.
seqPtr load(const char* path) {
    // On failure seq stays null, so the returned pointer is empty and the caller's test of it
    // fails; the message has already gone to stderr.
    featdist_seq* seq = nullptr;
    const int status = featdist_load_path(path, FEATDIST_MAXNFRAME, &seq, nullptr);
    if (status != FEATDIST_OK) std::fprintf(stderr, "%s: %s\n", path, featdist_status_message(status));
    return seqPtr(seq, featdist_seq_free);
}

int main(int argc, char** argv) {
    if (argc < 3) return std::fprintf(stderr, "usage: nearest TEST TEMPLATE...\n"), 2;
    // The span covers argv[2] to argv[argc - 1]: every argument after the test file is a template.
    const std::span<char*> templates(argv + 2, static_cast<size_t>(argc - 2));
    const seqPtr test = load(argv[1]);
    if (!test) return 1;
    std::unique_ptr<featdist_workspace, decltype(&featdist_workspace_free)> ws(
        featdist_workspace_new(), featdist_workspace_free);
    // best stays null until some template gives a D; bestD means nothing before that.
    const char* best = nullptr;
    double bestD = 0;
    for (const char* path : templates) {
        const seqPtr ref = load(path);
        featdist_view rv, tv;
        featdist_result r{};
        // A template that cannot be loaded, does not match the test's frames, or whose alignment
        // fails is skipped without a line. The workspace is reused for each pair.
        if (!ref || featdist_check_frames(ref.get(), test.get()) != FEATDIST_OK ||
            featdist_seq_view(ref.get(), &rv) != FEATDIST_OK ||
            featdist_seq_view(test.get(), &tv) != FEATDIST_OK ||
            featdist_align(ws.get(), &rv, &tv, FEATDIST_KEEP_D, &r) != FEATDIST_OK)
            continue;
        std::printf("%s %f\n", path, r.D);
        // Strict < keeps the earlier template when two D are equal.
        if (best == nullptr || r.D < bestD) best = path, bestD = r.D;
    }
    // Every template was skipped: status 1, and no nearest line.
    if (best == nullptr) return 1;
    std::printf("nearest: %s\n", best);
    return 0;
}
