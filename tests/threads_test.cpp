// Two threads aligning different pairs at once, each in its own workspace, give what one
// thread gives aligning them one after the other. Built under ThreadSanitizer by the tsan
// preset.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"

namespace {

struct pairInput {
    std::vector<double> ref, test;
    int p, q, dim;
};

struct pairOutput {
    int status;
    uint64_t dBits;
    int i, j;
    uint64_t pathHash;
    uint64_t linearBits;
};

std::vector<pairInput> makePairs(int count) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<pairInput> pairs;
    for (int k = 0; k < count; ++k) {
        pairInput in;
        in.p = 1 + static_cast<int>(rng() % 200);
        in.q = 1 + static_cast<int>(rng() % 200);
        in.dim = 1 + static_cast<int>(rng() % 20);
        // Now and then values large enough to reach the bound.
        const double scale = (k % 7 == 0) ? 300.0 : 1.0;
        in.ref.resize(static_cast<size_t>(in.p) * in.dim);
        in.test.resize(static_cast<size_t>(in.q) * in.dim);
        for (double& v : in.ref) v = uni(rng) * scale;
        for (double& v : in.test) v = uni(rng) * scale;
        pairs.push_back(std::move(in));
    }
    return pairs;
}

pairOutput alignOne(featdist_workspace* ws, const pairInput& in, std::vector<featdist_step>& path) {
    const featdist_view r{in.ref.data(), in.dim, in.p, in.dim}, t{in.test.data(), in.dim, in.q, in.dim};
    featdist_result res;
    featdist_align(ws, &r, &t, FEATDIST_KEEP_ALL, &res);
    pairOutput out{res.status, 0, res.i, res.j, 0, 0};
    if (res.status == FEATDIST_OK) {
        std::memcpy(&out.dBits, &res.D, sizeof res.D);
        path.resize(static_cast<size_t>(in.p + in.q));
        size_t steps = 0;
        EXPECT_EQ(featdist_path(ws, path.data(), path.size(), &steps), FEATDIST_OK);
        for (size_t k = 0; k < steps; ++k)
            out.pathHash = out.pathHash * 1000003u + static_cast<uint64_t>(path[k].i * 4096 + path[k].j);
    }
    featdist_linear_result l;
    featdist_linear(&r, &t, nullptr, 0, &l);
    std::memcpy(&out.linearBits, &l.average, sizeof l.average);
    return out;
}

void alignRange(const std::vector<pairInput>& pairs, size_t first, size_t step,
                std::vector<pairOutput>& out) {
    featdist_workspace* ws = featdist_workspace_new();
    std::vector<featdist_step> path;
    for (size_t k = first; k < pairs.size(); k += step) out[k] = alignOne(ws, pairs[k], path);
    featdist_workspace_free(ws);
}

TEST(Threads, TwoThreadsGiveWhatOneGives) {
    const std::vector<pairInput> pairs = makePairs(120);
    std::vector<pairOutput> serial(pairs.size()), parallel(pairs.size());
    alignRange(pairs, 0, 1, serial);
    {
        std::jthread a(alignRange, std::cref(pairs), 0, 2, std::ref(parallel));
        std::jthread b(alignRange, std::cref(pairs), 1, 2, std::ref(parallel));
    }
    int bounds = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_EQ(parallel[k].status, serial[k].status) << k;
        EXPECT_EQ(parallel[k].dBits, serial[k].dBits) << k;
        EXPECT_EQ(parallel[k].i, serial[k].i) << k;
        EXPECT_EQ(parallel[k].j, serial[k].j) << k;
        EXPECT_EQ(parallel[k].pathHash, serial[k].pathHash) << k;
        EXPECT_EQ(parallel[k].linearBits, serial[k].linearBits) << k;
        bounds += serial[k].status == FEATDIST_BOUND;
    }
    EXPECT_GT(bounds, 0);  // the stop path ran on both threads too
}

// One reference set searched by several threads at once, each in its own workspace, for the
// nearest, the matches under a limit and the words: every answer the one a single thread gets.
TEST(Threads, OneReferenceSetServesManyThreads) {
    std::mt19937_64 rng(88);
    std::normal_distribution<double> v(0.0, 1.0);
    const int dim = 4;
    std::vector<std::vector<double>> refs(12), recs(8);
    std::vector<featdist_view> views;
    for (size_t r = 0; r < refs.size(); ++r) {
        refs[r].resize(static_cast<size_t>(10 + r) * dim);
        for (double& x : refs[r]) x = v(rng);
        views.push_back({refs[r].data(), dim, static_cast<int>(10 + r), dim});
    }
    for (auto& rec : recs) {
        rec.resize(size_t{120} * dim);
        for (double& x : rec) x = v(rng);
        // A copy of a reference somewhere in each recording, to give the searches words.
        const auto& r = refs[rng() % refs.size()];
        std::copy(r.begin(), r.end(), rec.begin() + 40 * dim);
    }
    featdist_refset* set = nullptr;
    ASSERT_EQ(featdist_refset_new(views.data(), static_cast<int>(views.size()), &set), FEATDIST_OK);
    // Everything that a recording's searches give, as bits.
    const auto answers = [&](featdist_workspace* ws, const std::vector<double>& rec) {
        const featdist_view rv{rec.data(), dim, 120, dim};
        std::vector<uint64_t> bits;
        const auto add = [&bits](double d) {
            uint64_t b = 0;
            std::memcpy(&b, &d, sizeof d);
            bits.push_back(b);
        };
        const auto matches = [&] {
            size_t n = 0;
            featdist_matches(ws, nullptr, 0, &n);
            std::vector<featdist_match> m(n);
            featdist_matches(ws, m.data(), n, &n);
            for (const featdist_match& x : m) {
                bits.insert(bits.end(), {uint64_t(x.ref), uint64_t(x.start), uint64_t(x.end)});
                add(x.D);
            }
        };
        featdist_nearest_result n{};
        bits.push_back(static_cast<uint64_t>(featdist_nearest(ws, set, &rv, nullptr, 0, nullptr, &n)));
        bits.push_back(static_cast<uint64_t>(n.index));
        add(n.D);
        featdist_spot_result sr{};
        bits.push_back(static_cast<uint64_t>(featdist_transcribe(ws, set, nullptr, &rv, nullptr, 3.0, 0, &sr)));
        matches();
        featdist_words_result wr{};
        bits.push_back(static_cast<uint64_t>(featdist_transcribe_words(ws, set, nullptr, &rv, nullptr, &wr)));
        matches();
        return bits;
    };
    std::vector<std::vector<uint64_t>> serial(recs.size()), parallel(recs.size());
    {
        featdist_workspace* ws = featdist_workspace_new();
        for (size_t k = 0; k < recs.size(); ++k) serial[k] = answers(ws, recs[k]);
        featdist_workspace_free(ws);
    }
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                featdist_workspace* ws = featdist_workspace_new();
                for (size_t k = t; k < recs.size(); k += 4) parallel[k] = answers(ws, recs[k]);
                featdist_workspace_free(ws);
            });
    }
    for (size_t k = 0; k < recs.size(); ++k) EXPECT_EQ(parallel[k], serial[k]) << "recording " << k;
    featdist_refset_free(set);
}

// A stop asked from another thread ends the work in a workspace, whether it comes before the
// work starts or while it runs, and lasts until withdrawn; the workspace then aligns as a fresh
// one does. Each thread gets a pair too large to finish before the request reaches it.
TEST(Threads, StopFromAnotherThread) {
    const int p = 4000, q = 6000;
    std::vector<double> ref(p), test(q);
    for (int i = 0; i < p; ++i) ref[i] = (i % 7) / 7.0;
    for (int j = 0; j < q; ++j) test[j] = (j % 5) / 5.0;
    const featdist_view r{ref.data(), 1, p, 1}, t{test.data(), 1, q, 1};
    const featdist_view noValues{nullptr, 0, p, 0};
    featdist_workspace* spaces[3] = {featdist_workspace_new(), featdist_workspace_new(),
                                     featdist_workspace_new()};
    int statuses[3] = {-1, -1, -1};
    {
        std::jthread fast([&] {
            featdist_result res;
            statuses[0] = featdist_align(spaces[0], &r, &t, FEATDIST_KEEP_D, &res);
        });
        std::jthread plain([&] {
            featdist_result res;
            statuses[1] = featdist_align(spaces[1], &noValues, &noValues, FEATDIST_KEEP_ALL, &res);
        });
        std::jthread search([&] {
            featdist_refset* set = nullptr;
            featdist_refset_new(&r, 1, &set);
            featdist_nearest_result res;
            statuses[2] = featdist_nearest(spaces[2], set, &t, nullptr, FEATDIST_NEAREST_EXHAUSTIVE,
                                           nullptr, &res);
            featdist_refset_free(set);
        });
        for (featdist_workspace* ws : spaces) featdist_workspace_stop(ws, 1);
    }
    EXPECT_EQ(statuses[0], FEATDIST_STOPPED);
    EXPECT_EQ(statuses[1], FEATDIST_STOPPED);
    EXPECT_EQ(statuses[2], FEATDIST_STOPPED);
    featdist_result stopped, again, fresh;
    EXPECT_EQ(featdist_align(spaces[0], &r, &r, FEATDIST_KEEP_D, &stopped), FEATDIST_STOPPED);
    EXPECT_EQ(featdist_table_size(spaces[0], nullptr, nullptr), FEATDIST_NOT_ALIGNED);
    featdist_workspace_stop(spaces[0], 0);
    const featdist_view small{ref.data(), 1, 50, 1};
    ASSERT_EQ(featdist_align(spaces[0], &small, &r, FEATDIST_KEEP_PATH, &again), FEATDIST_OK);
    featdist_workspace* ws = featdist_workspace_new();
    ASSERT_EQ(featdist_align(ws, &small, &r, FEATDIST_KEEP_PATH, &fresh), FEATDIST_OK);
    EXPECT_EQ(std::memcmp(&again.D, &fresh.D, sizeof again.D), 0);
    featdist_workspace_free(ws);
    for (featdist_workspace* w : spaces) featdist_workspace_free(w);
}

// A search stops within a start, however long its fills: here every start of a recording of a
// million frames may end a million frames on. Without values, in its closed form, it stops too;
// and a stop asked before the call ends it whatever the recording holds.
TEST(Threads, SpottingStopsWithinAStart) {
    const int p = 200, n = 1000000;
    std::vector<double> ref(p), rec(n);
    for (int i = 0; i < p; ++i) ref[i] = (i % 7) / 70.0;
    for (int j = 0; j < n; ++j) rec[j] = (j % 5) / 50.0;
    const featdist_view r{ref.data(), 1, p, 1}, t{rec.data(), 1, n, 1};
    featdist_lengths everything{};
    everything.max_frames = n;
    featdist_workspace* ws = featdist_workspace_new();
    featdist_spot_result res;
    int status = -1;
    std::chrono::steady_clock::time_point asked;
    {
        std::jthread search([&] { status = featdist_spot(ws, &r, &t, &everything, 0, INFINITY, FEATDIST_SPOT_EXHAUSTIVE, &res); });
        // Once it has filled some cells, it is inside a fill of a start.
        long long done = 0, total = 0;
        while (done == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            featdist_workspace_progress(ws, &done, &total);
        }
        asked = std::chrono::steady_clock::now();
        featdist_workspace_stop(ws, 1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(status, FEATDIST_STOPPED);
    EXPECT_LT(seconds, 1.0);
    const featdist_view noValues{nullptr, 0, p, 0}, many{nullptr, 0, n, 0};
    featdist_lengths single{};
    single.min_frames = single.max_frames = 1;
    EXPECT_EQ(featdist_spot(ws, &noValues, &many, &single, 0, INFINITY, 0, &res), FEATDIST_STOPPED);
    EXPECT_EQ(featdist_spot(ws, &r, &r, &everything, 1, INFINITY, 0, &res), FEATDIST_STOPPED);
    featdist_lengths none{};
    none.min_frames = 3, none.max_frames = 2;
    EXPECT_EQ(featdist_spot(ws, &r, &t, &none, 1, INFINITY, 0, &res), FEATDIST_STOPPED);
    featdist_workspace_free(ws);
}

// Progress moves on as a search does, in one unit across its stages and templates, never
// back; it is done when the call is, and every later call in the workspace starts it again.
TEST(Threads, ProgressMovesWithTheSearch) {
    const int p = 40, n = 20000;
    std::vector<double> ref(p), rec(n);
    for (int i = 0; i < p; ++i) ref[i] = std::sin(i * 0.3);
    for (int j = 0; j < n; ++j) rec[j] = std::sin(j * 0.29);
    const featdist_view r{ref.data(), 1, p, 1}, t{rec.data(), 1, n, 1};
    featdist_refset* set = nullptr;
    const featdist_view refs[3] = {r, r, r};
    ASSERT_EQ(featdist_refset_new(refs, 3, &set), FEATDIST_OK);
    featdist_workspace* ws = featdist_workspace_new();
    std::atomic<bool> finished{false};
    std::vector<long long> seen;
    long long total = 0;
    {
        std::jthread search([&] {
            featdist_spot_result res;
            EXPECT_EQ(featdist_transcribe(ws, set, nullptr, &t, nullptr, 0.5, FEATDIST_SPOT_EXHAUSTIVE, &res),
                      FEATDIST_OK);
            finished = true;
        });
        while (!finished) {
            long long done = 0;
            featdist_workspace_progress(ws, &done, &total);
            seen.push_back(done);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    long long done = 0;
    featdist_workspace_progress(ws, &done, &total);
    EXPECT_EQ(total, 3LL * 1000000);
    EXPECT_EQ(done, total);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [&](long long d) { return d > 0 && d < total; }), 3);
    featdist_result a;
    ASSERT_EQ(featdist_align(ws, &r, &r, FEATDIST_KEEP_D, &a), FEATDIST_OK);
    featdist_workspace_progress(ws, &done, &total);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 0);
    featdist_workspace_free(ws);
    featdist_refset_free(set);
}

// A stream fed on one thread while another watches its progress and stops it: progress only
// grows, the feed stops or ends, and once the stop is withdrawn the stream goes on to the
// words of the whole recording, whichever came first.
TEST(Threads, AStreamIsStoppedAndWatchedFromAnotherThread) {
    const int n = 200000;
    std::vector<double> tmpl{0.0, 1.0, 2.0}, rec(n);
    for (int j = 0; j < n; ++j) rec[j] = (j * 7 % 11) / 4.0;
    const featdist_view tv{tmpl.data(), 1, 3, 1}, rv{rec.data(), 1, n, 1};
    featdist_refset* set = nullptr;
    ASSERT_EQ(featdist_refset_new(&tv, 1, &set), FEATDIST_OK);
    featdist_workspace* ws = featdist_workspace_new();
    featdist_words_result whole{};
    ASSERT_EQ(featdist_transcribe_words(ws, set, nullptr, &rv, nullptr, &whole), FEATDIST_OK);
    std::vector<featdist_match> want(static_cast<size_t>(whole.words));
    ASSERT_EQ(featdist_matches(ws, want.data(), want.size(), nullptr), FEATDIST_OK);

    featdist_stream* stream = nullptr;
    ASSERT_EQ(featdist_stream_new(set, nullptr, 1, nullptr, &stream), FEATDIST_OK);
    std::atomic<bool> fedOut{false};
    int fed = -1;
    {
        std::jthread feeder([&] {
            fed = featdist_stream_feed(stream, &rv);
            fedOut = true;
        });
        // The watcher stops the stream once it has seen it move, or the feed end.
        long long last[3] = {0, 0, 0};
        for (;;) {
            long long now[3];
            featdist_stream_progress(stream, &now[0], &now[1], &now[2]);
            for (int k = 0; k < 3; ++k) EXPECT_GE(now[k], last[k]);
            std::copy(now, now + 3, last);
            if (now[0] > 0 || fedOut) break;
            std::this_thread::yield();
        }
        featdist_stream_stop(stream, 1);
    }
    EXPECT_TRUE(fed == FEATDIST_STOPPED || fed == FEATDIST_OK) << fed;
    featdist_stream_stop(stream, 0);
    ASSERT_EQ(featdist_stream_finish(stream), FEATDIST_OK);
    std::vector<featdist_match> got(want.size() + 1);
    size_t count = 0;
    ASSERT_EQ(featdist_stream_words(stream, got.data(), got.size(), &count), FEATDIST_OK);
    got.resize(count);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].start, want[k].start);
        EXPECT_EQ(got[k].end, want[k].end);
        EXPECT_EQ(std::memcmp(&got[k].D, &want[k].D, sizeof got[k].D), 0);
    }
    featdist_stream_free(stream);
    featdist_workspace_free(ws);
    featdist_refset_free(set);
}

}  // namespace
