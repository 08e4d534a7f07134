// The spotting search against the exhaustive search of the same definition, and against one
// plain fill of p x n cells per template, side by side over one corpus, through the public
// interface.
// Usage: featdist_spot_bench TEMPLATES_LIST RECORDINGS_LIST [ROUNDS]   (paths as given)
//
// For each way of asking (-k 1, -k 3, -k 10, --max-d 3 and the threshold transcription under
// the limit 4), checks first that the search and the exhaustive search give the same matches, bit for
// bit, for every template and recording; then times both in alternating rounds beside one
// plain fill of every template against every recording (p x n cells each), and prints the
// medians of CPU time, their ratio, the search's time in plain fills, and the cells it filled
// in plain fills and as a share of the exhaustive search's. Then the transcription into words:
// its one pass over each recording in plain fills, and, fed to a stream a frame at a time, how
// many frames after its last each word's line comes.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "featdist/featdist.h"
#include "measure.h"

namespace {

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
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

// One way of asking: k matches of every template (or all under maxD), or the transcription.
struct way {
    const char* name;
    int k;
    double maxD;
    bool transcribe;
};

struct corpus {
    std::vector<loaded> refs, recs;
    featdist_refset* set;
};

outcome search(featdist_workspace* ws, const corpus& c, const way& w, int options) {
    outcome out;
    for (const loaded& rec : c.recs) {
        featdist_spot_result r;
        if (w.transcribe) {
            if (featdist_transcribe(ws, c.set, nullptr, &rec.view, nullptr, w.maxD, options, &r) != FEATDIST_OK) {
                std::fprintf(stderr, "featdist_transcribe failed\n");
                std::exit(1);
            }
            take(ws, r, out);
            continue;
        }
        for (const loaded& ref : c.refs) {
            if (featdist_spot(ws, &ref.view, &rec.view, nullptr, w.k, w.maxD, options, &r) != FEATDIST_OK) {
                std::fprintf(stderr, "featdist_spot failed\n");
                std::exit(1);
            }
            take(ws, r, out);
        }
    }
    return out;
}

bool same(const outcome& a, const outcome& b) {
    return std::equal(a.matches.begin(), a.matches.end(), b.matches.begin(), b.matches.end(), sameMatch);
}

// One plain fill of every template against every recording: p x n cells each, in pieces of
// at most 256 frames, since a fill over a long recording soon reaches the bound and stops.
long long plainFills(featdist_workspace* ws, const corpus& c) {
    long long cells = 0;
    for (const loaded& rec : c.recs)
        for (const loaded& ref : c.refs)
            for (int j = 0; j < rec.view.nframe; j += 256) {
                featdist_view piece = rec.view;
                piece.values += j * piece.stride;
                piece.nframe = std::min(256, rec.view.nframe - j);
                featdist_result r;
                featdist_align(ws, &ref.view, &piece, FEATDIST_KEEP_D, &r);
                cells += static_cast<long long>(ref.view.nframe) * piece.nframe;
            }
    return cells;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: featdist_spot_bench TEMPLATES_LIST RECORDINGS_LIST [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    corpus c{loadList(argv[1]), loadList(argv[2]), nullptr};
    std::vector<featdist_view> views;
    long long refFrames = 0, recFrames = 0;
    for (const loaded& r : c.refs) views.push_back(r.view), refFrames += r.view.nframe;
    for (const loaded& r : c.recs) recFrames += r.view.nframe;
    featdist_refset_new(views.data(), static_cast<int>(views.size()), &c.set);
    featdist_workspace* ws = featdist_workspace_new();
    std::printf("%zu templates (%lld frames) x %zu recordings (%lld frames); medians of %d rounds, "
                "CPU time\n", c.refs.size(), refFrames, c.recs.size(), recFrames, rounds);

    const way ways[] = {{"-k 1", 1, INFINITY, false},
                        {"-k 3", 3, INFINITY, false},
                        {"-k 10", 10, INFINITY, false},
                        {"--max-d 3", 0, 3.0, false},
                        {"--transcribe=threshold", 0, 4.0, true}};
    std::vector<double> plain;
    long long cells = 0;
    for (const way& w : ways) {
        const outcome searched = search(ws, c, w, 0), all = search(ws, c, w, FEATDIST_SPOT_EXHAUSTIVE);
        if (!same(searched, all)) {
            std::fprintf(stderr, "%s: the search and the exhaustive search differ\n", w.name);
            return 1;
        }
        std::vector<double> mine, theirs;
        for (int round = 0; round < rounds; ++round)
            for (int k = 0; k < 3; ++k) {
                // Alternate the order, so that a busy spell slows each alike.
                const int run = round % 2 == 0 ? k : 2 - k;
                const double start = cpuSeconds();
                if (run == 0) search(ws, c, w, 0);
                if (run == 1) search(ws, c, w, FEATDIST_SPOT_EXHAUSTIVE);
                if (run == 2) cells = plainFills(ws, c);
                (run == 0 ? mine : run == 1 ? theirs : plain).push_back(cpuSeconds() - start);
            }
        const double m = median(mine), t = median(theirs), f = median(plain);
        std::printf("%-24s searched %7.4f s, exhaustive %6.3f s: %.3f of its time, %5.2f plain "
                    "fills; cells filled %5.2f plain fills, %5.2f %% of the exhaustive's\n",
                    w.name, m, t, m / t, m / f, static_cast<double>(searched.cells) / static_cast<double>(cells),
                    100.0 * static_cast<double>(searched.cells) / static_cast<double>(all.cells));
    }
    // The transcription into words: one pass over each recording, timed beside the plain fills,
    // and fed to a stream a frame at a time for how long each word waits for its line.
    std::vector<double> words;
    long long wordCells = 0;
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 2; ++k) {
            const int run = round % 2 == 0 ? k : 1 - k;
            const double start = cpuSeconds();
            if (run == 0) {
                wordCells = 0;
                for (const loaded& rec : c.recs) {
                    featdist_words_result r;
                    if (featdist_transcribe_words(ws, c.set, nullptr, &rec.view, nullptr, &r) != FEATDIST_OK) {
                        std::fprintf(stderr, "featdist_transcribe_words failed\n");
                        return 1;
                    }
                    wordCells += r.cells;
                }
            } else {
                cells = plainFills(ws, c);
            }
            (run == 0 ? words : plain).push_back(cpuSeconds() - start);
        }
    std::vector<double> waits;
    for (const loaded& rec : c.recs) {
        featdist_stream* stream = nullptr;
        featdist_stream_new(c.set, nullptr, rec.view.dim, nullptr, &stream);
        for (int j = 0; j <= rec.view.nframe; ++j) {
            featdist_view one = rec.view;
            one.values += static_cast<ptrdiff_t>(j) * one.stride;
            one.nframe = 1;
            if (j < rec.view.nframe)
                featdist_stream_feed(stream, &one);
            else
                featdist_stream_finish(stream);
            size_t n = 0;
            featdist_stream_words(stream, nullptr, 0, &n);
            std::vector<featdist_match> got(n);
            featdist_stream_words(stream, got.data(), n, &n);
            for (const featdist_match& m : got) waits.push_back(j - m.end);
        }
        featdist_stream_free(stream);
    }
    std::sort(waits.begin(), waits.end());
    const double f = median(plain), w = median(words);
    std::printf("%-24s one pass %7.4f s: %.2f plain fills, %.3g cells per CPU second; a word's "
                "line waits %.0f frames (median), %.0f (90 %%), %.0f at most\n",
                "--transcribe (words)", w, w / f, static_cast<double>(wordCells) / w,
                waits.empty() ? 0.0 : waits[waits.size() / 2], waits.empty() ? 0.0 : waits[waits.size() * 9 / 10],
                waits.empty() ? 0.0 : waits.back());
    std::printf("one plain fill of p x n cells per template and recording: %.4f s, %.3g cells per "
                "CPU second\n", f, static_cast<double>(cells) / f);
    featdist_workspace_free(ws);
    featdist_refset_free(c.set);
    return 0;
}
