// Two builds of the library's spotting search side by side in one process, each loaded from
// its own shared object: for every recording, both search it against every template, in an
// order that alternates, so that a busy machine slows both alike; differences of a hundredth
// show where whole runs of featdist-spot move by a tenth.
// Usage: featdist_spot_ab OLD.so NEW.so TEMPLATES_LIST RECORDINGS_LIST [ROUNDS [K [MAX_D]]]
//        (defaults: 3 rounds, k 10, no limit)
//
// Checks in the first round that both find the same matches, bit for bit, then prints the
// least thread CPU time of each over the rounds, and NEW / OLD over the rounds: of the totals,
// and the median, least and greatest of the rounds.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "featdist/featdist.h"
#include "measure.h"

namespace {

struct build {
    decltype(&featdist_load_path) load;
    decltype(&featdist_seq_view) view;
    decltype(&featdist_workspace_new) workspace;
    decltype(&featdist_spot) spot;
    decltype(&featdist_matches) matches;
    featdist_workspace* ws = nullptr;
    std::vector<featdist_view> refs, recs;
};

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <class F>
void find(void* lib, const char* name, F* out) {
    void* at = dlsym(lib, name);
    if (at == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    *out = reinterpret_cast<F>(at);
}

// The frames stay loaded for the run: the views point into them.
std::vector<featdist_view> loadList(const build& b, const char* list) {
    std::vector<featdist_view> out;
    std::ifstream in(list);
    for (std::string path; std::getline(in, path);) {
        if (path.empty()) continue;
        featdist_seq* seq = nullptr;
        featdist_view view{};
        if (b.load(path.c_str(), FEATDIST_MAX_FRAMES, &seq, nullptr) != FEATDIST_OK ||
            b.view(seq, &view) != FEATDIST_OK) {
            std::fprintf(stderr, "%s: cannot be read as frames of one dimension\n", path.c_str());
            std::exit(1);
        }
        out.push_back(view);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: featdist_spot_ab OLD.so NEW.so TEMPLATES_LIST RECORDINGS_LIST [ROUNDS [K [MAX_D]]]\n");
        return 2;
    }
    build b[2];
    for (int i = 0; i < 2; ++i) {
        // Each build's own symbols, not the first one loaded.
        void* lib = dlopen(argv[1 + i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (lib == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        find(lib, "featdist_load_path", &b[i].load);
        find(lib, "featdist_seq_view", &b[i].view);
        find(lib, "featdist_workspace_new", &b[i].workspace);
        find(lib, "featdist_spot", &b[i].spot);
        find(lib, "featdist_matches", &b[i].matches);
        b[i].ws = b[i].workspace();
        b[i].refs = loadList(b[i], argv[3]);
        b[i].recs = loadList(b[i], argv[4]);
    }
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    const int k = argc > 6 ? std::atoi(argv[6]) : 10;
    const double maxD = argc > 7 ? std::atof(argv[7]) : INFINITY;
    std::vector<double> seconds[2], ratio;
    long long differ = 0;
    for (int r = 0; r < rounds; ++r) {
        double spent[2] = {0.0, 0.0};
        for (size_t j = 0; j < b[0].recs.size(); ++j) {
            std::vector<featdist_match> found[2];
            for (int turn = 0; turn < 2; ++turn) {
                const int i = static_cast<int>((r + j + turn) % 2);
                const double t0 = threadSeconds();
                for (const featdist_view& ref : b[i].refs) {
                    featdist_spot_result res;
                    if (b[i].spot(b[i].ws, &ref, &b[i].recs[j], nullptr, k, maxD, 0, &res) != FEATDIST_OK) {
                        std::fprintf(stderr, "featdist_spot failed\n");
                        return 1;
                    }
                    if (r > 0) continue;
                    size_t n = 0;
                    b[i].matches(b[i].ws, nullptr, 0, &n);
                    const size_t at = found[i].size();
                    found[i].resize(at + n);
                    b[i].matches(b[i].ws, found[i].data() + at, n, &n);
                }
                spent[i] += threadSeconds() - t0;
            }
            if (r == 0 && !std::equal(found[0].begin(), found[0].end(), found[1].begin(),
                                      found[1].end(), sameMatch))
                ++differ;
        }
        seconds[0].push_back(spent[0]);
        seconds[1].push_back(spent[1]);
        ratio.push_back(spent[1] / spent[0]);
    }
    if (differ > 0) {
        std::printf("the builds differ on %lld recordings\n", differ);
        return 1;
    }
    double total[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i)
        for (double s : seconds[i]) total[i] += s;
    std::printf("old %.3f s, new %.3f s (least of %d rounds); new / old: %.4f of the totals, "
                "%.4f median, %.4f to %.4f\n",
                *std::min_element(seconds[0].begin(), seconds[0].end()),
                *std::min_element(seconds[1].begin(), seconds[1].end()), rounds,
                total[1] / total[0], median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
    return 0;
}
