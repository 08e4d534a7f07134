// Writes the benchmark inputs: <dir>/<name>_ref.txt and <dir>/<name>_test.txt for every size
// and number style of inputs.h, and checks that no data line is longer than featdist takes.
// Usage: featdist_gen <dir>
#include <cstdio>
#include <string>

#include "inputs.h"

using namespace featdist_bench;

// This returns false on a failed open, a short write or a failed fclose. fclose is checked because
// buffered bytes are written at that point.
static bool writeFile(const std::string& path, const std::string& text) {
    FILE* fp = std::fopen(path.c_str(), "w");
    if (fp == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    return std::fclose(fp) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: %s <output dir>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (const inputSize& sz : ALL_SIZES) {
        // Every size is generated from the same SEED.
        unitsPair t = makeUnits(sz, SEED);
        const std::string base = dir + "/" + sz.name;
        const std::string ref = featureText(t.ref, sz.style, "reference");
        const std::string test = featureText(t.test, sz.style, "time-warped noisy copy");
        // Only lines ending in '\n' are measured. A final line without a newline is not checked.
        for (const std::string* text : {&ref, &test})
            for (size_t start = 0, end; (end = text->find('\n', start)) != std::string::npos;
                 start = end + 1)
                if (end - start > 253) {
                    std::fprintf(stderr, "%s: a line of %zu characters\n", sz.name, end - start);
                    return 1;
                }
        // Files are written only after both texts of this size pass the check, so a rejected size
        // leaves no file of its own behind.
        if (!writeFile(base + "_ref.txt", ref) || !writeFile(base + "_test.txt", test)) {
            std::fprintf(stderr, "cannot write %s_*.txt\n", base.c_str());
            return 1;
        }
    }
    // A run returns 0 only after every size has been written.
    return 0;
}
