// Writes a corpus for featdist-matrix: NREF references and NTEST tests, each a time-warped noisy
// take of one of ten "words", with MIN to MAX frames of DIM values. Same arguments, same bytes.
// Usage: featdist_gen_corpus DIR NREF NTEST MIN MAX DIM
// Writes DIR/ref/rNNNNN.txt, DIR/test/tNNNNN.txt and the lists DIR/refs.lst and DIR/tests.lst.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inputs.h"

using namespace featdist_bench;

namespace {

constexpr int WORDS = 10;
constexpr int WORD_FRAMES = 140;

// Writes text to path. Returns false when it could not.
bool writeFile(const std::string& path, const std::string& text) {
    FILE* fp = std::fopen(path.c_str(), "w");
    if (fp == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    return std::fclose(fp) == 0 && ok;
}

// One take of word: n frames that run monotonically from its first frame to its last at a
// random local speed, each value moved by up to a tenth.
std::vector<std::vector<int>> take(const std::vector<std::vector<int>>& word, int n, splitmix& rng) {
    std::vector<long> c(n, 0);
    for (int j = 1; j < n; ++j) c[j] = c[j - 1] + 1 + rng.below(3);
    std::vector<std::vector<int>> frames(n);
    const long last = static_cast<long>(word.size()) - 1;
    for (int j = 0; j < n; ++j) {
        const long i = (n > 1) ? c[j] * last / c[n - 1] : 0;
        for (int v : word[i]) frames[j].push_back(v + rng.below(3) - 1);
    }
    return frames;
}

// Writes count takes named PREFIXNNNNN.txt into dir/sub and lists their paths, relative to
// dir, in dir/list.
bool writeTakes(const std::string& dir, const char* sub, const char* prefix, const char* list,
                int count, int minFrames, int maxFrames,
                const std::vector<std::vector<std::vector<int>>>& words, splitmix& rng) {
    mkdir((dir + "/" + sub).c_str(), 0777);
    std::string listed;
    for (int k = 0; k < count; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/%s%05d.txt", sub, prefix, k);
        const int n = minFrames + rng.below(maxFrames - minFrames + 1);
        const int w = rng.below(WORDS);
        if (!writeFile(dir + "/" + name, featureText(take(words[w], n, rng), numberStyle::tenths, "corpus take")))
            return false;
        listed += name;
        listed += '\n';
    }
    return writeFile(dir + "/" + list, listed);
}

}  // namespace

// Writes the corpus that the arguments describe. Returns 0, 1 when it cannot be written, 2 on
// bad arguments.
int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "Usage: %s DIR NREF NTEST MIN MAX DIM\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int nref = std::atoi(argv[2]), ntest = std::atoi(argv[3]);
    const int minFrames = std::atoi(argv[4]), maxFrames = std::atoi(argv[5]);
    const int dim = std::atoi(argv[6]);
    if (nref < 0 || ntest < 0 || minFrames < 1 || maxFrames < minFrames || maxFrames > 1000 ||
        dim < 0 || dim > 50) {
        std::fprintf(stderr, "%s: counts from 0, 1 <= MIN <= MAX <= 1000, 0 <= DIM <= 50\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<std::vector<int>>> words;
    for (int w = 0; w < WORDS; ++w)
        words.push_back(makeUnits({"word", WORD_FRAMES, 1, dim, numberStyle::tenths}, SEED + w).ref);
    mkdir(dir.c_str(), 0777);
    splitmix rng(SEED);
    if (!writeTakes(dir, "ref", "r", "refs.lst", nref, minFrames, maxFrames, words, rng) ||
        !writeTakes(dir, "test", "t", "tests.lst", ntest, minFrames, maxFrames, words, rng)) {
        std::fprintf(stderr, "%s: cannot write the corpus in %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}
