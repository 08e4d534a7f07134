// Connected words held to their definition, through the public interface alone: the best
// cover of every recording by words (featdist's g of every template on every segment), pause
// frames and pause templates, found by a plain DP over segment ends, is the one pass's
// transcription, word for word and D for D, on random and adversarial inputs; and a stream fed
// a frame at a time, or in pieces, reports the same words.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"
#include "support/bits.h"
#include "support/views.h"

namespace {

struct item {
    int ref;    // -1: a pause frame
    int start;
    int end;
};

struct cover {
    double cost;
    std::vector<item> items;  // in time order
};

// featdist's g of ref against frames s..e of rec, its fill carried to the last cell whatever
// the bound: the recurrence as featdist writes it. NaN when a distance on the way is not
// finite, which no word may span.
double gOf(const ownSeq& ref, const ownSeq& rec, int s, int e) {
    const int p = ref.nframe, L = e - s + 1;
    std::vector<double> g(static_cast<size_t>(p) * L);
    auto d = [&](int i, int j) {
        double v = 0;
        featdist_frame_distance(ref.values.data() + static_cast<size_t>(i) * ref.dim,
                                rec.values.data() + static_cast<size_t>(s + j) * rec.dim, ref.dim, &v);
        return v;
    };
    for (int j = 0; j < L; ++j)
        for (int i = 0; i < p; ++i) {
            const double dij = d(i, j);
            if (!std::isfinite(dij)) return NAN;
            double v;
            if (i == 0 && j == 0) {
                v = 2 * dij;
            } else {
                const double c1 = i > 0 ? g[(i - 1) * L + j] + dij : INFINITY;
                const double c2 = i > 0 && j > 0 ? g[(i - 1) * L + j - 1] + 2 * dij : INFINITY;
                const double c3 = j > 0 ? g[i * L + j - 1] + 2 * dij : INFINITY;
                v = std::min({c1, c2, c3});
            }
            g[i * L + j] = v;
        }
    return g[static_cast<size_t>(p) * L - 1];
}

// The best cover of the definition, by a DP over segment ends: every frame a pause, or the
// last frame of a word or a pause template on any segment that holds no frame at a distance
// that is not finite. Between equal costs, the later start of the last item, then a pause
// frame, a pause template, a word, then the earlier template.
cover bestCover(const std::vector<ownSeq>& refs, const std::vector<unsigned char>& use,
                const ownSeq& rec, double pause, double word) {
    const int n = rec.nframe;
    std::vector<double> best(static_cast<size_t>(n) + 1, 0.0);  // best[e + 1]: frames 0..e
    std::vector<item> last(static_cast<size_t>(n) + 1);
    for (int e = 0; e < n; ++e) {
        double b = best[e] + pause;
        item it{-1, e, e};
        int rank = 0;
        for (int r = 0; r < static_cast<int>(refs.size()); ++r) {
            if (use[r] == FEATDIST_USE_NONE) continue;
            const int myRank = use[r] == FEATDIST_USE_PAUSE ? 1 : 2;
            for (int s = 0; s <= e; ++s) {
                const double g = gOf(refs[r], rec, s, e);
                if (std::isnan(g)) continue;
                const double v = best[s] + g + (myRank == 2 ? word : 0.0);
                const bool first = v < b || (v == b && (s > it.start || (s == it.start && (myRank < rank ||
                                                                                           (myRank == rank && r < it.ref)))));
                if (!first) continue;
                b = v;
                it = {r, s, e};
                rank = myRank;
            }
        }
        best[e + 1] = b;
        last[e + 1] = it;
    }
    cover c{best[n], {}};
    for (int e = n - 1; e >= 0;) {
        const item it = last[e + 1];
        c.items.push_back(it);
        e = it.start - 1;
    }
    std::reverse(c.items.begin(), c.items.end());
    return c;
}

// What the transcription must report: the words of the best cover with featdist's D, up to
// the first whose fill featdist stops at the bound, and then FEATDIST_BOUND.
struct expected {
    int status;
    std::vector<featdist_match> words;
    featdist_match bound;
};

expected wordsOf(featdist_workspace* ws, const cover& c, const std::vector<ownSeq>& refs,
                 const std::vector<unsigned char>& use, const ownSeq& rec) {
    expected x{FEATDIST_OK, {}, {}};
    for (const item& it : c.items) {
        if (it.ref < 0 || use[it.ref] != FEATDIST_USE_WORD) continue;
        const featdist_view rv = refs[it.ref].view(), tv = rec.part(it.start, it.end);
        featdist_result res;
        featdist_align(ws, &rv, &tv, FEATDIST_KEEP_D, &res);
        if (res.status == FEATDIST_BOUND) {
            x.status = FEATDIST_BOUND;
            x.bound = {it.ref, it.start, it.end, 0.0};
            return x;
        }
        x.words.push_back({it.ref, it.start, it.end, res.D});
    }
    return x;
}

std::string show(const std::vector<featdist_match>& m) {
    std::string s;
    char line[96];
    for (const featdist_match& w : m) {
        std::snprintf(line, sizeof line, "  %d %d..%d %.17g\n", w.ref, w.start, w.end, w.D);
        s += line;
    }
    return s;
}

bool same(const std::vector<featdist_match>& a, const std::vector<featdist_match>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].ref != b[k].ref || a[k].start != b[k].start || a[k].end != b[k].end ||
            bitsOf(a[k].D) != bitsOf(b[k].D))
            return false;
    return true;
}

std::vector<featdist_match> matchesOf(featdist_workspace* ws) {
    size_t n = 0;
    featdist_matches(ws, nullptr, 0, &n);
    std::vector<featdist_match> out(n);
    featdist_matches(ws, out.data(), n, &n);
    return out;
}

// The same recording fed to a stream in pieces of the sizes pieces gives, cycled.
// With a longest wait (-1: the default), what it did into *waited, and whether the frames left
// undecided ever outnumbered it.
int streamed(const featdist_refset* set, const std::vector<unsigned char>& use, const ownSeq& rec,
             const featdist_word_costs& costs, const std::vector<int>& pieces,
             std::vector<featdist_match>* words, long long wait = -1, long long* waited = nullptr) {
    featdist_stream* stream = nullptr;
    int status = wait < 0 ? featdist_stream_new(set, use.data(), rec.dim, &costs, &stream)
                          : featdist_stream_new_v2(set, use.data(), rec.dim, &costs, wait, &stream);
    if (status != FEATDIST_OK) return status;
    auto take = [&] {
        size_t n = 0;
        featdist_stream_words(stream, nullptr, 0, &n);
        std::vector<featdist_match> got(n);
        EXPECT_EQ(featdist_stream_words(stream, got.data(), n, &n), FEATDIST_OK);
        words->insert(words->end(), got.begin(), got.end());
    };
    for (int at = 0, k = 0; at < rec.nframe && status == FEATDIST_OK; ++k) {
        const int m = std::min(pieces[static_cast<size_t>(k) % pieces.size()], rec.nframe - at);
        const featdist_view piece = rec.part(at, at + m - 1);
        status = featdist_stream_feed(stream, &piece);
        take();
        at += m;
        long long taken = 0, decided = 0;
        featdist_stream_progress(stream, nullptr, &taken, &decided);
        if (wait > 0 && status == FEATDIST_OK) {
            EXPECT_LT(taken - decided, wait);
        }
    }
    if (status == FEATDIST_OK) status = featdist_stream_finish(stream);
    take();
    if (waited != nullptr) {
        featdist_words_result_v2 r{};
        featdist_stream_result_v2(stream, &r);
        *waited = r.waited;
    }
    featdist_stream_free(stream);
    return status;
}

// Values of one kind: small integers (every distance and sum exact, ties everywhere), reals,
// values far enough apart to reach the bound now and then, NaN or infinities now and then,
// values in thousands, and small integers with now and then one so large that its distance
// overflows (a template's row whose distances are infinite, the others finite).
ownSeq makeSeq(std::mt19937_64& rng, int nframe, int dim, int kind) {
    ownSeq s{std::vector<double>(static_cast<size_t>(nframe) * dim), nframe, dim};
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (double& v : s.values) {
        switch (kind) {
            case 0: v = static_cast<double>(rng() % 4); break;
            case 1: v = uni(rng); break;
            case 2: v = uni(rng) * (rng() % 6 == 0 ? 2000.0 : 1.0); break;
            case 4: v = uni(rng) * 3000.0; break;
            case 5: v = rng() % 40 == 0 ? (rng() % 2 ? NAN : 1e200) : static_cast<double>(rng() % 4); break;
            default: {
                const int r = static_cast<int>(rng() % 30);
                v = r == 0 ? NAN : r == 1 ? -INFINITY : static_cast<double>(rng() % 4);
            }
        }
    }
    return s;
}

// A recording made of the templates themselves, some changed a little, between random frames.
ownSeq sayWords(std::mt19937_64& rng, const std::vector<ownSeq>& refs, int n, int dim, int kind) {
    ownSeq rec = makeSeq(rng, n, dim, kind);
    for (int at = static_cast<int>(rng() % 4); at < n;) {
        const ownSeq& w = refs[rng() % refs.size()];
        if (at + w.nframe > n) break;
        for (size_t k = 0; k < w.values.size(); ++k)
            rec.values[static_cast<size_t>(at) * dim + k] = w.values[k] + (rng() % 2 == 0 ? 0.0 : 1.0);
        at += w.nframe + static_cast<int>(rng() % 4);
    }
    return rec;
}

struct scenario {
    const char* name;
    int kind;        // of makeSeq
    int dim;         // 0: without values
    int maxP;        // template frames, 1..maxP
    int minN, maxN;  // recording frames
    double pause;
    double word;
    bool pauses;     // some templates are pause templates
};

TEST(Words, TheOnePassIsTheBestCoverAndAStreamReportsTheSame) {
    const scenario scenarios[] = {
        {"small integers, ties everywhere", 0, 1, 4, 1, 14, 3.0, 0.0, false},
        {"integers, with pause templates", 0, 2, 5, 1, 14, 5.0, 1.0, true},
        {"integers, one-frame templates", 0, 1, 1, 1, 12, 2.0, 0.0, false},
        {"recordings shorter than every template", 0, 1, 6, 1, 3, 4.0, 0.0, false},
        {"free pauses", 0, 1, 4, 1, 10, 0.0, 0.0, false},
        {"words cheaper than nothing", 0, 1, 4, 1, 10, 6.0, -3.0, true},
        {"reals", 1, 3, 6, 1, 18, 1.5, 0.5, true},
        {"values that reach the bound now and then", 2, 2, 5, 1, 16, 5000.0, 0.0, false},
        {"values that reach the bound, the dearest pauses", 4, 1, 3, 1, 10, 10000.0, 0.0, false},
        {"NaN and infinite values", 3, 2, 4, 1, 14, 3.0, 0.0, true},
        {"distances that overflow, templates of many frames", 5, 1, 20, 1, 30, 3.0, 0.0, true},
        {"without values", 0, 0, 4, 1, 12, 1.0, 0.0, true},
        {"without values, words dear", 0, 0, 4, 1, 12, 1.0, 6.0, false},
    };
    std::mt19937_64 rng(2026);
    workspace w, brute;
    int words = 0, bounds = 0;
    for (const scenario& sc : scenarios)
        for (int round = 0; round < 40; ++round) {
            const int nref = 1 + static_cast<int>(rng() % 3);
            std::vector<ownSeq> refs;
            std::vector<unsigned char> use;
            for (int r = 0; r < nref; ++r) {
                refs.push_back(makeSeq(rng, 1 + static_cast<int>(rng() % sc.maxP), sc.dim, sc.kind == 3 ? 0 : sc.kind));
                use.push_back(sc.pauses && r > 0 && rng() % 2 == 0 ? FEATDIST_USE_PAUSE : FEATDIST_USE_WORD);
            }
            if (nref > 1 && rng() % 5 == 0) use[rng() % nref] = FEATDIST_USE_NONE;
            const int n = sc.minN + static_cast<int>(rng() % (sc.maxN - sc.minN + 1));
            const ownSeq rec = round % 2 == 0 ? makeSeq(rng, n, sc.dim, sc.kind) : sayWords(rng, refs, n, sc.dim, sc.kind);
            const cover best = bestCover(refs, use, rec, sc.pause, sc.word);
            const expected want = wordsOf(brute.ws, best, refs, use, rec);

            std::vector<featdist_view> views;
            for (const ownSeq& r : refs) views.push_back(r.view());
            featdist_refset* set = nullptr;
            ASSERT_EQ(featdist_refset_new(views.data(), nref, &set), FEATDIST_OK);
            const featdist_word_costs costs{sc.pause, sc.word};
            const featdist_view tv = rec.view();
            featdist_words_result res;
            const int status = featdist_transcribe_words(w.ws, set, use.data(), &tv, &costs, &res);
            const std::string where = std::string(sc.name) + ", round " + std::to_string(round);
            ASSERT_EQ(status, want.status) << where;
            // Sums in another order: the cost within a few units in the last place of its terms,
            // exact where every distance is an integer.
            const bool exact = (sc.kind == 0 || sc.kind == 5) && sc.dim <= 1;
            const double slack = exact ? 0.0 : 1e-12 * (std::fabs(best.cost) + n + 1);
            std::vector<featdist_match> whole = want.words;
            if (status == FEATDIST_OK) {
                const std::vector<featdist_match> got = matchesOf(w.ws);
                whole = got;
                // Another cover may win only where two lie within the slack: the words of the
                // pass's cover, with pauses between them, must cost no more.
                if (!same(want.words, got) && !exact && !sc.pauses) {
                    double c = sc.pause * n;
                    for (const featdist_match& m : got)
                        c += gOf(refs[m.ref], rec, m.start, m.end) + sc.word - sc.pause * (m.end - m.start + 1);
                    EXPECT_NEAR(c, best.cost, slack) << where;
                } else {
                    ASSERT_TRUE(same(want.words, got)) << where << "\nwant\n" << show(want.words) << "got\n" << show(got);
                }
                words += static_cast<int>(got.size());
                EXPECT_NEAR(res.cost, best.cost, slack) << where;
            } else {
                EXPECT_EQ(res.bound.ref, want.bound.ref) << where;
                EXPECT_EQ(res.bound.start, want.bound.start) << where;
                EXPECT_EQ(res.bound.end, want.bound.end) << where;
                ++bounds;
            }
            // A stream reports the words of the whole recording's pass, up to a bound.
            for (const std::vector<int>& pieces : {std::vector<int>{1}, std::vector<int>{3, 1, 8, 2}}) {
                std::vector<featdist_match> got;
                ASSERT_EQ(streamed(set, use, rec, costs, pieces, &got), want.status) << where;
                ASSERT_TRUE(same(whole, got)) << where << ", streamed\nwant\n" << show(whole) << "got\n" << show(got);
            }
            featdist_refset_free(set);
        }
    EXPECT_GT(words, 300);
    EXPECT_GT(bounds, 3);
}

// A distance that overflows in one row of a column, the others finite: a path may pass that
// column beside the row, yet the word may not span the frame. Every path beside the row costs
// more than the dearest pause cost, so the frames are pauses.
TEST(Words, AFrameAtAnInfiniteDistanceFromOneRowIsNeverSpanned) {
    const ownSeq tmpl{{0.0, -1e154, 0.0}, 3, 1}, rec{{0.0, 1e154}, 2, 1};
    const featdist_view tv = tmpl.view(), rv = rec.view();
    featdist_refset* set = nullptr;
    ASSERT_EQ(featdist_refset_new(&tv, 1, &set), FEATDIST_OK);
    workspace w;
    const featdist_word_costs costs{FEATDIST_MAX_G, 0.0};
    featdist_words_result res;
    EXPECT_EQ(featdist_transcribe_words(w.ws, set, nullptr, &rv, &costs, &res), FEATDIST_OK);
    EXPECT_EQ(res.words, 0);
    EXPECT_EQ(res.cost, 2 * FEATDIST_MAX_G);
    featdist_refset_free(set);
}

// The longest wait, small enough to act: the whole recording and a stream in any pieces drop
// the same hypotheses at the same frames, so they give the same words and say it acted as
// often; a stream never holds more frames undecided than the wait; and where it never acted,
// the transcription is the best cover.
TEST(Words, TheLongestWaitActsAlikeOnTheWholeRecordingAndOnAStream) {
    std::mt19937_64 rng(38);
    workspace w, brute;
    int acted = 0, quiet = 0;
    for (int round = 0; round < 300; ++round) {
        const int kind = round % 3 == 0 ? 1 : 0, dim = 1 + static_cast<int>(rng() % 2);
        const int nref = 1 + static_cast<int>(rng() % 3);
        std::vector<ownSeq> refs;
        std::vector<unsigned char> use;
        for (int r = 0; r < nref; ++r) {
            refs.push_back(makeSeq(rng, 1 + static_cast<int>(rng() % 4), dim, kind));
            use.push_back(r > 0 && rng() % 3 == 0 ? FEATDIST_USE_PAUSE : FEATDIST_USE_WORD);
        }
        const ownSeq rec = sayWords(rng, refs, 5 + static_cast<int>(rng() % 30), dim, kind);
        const featdist_word_costs costs{1.0 + static_cast<double>(rng() % 8), 0.0};
        const long long wait = 1 + static_cast<long long>(rng() % 8);
        std::vector<featdist_view> views;
        for (const ownSeq& r : refs) views.push_back(r.view());
        featdist_refset* set = nullptr;
        ASSERT_EQ(featdist_refset_new(views.data(), nref, &set), FEATDIST_OK);
        const featdist_view tv = rec.view();
        featdist_words_result_v2 res{};
        const int status = featdist_transcribe_words_v2(w.ws, set, use.data(), &tv, &costs, wait, &res);
        const std::string where = "round " + std::to_string(round) + ", wait " + std::to_string(wait);
        ASSERT_EQ(status, FEATDIST_OK) << where;
        const std::vector<featdist_match> whole = matchesOf(w.ws);
        for (const std::vector<int>& pieces : {std::vector<int>{1}, std::vector<int>{5, 2, 9}}) {
            std::vector<featdist_match> got;
            long long waited = -1;
            ASSERT_EQ(streamed(set, use, rec, costs, pieces, &got, wait, &waited), FEATDIST_OK) << where;
            ASSERT_TRUE(same(whole, got)) << where << "\nwhole\n" << show(whole) << "streamed\n" << show(got);
            EXPECT_EQ(waited, res.waited) << where;
        }
        // Exact sums, as where every distance is a whole number, or covers of equal cost could
        // come out either way.
        if (res.waited == 0 && kind == 0 && dim == 1) {
            const expected want = wordsOf(brute.ws, bestCover(refs, use, rec, costs.pause, costs.word), refs, use, rec);
            ASSERT_TRUE(same(want.words, whole)) << where;
            ++quiet;
        } else if (res.waited > 0) {
            ++acted;
        }
        featdist_refset_free(set);
    }
    EXPECT_GT(acted, 50);
    EXPECT_GT(quiet, 20);
}

// Silence within half the pause cost of a template's frame keeps a word open over all of it:
// a million frames of it leave at most the longest wait undecided, and pass in bounded time.
TEST(Words, AMillionFramesOfSilenceStayWithinTheLongestWait) {
    const ownSeq tmpl{{0.0, 5.0}, 2, 1};
    const featdist_view tv = tmpl.view();
    featdist_refset* set = nullptr;
    ASSERT_EQ(featdist_refset_new(&tv, 1, &set), FEATDIST_OK);
    const ownSeq quiet{std::vector<double>(1000, 0.5), 1000, 1};
    for (const long long wait : {0LL, 100LL, static_cast<long long>(FEATDIST_LONGEST_WAIT)}) {
        featdist_stream* stream = nullptr;
        ASSERT_EQ(featdist_stream_new_v2(set, nullptr, 1, nullptr, wait, &stream), FEATDIST_OK);
        long long most = 0;
        const int pieces = wait == 0 ? 100 : 1000;
        for (int k = 0; k < pieces; ++k) {
            const featdist_view v = quiet.view();
            ASSERT_EQ(featdist_stream_feed(stream, &v), FEATDIST_OK);
            long long taken = 0, decided = 0;
            featdist_stream_progress(stream, nullptr, &taken, &decided);
            most = std::max(most, taken - decided);
        }
        featdist_words_result_v2 r{};
        featdist_stream_result_v2(stream, &r);
        if (wait == 0) {
            // Without a wait, nothing is ever decided.
            EXPECT_EQ(most, 100000);
            EXPECT_EQ(r.waited, 0);
        } else {
            EXPECT_LT(most, wait);
            EXPECT_EQ(r.waited, 1000000 / wait);
        }
        // Without a wait, the word that the silence kept open is taken at the end, its fill
        // far past the bound; with one, each piece's word stays below it.
        EXPECT_EQ(featdist_stream_finish(stream), wait == 0 ? FEATDIST_BOUND : FEATDIST_OK);
        featdist_stream_free(stream);
    }
    featdist_refset_free(set);
}

// What each status leaves behind in a stream: a misuse takes nothing, a feed of no frames is
// none, a stop leaves its frames taken for the next call to pass, the bound ends the stream,
// and a finish says again what it said.
TEST(Words, EveryStatusLeavesTheStreamAsItsRuleSays) {
    const ownSeq tmpl{{0.0, 1.0}, 2, 1}, rec{{0, 1, 0, 1, 0, 3, 3, 0, 1}, 9, 1};
    const ownSeq wide{{0, 1, 0, 1}, 2, 2};
    const featdist_view tv = tmpl.view(), whole = rec.view();
    featdist_refset* set = nullptr;
    ASSERT_EQ(featdist_refset_new(&tv, 1, &set), FEATDIST_OK);
    workspace w;
    featdist_words_result wr{};
    ASSERT_EQ(featdist_transcribe_words(w.ws, set, nullptr, &whole, nullptr, &wr), FEATDIST_OK);
    const std::vector<featdist_match> want = matchesOf(w.ws);
    ASSERT_EQ(want.size(), 4u);
    // Each case: a call that must change nothing or leave its frames taken, between the first
    // frames and the rest; the words must then be the whole recording's.
    const auto wordsAfter = [&](const std::function<int(featdist_stream*)>& between, int expected,
                                const char* what) {
        featdist_stream* stream = nullptr;
        ASSERT_EQ(featdist_stream_new(set, nullptr, 1, nullptr, &stream), FEATDIST_OK);
        const featdist_view head = rec.part(0, 3), tail = rec.part(4, 8);
        ASSERT_EQ(featdist_stream_feed(stream, &head), FEATDIST_OK) << what;
        EXPECT_EQ(between(stream), expected) << what;
        featdist_stream_stop(stream, 0);
        if (expected != FEATDIST_STOPPED) {
            EXPECT_EQ(featdist_stream_feed(stream, &tail), FEATDIST_OK) << what;
        }
        EXPECT_EQ(featdist_stream_finish(stream), FEATDIST_OK) << what;
        EXPECT_EQ(featdist_stream_finish(stream), FEATDIST_OK) << what;
        const featdist_view more = rec.part(0, 0);
        EXPECT_EQ(featdist_stream_feed(stream, &more), FEATDIST_BAD_OPTION) << what;
        EXPECT_EQ(featdist_stream_finish(stream), FEATDIST_OK) << what;
        std::vector<featdist_match> got(8);
        size_t n = 0;
        EXPECT_EQ(featdist_stream_words(stream, got.data(), got.size(), &n), FEATDIST_OK);
        got.resize(n);
        EXPECT_TRUE(same(want, got)) << what << "\n" << show(got);
        long long passed = 0, taken = 0, decided = 0;
        featdist_stream_progress(stream, &passed, &taken, &decided);
        EXPECT_EQ(passed, 9) << what;
        EXPECT_EQ(taken, 9) << what;
        EXPECT_EQ(decided, 9) << what;
        featdist_stream_free(stream);
    };
    const featdist_view other = wide.view(), none{nullptr, 1, 0, 1}, negative{rec.values.data(), 1, -1, 1},
                        narrow{rec.values.data(), 0, 2, 1};
    wordsAfter([&](featdist_stream* s) { return featdist_stream_feed(s, &other); }, FEATDIST_DIMENSION_MISMATCH,
               "another dimension");
    wordsAfter([&](featdist_stream* s) { return featdist_stream_feed(s, nullptr); }, FEATDIST_NULL_ARGUMENT, "null frames");
    wordsAfter([&](featdist_stream* s) { return featdist_stream_feed(s, &negative); }, FEATDIST_BAD_NFRAME,
               "a negative count");
    wordsAfter([&](featdist_stream* s) { return featdist_stream_feed(s, &narrow); }, FEATDIST_BAD_STRIDE, "a stride too small");
    wordsAfter([&](featdist_stream* s) { return featdist_stream_feed(s, &none); }, FEATDIST_OK, "no frames");
    // A stop: the frames are taken, and passed once it is withdrawn.
    wordsAfter(
        [&](featdist_stream* s) {
            featdist_stream_stop(s, 1);
            const featdist_view tail = rec.part(4, 8);
            const int fed = featdist_stream_feed(s, &tail);
            long long passed = 0, taken = 0;
            featdist_stream_progress(s, &passed, &taken, nullptr);
            EXPECT_EQ(taken, 9);
            EXPECT_LT(passed, 9);
            EXPECT_EQ(featdist_stream_finish(s), FEATDIST_STOPPED);
            return fed;
        },
        FEATDIST_STOPPED, "a stop");

    // The bound ends the stream: every call after says so, and names the word and its cell.
    const ownSeq far{{0.0, 6000.0}, 2, 1};
    featdist_stream* stream = nullptr;
    // Words so cheap that one takes the far frame, its fill reaching the bound.
    const featdist_word_costs dear{FEATDIST_MAX_G, -FEATDIST_MAX_G};
    ASSERT_EQ(featdist_stream_new(set, nullptr, 1, &dear, &stream), FEATDIST_OK);
    const featdist_view fv = far.view();
    EXPECT_EQ(featdist_stream_feed(stream, &fv), FEATDIST_OK);
    EXPECT_EQ(featdist_stream_finish(stream), FEATDIST_BOUND);
    EXPECT_EQ(featdist_stream_feed(stream, &fv), FEATDIST_BOUND);
    EXPECT_EQ(featdist_stream_finish(stream), FEATDIST_BOUND);
    featdist_words_result_v2 r{};
    ASSERT_EQ(featdist_stream_result_v2(stream, &r), FEATDIST_OK);
    // featdist's own fill of the template against the word's segment stops at the same cell.
    const featdist_view seg = far.part(r.bound.start, r.bound.end);
    featdist_result direct{};
    EXPECT_EQ(featdist_align(w.ws, &tv, &seg, FEATDIST_KEEP_D, &direct), FEATDIST_BOUND);
    EXPECT_EQ(r.bound_i, direct.i);
    EXPECT_EQ(r.bound_j, direct.j);
    EXPECT_EQ(bitsOf(r.bound_value), bitsOf(direct.value));
    featdist_stream_free(stream);

    long long p = 7, t = 7, d = 7;
    featdist_stream_progress(nullptr, &p, &t, &d);
    EXPECT_EQ(p + t + d, 0);
    featdist_stream_stop(nullptr, 1);
    featdist_refset_free(set);
}

// Costs are taken only where every sum of them stays exact: up to FEATDIST_MAX_G each way.
TEST(Words, CostsOutOfTheirRangeAreRefused) {
    const ownSeq tmpl{{0.0, 1.0}, 2, 1}, rec{{0, 1, 0}, 3, 1};
    const featdist_view tv = tmpl.view(), rv = rec.view();
    featdist_refset* set = nullptr;
    ASSERT_EQ(featdist_refset_new(&tv, 1, &set), FEATDIST_OK);
    workspace w;
    const struct {
        double pause, word;
        int status;
    } cases[] = {
        {0.0, -FEATDIST_MAX_G, FEATDIST_OK},  {FEATDIST_MAX_G, FEATDIST_MAX_G, FEATDIST_OK},
        {1e17, 0.0, FEATDIST_BAD_OPTION},     {10.0, -1e308, FEATDIST_BAD_OPTION},
        {-0.5, 0.0, FEATDIST_BAD_OPTION},     {NAN, 0.0, FEATDIST_BAD_OPTION},
        {10.0, INFINITY, FEATDIST_BAD_OPTION}, {10000.5, 0.0, FEATDIST_BAD_OPTION},
    };
    for (const auto& c : cases) {
        const featdist_word_costs costs{c.pause, c.word};
        featdist_words_result r{};
        EXPECT_EQ(featdist_transcribe_words(w.ws, set, nullptr, &rv, &costs, &r), c.status) << c.pause << " " << c.word;
        featdist_stream* stream = nullptr;
        EXPECT_EQ(featdist_stream_new(set, nullptr, 1, &costs, &stream), c.status) << c.pause << " " << c.word;
        featdist_stream_free(stream);
    }
    featdist_words_result_v2 r2{};
    EXPECT_EQ(featdist_transcribe_words_v2(w.ws, set, nullptr, &rv, nullptr, -1, &r2), FEATDIST_BAD_OPTION);
    featdist_refset_free(set);
}

}  // namespace
