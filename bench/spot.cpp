// The spotting search against the exhaustive search of the same definition, and against one
// plain fill of p x n cells per template, side by side over one corpus, through the public
// interface.
// Usage: featdist_spot_bench TEMPLATES_LIST RECORDINGS_LIST [ROUNDS]   (paths as given)
//
// Checks first that the search and the exhaustive search give the same matches, bit for bit,
// for every template and recording: the first match of each pair (-k 1) and the transcription
// of each recording. Then times, in alternating rounds, medians of CPU time:
//   - the first match of every template in every recording, searched and exhaustive;
//   - the transcription of every recording, searched and exhaustive;
//   - one alignment of every template against every whole recording (p x n cells each).
// and prints the ratios, the cells each fills, and the throughput in template frames times
// recording frames per CPU second.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "featdist/featdist.h"

namespace {

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct loaded {
    featdist_seq* seq;
    featdist_view view;
};

std::vector<loaded> loadList(const char* list) {
    std::vector<loaded> out;
    std::ifstream in(list);
    for (std::string p; std::getline(in, p);) {
        if (p.empty()) continue;
        loaded l{};
        if (featdist_load_path(p.c_str(), FEATDIST_MAX_FRAMES, &l.seq, nullptr) != FEATDIST_OK ||
            featdist_seq_view(l.seq, &l.view) != FEATDIST_OK) {
            std::fprintf(stderr, "%s: cannot be read as frames of one dimension\n", p.c_str());
            std::exit(1);
        }
        out.push_back(l);
    }
    return out;
}

struct outcome {
    std::vector<featdist_match> matches;
    long long cells = 0;
    long long starts = 0;
};

void take(featdist_workspace* ws, const featdist_spot_result& r, outcome& out) {
    size_t n = 0;
    featdist_matches(ws, nullptr, 0, &n);
    const size_t at = out.matches.size();
    out.matches.resize(at + n);
    featdist_matches(ws, out.matches.data() + at, n, &n);
    out.cells += r.cells;
    out.starts += r.starts;
}

// The first match of every template in every recording.
outcome firstMatches(featdist_workspace* ws, const std::vector<loaded>& refs,
                     const std::vector<loaded>& recs, int options) {
    outcome out;
    for (const loaded& rec : recs)
        for (const loaded& ref : refs) {
            featdist_spot_result r;
            if (featdist_spot(ws, &ref.view, &rec.view, nullptr, 1, INFINITY, options, &r) != FEATDIST_OK) {
                std::fprintf(stderr, "featdist_spot failed\n");
                std::exit(1);
            }
            take(ws, r, out);
        }
    return out;
}

// The transcription of every recording.
outcome transcriptions(featdist_workspace* ws, const featdist_refset* set,
                       const std::vector<loaded>& recs, double maxD, int options) {
    outcome out;
    for (const loaded& rec : recs) {
        featdist_spot_result r;
        if (featdist_transcribe(ws, set, nullptr, &rec.view, nullptr, maxD, options, &r) != FEATDIST_OK) {
            std::fprintf(stderr, "featdist_transcribe failed\n");
            std::exit(1);
        }
        take(ws, r, out);
    }
    return out;
}

bool same(const outcome& a, const outcome& b) {
    if (a.matches.size() != b.matches.size()) return false;
    for (size_t k = 0; k < a.matches.size(); ++k)
        if (a.matches[k].ref != b.matches[k].ref || a.matches[k].start != b.matches[k].start ||
            a.matches[k].end != b.matches[k].end ||
            std::memcmp(&a.matches[k].D, &b.matches[k].D, sizeof(double)) != 0)
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: featdist_spot_bench TEMPLATES_LIST RECORDINGS_LIST [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::vector<loaded> refs = loadList(argv[1]), recs = loadList(argv[2]);
    std::vector<featdist_view> views;
    long long refFrames = 0, recFrames = 0;
    for (const loaded& r : refs) views.push_back(r.view), refFrames += r.view.nframe;
    for (const loaded& r : recs) recFrames += r.view.nframe;
    featdist_refset* set = nullptr;
    featdist_refset_new(views.data(), static_cast<int>(views.size()), &set);
    featdist_workspace* ws = featdist_workspace_new();
    const double maxD = 4.0;

    const outcome firstSearched = firstMatches(ws, refs, recs, 0);
    const outcome firstAll = firstMatches(ws, refs, recs, FEATDIST_SPOT_EXHAUSTIVE);
    const outcome textSearched = transcriptions(ws, set, recs, maxD, 0);
    const outcome textAll = transcriptions(ws, set, recs, maxD, FEATDIST_SPOT_EXHAUSTIVE);
    if (!same(firstSearched, firstAll) || !same(textSearched, textAll)) {
        std::fprintf(stderr, "the search and the exhaustive search differ\n");
        return 1;
    }

    enum { FIRST, FIRST_ALL, TEXT, TEXT_ALL, PLAIN, RUNS };
    std::vector<double> seconds[RUNS];
    long long plainCells = 0;
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < RUNS; ++k) {
            // Alternate the order, so that a busy spell slows each alike.
            const int run = round % 2 == 0 ? k : RUNS - 1 - k;
            const double start = cpuSeconds();
            switch (run) {
                case FIRST: firstMatches(ws, refs, recs, 0); break;
                case FIRST_ALL: firstMatches(ws, refs, recs, FEATDIST_SPOT_EXHAUSTIVE); break;
                case TEXT: transcriptions(ws, set, recs, maxD, 0); break;
                case TEXT_ALL: transcriptions(ws, set, recs, maxD, FEATDIST_SPOT_EXHAUSTIVE); break;
                default:
                    plainCells = 0;
                    for (const loaded& rec : recs)
                        for (const loaded& ref : refs) {
                            featdist_result r;
                            featdist_align(ws, &ref.view, &rec.view, FEATDIST_KEEP_D, &r);
                            plainCells += static_cast<long long>(ref.view.nframe) * rec.view.nframe;
                        }
            }
            seconds[run].push_back(cpuSeconds() - start);
        }
    const double pn = static_cast<double>(refFrames) * static_cast<double>(recFrames);
    std::printf("%zu templates (%lld frames) x %zu recordings (%lld frames); medians of %d rounds\n",
                refs.size(), refFrames, recs.size(), recFrames, rounds);
    const double plain = median(seconds[PLAIN]);
    auto line = [&](const char* what, double searched, double all, const outcome& s, const outcome& a) {
        std::printf("%s: searched %.3f s, exhaustive %.3f s: %.3f of its time, %.2f plain fills;"
                    " cells filled %.1f %% of %lld, starts %.1f %%\n",
                    what, searched, all, searched / all, searched / plain,
                    100.0 * static_cast<double>(s.cells) / static_cast<double>(a.cells), a.cells,
                    100.0 * static_cast<double>(s.starts) / static_cast<double>(a.starts));
        std::printf("  throughput: %.3g template frames x recording frames per CPU second "
                    "(exhaustive %.3g)\n", pn / searched, pn / all);
    };
    line("first match of each template", median(seconds[FIRST]), median(seconds[FIRST_ALL]),
         firstSearched, firstAll);
    line("transcription, D <= 4", median(seconds[TEXT]), median(seconds[TEXT_ALL]), textSearched,
         textAll);
    std::printf("one plain fill of p x n cells per template and recording: %.3f s, %.3g cells per "
                "CPU second\n", plain, static_cast<double>(plainCells) / plain);
    featdist_workspace_free(ws);
    featdist_refset_free(set);
    return 0;
}
