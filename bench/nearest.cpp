// The nearest-reference search with pairs given up against the same search aligning every pair
// to its end, side by side over one corpus, through the public interface.
// Usage: featdist_nearest_bench REFS_LIST TESTS_LIST [ROUNDS]   (paths in the lists as given)
//
// Checks that both give the same nearest reference and the same D, bit for bit, for every
// test. Then times both over all the tests in alternating rounds and prints the median CPU time
// of each and their ratio, and the cells of the tables that each fills against three yardsticks:
// every cell of every pair; and the best that giving up at a test frame can do: the winner known
// before any other pair is filled, and every other pair given up at the first test frame
// whose every cell exceeds the winner's D.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "featdist/featdist.h"
#include "measure.h"

namespace {

std::vector<std::string> readList(const char* path) {
    std::vector<std::string> lines;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(2);
    }
    char buf[4096];
    while (std::fgets(buf, sizeof buf, fp) != nullptr) {
        buf[std::strcspn(buf, "\n")] = '\0';
        if (buf[0] != '\0') lines.emplace_back(buf);
    }
    std::fclose(fp);
    return lines;
}

struct loaded {
    featdist_seq* seq;
    featdist_view view;
};

std::vector<loaded> loadAll(const std::vector<std::string>& paths) {
    std::vector<loaded> out;
    for (const std::string& p : paths) {
        loaded l{nullptr, {}};
        if (featdist_load_path(p.c_str(), 0, &l.seq, nullptr) != FEATDIST_OK || featdist_seq_view(l.seq, &l.view) != FEATDIST_OK) {
            std::fprintf(stderr, "%s: not a feature file of one dimension\n", p.c_str());
            std::exit(2);
        }
        out.push_back(l);
    }
    return out;
}

double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: featdist_nearest_bench REFS_LIST TESTS_LIST [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    const std::vector<loaded> refs = loadAll(readList(argv[1]));
    const std::vector<loaded> tests = loadAll(readList(argv[2]));
    std::vector<featdist_view> refViews;
    for (const loaded& r : refs) refViews.push_back(r.view);
    const int nref = static_cast<int>(refs.size());
    featdist_workspace* ws = featdist_workspace_new();
    featdist_refset* set = nullptr;
    if (featdist_refset_new(refViews.data(), nref, &set) != FEATDIST_OK) return 1;

    // One pass in each mode: the same answers, and the cells each fills.
    long long cells[2] = {0, 0};
    int found = 0;
    std::vector<featdist_nearest_result> winners;
    for (const loaded& t : tests) {
        featdist_nearest_result r[2];
        for (int mode : {0, int{FEATDIST_NEAREST_EXHAUSTIVE}})
            if (featdist_nearest(ws, set, &t.view, nullptr, mode, nullptr, &r[mode]) != FEATDIST_OK) {
                std::fprintf(stderr, "featdist_nearest failed\n");
                return 1;
            }
        if (r[0].index != r[1].index || std::memcmp(&r[0].D, &r[1].D, sizeof r[0].D) != 0) {
            std::fprintf(stderr, "the two searches differ\n");
            return 1;
        }
        cells[0] += r[0].cells;
        cells[1] += r[1].cells;
        found += r[0].index >= 0;
        winners.push_back(r[0]);
    }

    // The bound: the winner filled whole, every other pair up to the first test frame whose
    // cells all exceed the winner's D.
    long long oracle = 0;
    std::vector<double> g;
    for (size_t k = 0; k < tests.size(); ++k) {
        const featdist_view& tv = tests[k].view;
        const featdist_nearest_result& w = winners[k];
        for (int r = 0; r < nref; ++r) {
            const int p = refViews[r].nframe, q = tv.nframe;
            featdist_result a;
            if (featdist_align(ws, &refViews[r], &tv, FEATDIST_KEEP_ALL, &a) != FEATDIST_OK || r == w.index || w.index < 0) {
                oracle += static_cast<long long>(p) * q;
                continue;
            }
            g.resize(static_cast<size_t>(p) * q);
            featdist_tables(ws, g.data(), g.size(), nullptr, 0);
            int columns = q;
            for (int j = 0; j < q; ++j) {
                double m = g[static_cast<size_t>(j)];
                for (int i = 1; i < p; ++i) m = std::min(m, g[static_cast<size_t>(i) * q + j]);
                if (m / (p + q) > w.D) {
                    columns = j + 1;
                    break;
                }
            }
            oracle += static_cast<long long>(p) * columns;
        }
    }

    std::vector<double> seconds[2];
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int mode = (round % 2 == 0) == (k == 0) ? 0 : FEATDIST_NEAREST_EXHAUSTIVE;
            const double start = cpuSeconds();
            for (const loaded& t : tests) {
                featdist_nearest_result r;
                featdist_nearest(ws, set, &t.view, nullptr, mode, nullptr, &r);
            }
            seconds[mode].push_back(cpuSeconds() - start);
        }
    const double given = median(seconds[0]);
    const double all = median(seconds[FEATDIST_NEAREST_EXHAUSTIVE]);
    std::printf("%d references x %zu tests, %d with a nearest reference; %d rounds\n", nref,
                tests.size(), found, rounds);
    std::printf("CPU time, median: giving up %.4f s, exhaustive %.4f s: %.2f times faster\n",
                given, all, all / given);
    std::printf("cells filled: giving up %.1f %%, the bound (winner first, given up at the first "
                "test frame over it) %.1f %% (%.2f times at most), of %lld\n",
                100.0 * cells[0] / cells[1], 100.0 * oracle / cells[1],
                static_cast<double>(cells[1]) / oracle, cells[1]);
    featdist_workspace_free(ws);
    featdist_refset_free(set);
    for (const loaded& l : refs) featdist_seq_free(l.seq);
    for (const loaded& l : tests) featdist_seq_free(l.seq);
    return 0;
}
