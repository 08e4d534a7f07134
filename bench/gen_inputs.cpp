// Writes the benchmark inputs: <dir>/<size>_ref.txt and <dir>/<size>_test.txt for the small,
// medium and largest sizes. Usage: featdist_gen <dir>
#include <cstdio>
#include <string>

#include "inputs.h"

using namespace featdist_bench;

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
    for (const inputSize& sz : {SMALL, MEDIUM, LARGEST}) {
        tenthsPair t = makeTenths(sz, SEED);
        const std::string base = dir + "/" + sz.name;
        if (!writeFile(base + "_ref.txt", featureText(t.ref, "reference")) ||
            !writeFile(base + "_test.txt", featureText(t.test, "time-warped noisy copy"))) {
            std::fprintf(stderr, "cannot write %s_*.txt\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
