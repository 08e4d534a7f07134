// The promises that the header makes of every function alike: each size asked with room 0 and
// no count, results after a stop and a failure, progress started again by every call, a
// reference absent from a set, and a search for the nearest that allocates nothing once its
// workspace has grown.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"
#include "support/views.h"

namespace {

// Calls of the global operator new while counting is on; the library's own C++ allocations
// (a sort's buffer, a container) go through it.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

// Every form that C++ may call, on malloc and free, which they pair with by design.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n > 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(n > 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

ownSeq randomSeq(std::mt19937_64& rng, int nframe, int dim) {
    std::normal_distribution<double> v(0.0, 1.0);
    ownSeq s{std::vector<double>(static_cast<size_t>(nframe) * dim), nframe, dim};
    for (double& x : s.values) x = v(rng);
    return s;
}

// A recording of two copies of a, apart, and a set of a and b.
struct scene {
    std::mt19937_64 rng{17};
    ownSeq a = randomSeq(rng, 12, 3), b = randomSeq(rng, 9, 3), rec;
    featdist_refset* set = nullptr;
    scene() {
        const ownSeq noise = randomSeq(rng, 70, 3);
        rec = noise;
        for (int i = 0; i < 12 * 3; ++i) {
            rec.values[static_cast<size_t>(10 * 3 + i)] = a.values[static_cast<size_t>(i)];
            rec.values[static_cast<size_t>(45 * 3 + i)] = a.values[static_cast<size_t>(i)];
        }
        const featdist_view views[2] = {a.view(), b.view()};
        featdist_refset_new(views, 2, &set);
    }
    ~scene() { featdist_refset_free(set); }
};

TEST(Contracts, EverySizeAskedWithRoomZeroAndNoCount) {
    scene s;
    workspace w;
    featdist_seq* seq = nullptr;
    const featdist_frame frames[2] = {{0.0, s.a.values.data(), 3, 'A'}, {10.0, s.a.values.data() + 3, 3, 'A'}};
    ASSERT_EQ(featdist_seq_new(frames, 2, &seq), FEATDIST_OK);
    const featdist_view a = s.a.view(), rec = s.rec.view();
    featdist_result r{};
    ASSERT_EQ(featdist_align(w.ws, &a, &a, FEATDIST_KEEP_PATH, &r), FEATDIST_OK);
    featdist_stream* stream = nullptr;
    ASSERT_EQ(featdist_stream_new(s.set, nullptr, 3, nullptr, &stream), FEATDIST_OK);
    ASSERT_EQ(featdist_stream_feed(stream, &rec), FEATDIST_OK);
    ASSERT_EQ(featdist_stream_finish(stream), FEATDIST_OK);
    workspace searched;
    featdist_spot_result sr{};
    ASSERT_EQ(featdist_spot(searched.ws, &a, &rec, nullptr, 0, INFINITY, 0, &sr), FEATDIST_OK);
    ASSERT_GT(sr.matches, 0);

    // Each asked with room 0 and nothing to write into: the count, or more than 0 where the
    // count is the library's to choose (a message's length, the words decided).
    struct {
        const char* what;
        int (*ask)(void* on, size_t* count);
        void* on;
        size_t expected;
    } queries[] = {
        {"seq_times", [](void* q, size_t* n) { return featdist_seq_times(static_cast<featdist_seq*>(q), nullptr, 0, n); }, seq, 2},
        {"seq_values", [](void* q, size_t* n) { return featdist_seq_values(static_cast<featdist_seq*>(q), nullptr, 0, n); }, seq, 6},
        {"load_message", [](void*, size_t* n) { return featdist_load_message(nullptr, 0, FEATDIST_FORMAT, 3, nullptr, n); }, nullptr, 0},
        {"path", [](void* q, size_t* n) { return featdist_path(static_cast<featdist_workspace*>(q), nullptr, 0, n); }, w.ws, 12},
        {"matches", [](void* q, size_t* n) { return featdist_matches(static_cast<featdist_workspace*>(q), nullptr, 0, n); }, searched.ws, static_cast<size_t>(sr.matches)},
        {"stream_words", [](void* q, size_t* n) { return featdist_stream_words(static_cast<featdist_stream*>(q), nullptr, 0, n); }, stream, 0},
    };
    for (const auto& q : queries) {
        size_t n = 0;
        EXPECT_EQ(q.ask(q.on, &n), FEATDIST_BUFFER_TOO_SMALL) << q.what;
        if (q.expected > 0)
            EXPECT_EQ(n, q.expected) << q.what;
        else
            EXPECT_GT(n, 0u) << q.what;
        EXPECT_EQ(q.ask(q.on, nullptr), FEATDIST_BUFFER_TOO_SMALL) << q.what << ", without a count";
    }
    featdist_stream_free(stream);
    featdist_seq_free(seq);
}

// After a stop and after a failure, a result holds no answer: only the work done.
TEST(Contracts, ResultsAfterAStopOrAFailure) {
    scene s;
    workspace w;
    const featdist_view a = s.a.view(), rec = s.rec.view();
    featdist_workspace_stop(w.ws, 1);

    featdist_result r{};
    EXPECT_EQ(featdist_align(w.ws, &a, &rec, FEATDIST_KEEP_D, &r), FEATDIST_STOPPED);
    EXPECT_EQ(r.status, FEATDIST_STOPPED);
    EXPECT_EQ(r.D, 0.0);

    featdist_nearest_result n{7, 1.5, 0};
    std::vector<int> statuses = {77, 77};
    EXPECT_EQ(featdist_nearest(w.ws, s.set, &rec, nullptr, 0, statuses.data(), &n), FEATDIST_STOPPED);
    EXPECT_EQ(n.index, -1);
    EXPECT_EQ(n.D, 0.0);
    EXPECT_EQ(statuses, (std::vector<int>{77, 77}));  // no pair was tried

    featdist_spot_result sr{5, 5, 5};
    EXPECT_EQ(featdist_spot(w.ws, &a, &rec, nullptr, 0, INFINITY, 0, &sr), FEATDIST_STOPPED);
    EXPECT_EQ(sr.matches, 0);
    EXPECT_EQ(featdist_matches(w.ws, nullptr, 0, nullptr), FEATDIST_NO_SEARCH);
    EXPECT_EQ(featdist_transcribe(w.ws, s.set, nullptr, &rec, nullptr, INFINITY, 0, &sr), FEATDIST_STOPPED);
    EXPECT_EQ(sr.matches, 0);

    featdist_words_result wr{};
    wr.words = 5;
    EXPECT_EQ(featdist_transcribe_words(w.ws, s.set, nullptr, &rec, nullptr, &wr), FEATDIST_STOPPED);
    EXPECT_EQ(wr.words, 0);
    EXPECT_EQ(wr.cost, 0.0);
    EXPECT_EQ(featdist_matches(w.ws, nullptr, 0, nullptr), FEATDIST_NO_SEARCH);

    // A failure: a word whose fill reaches the bound (pauses dearer still) names it and holds
    // no words.
    featdist_workspace_stop(w.ws, 0);
    ownSeq big = s.rec;
    for (double& v : big.values) v *= 1000;
    const featdist_view bv = big.view();
    const featdist_word_costs dear{FEATDIST_MAX_G, 0.0};
    EXPECT_EQ(featdist_transcribe_words(w.ws, s.set, nullptr, &bv, &dear, &wr), FEATDIST_BOUND);
    EXPECT_EQ(wr.words, 0);
    EXPECT_GT(wr.cells, 0);
    EXPECT_EQ(featdist_matches(w.ws, nullptr, 0, nullptr), FEATDIST_NO_SEARCH);
    // And a workspace with no search at all.
    workspace fresh;
    EXPECT_EQ(featdist_matches(fresh.ws, nullptr, 0, nullptr), FEATDIST_NO_SEARCH);
    EXPECT_EQ(featdist_matches(nullptr, nullptr, 0, nullptr), FEATDIST_NULL_ARGUMENT);
}

// Every call that works in a workspace starts its progress again; a search that ends well
// ends with all of its work done.
TEST(Contracts, ProgressStartsAgainWithEveryCall) {
    scene s;
    workspace w;
    const featdist_view a = s.a.view(), rec = s.rec.view();
    const auto progress = [&w] {
        long long d = -1, t = -1;
        featdist_workspace_progress(w.ws, &d, &t);
        return std::pair<long long, long long>(d, t);
    };
    featdist_spot_result sr{};
    featdist_words_result wr{};
    featdist_result r{};
    featdist_nearest_result n{};
    const std::function<int()> searches[] = {
        [&] { return featdist_spot(w.ws, &a, &rec, nullptr, 1, INFINITY, 0, &sr); },
        [&] { return featdist_transcribe(w.ws, s.set, nullptr, &rec, nullptr, 5.0, 0, &sr); },
        [&] { return featdist_transcribe_words(w.ws, s.set, nullptr, &rec, nullptr, &wr); },
    };
    const std::function<int()> others[] = {
        [&] { return featdist_align(w.ws, &a, &rec, FEATDIST_KEEP_D, &r); },
        [&] { return featdist_nearest(w.ws, s.set, &rec, nullptr, 0, nullptr, &n); },
        [&] { return featdist_align(w.ws, &a, nullptr, FEATDIST_KEEP_D, &r); },  // misuse
    };
    for (const auto& search : searches) {
        ASSERT_EQ(search(), FEATDIST_OK);
        const auto [done, total] = progress();
        EXPECT_GT(total, 0);
        EXPECT_EQ(done, total);
        for (const auto& other : others) {
            ASSERT_EQ(search(), FEATDIST_OK);
            other();
            EXPECT_EQ(progress(), (std::pair<long long, long long>(0, 0)));
        }
    }
    long long d = 9;
    featdist_workspace_progress(nullptr, &d, nullptr);
    EXPECT_EQ(d, 0);
}

// A view of no frames holds the place of a reference the caller does not have: every search
// leaves it out, as if its use byte were 0.
TEST(Contracts, AReferenceAbsentFromASetIsLeftOut) {
    scene s;
    workspace w;
    const featdist_view absent{nullptr, 0, 0, 0}, a = s.a.view(), b = s.b.view(), rec = s.rec.view();
    const featdist_view withGap[3] = {absent, a, b}, plain[3] = {b, a, b};
    featdist_refset *gap = nullptr, *full = nullptr;
    ASSERT_EQ(featdist_refset_new(withGap, 3, &gap), FEATDIST_OK);
    ASSERT_EQ(featdist_refset_new(plain, 3, &full), FEATDIST_OK);
    const unsigned char notFirst[3] = {0, 1, 1};

    featdist_nearest_result x{}, y{};
    std::vector<int> sx = {77, 0, 0}, sy = {77, 0, 0};
    ASSERT_EQ(featdist_nearest(w.ws, gap, &a, nullptr, 0, sx.data(), &x), FEATDIST_OK);
    ASSERT_EQ(featdist_nearest(w.ws, full, &a, notFirst, 0, sy.data(), &y), FEATDIST_OK);
    EXPECT_EQ(x.index, y.index);
    EXPECT_EQ(x.D, y.D);
    EXPECT_EQ(sx, sy);

    const auto words = [&w](featdist_refset* set, const unsigned char* use, const featdist_view& v) {
        featdist_words_result r{};
        EXPECT_EQ(featdist_transcribe_words(w.ws, set, use, &v, nullptr, &r), FEATDIST_OK);
        std::vector<featdist_match> m(static_cast<size_t>(r.words));
        featdist_matches(w.ws, m.data(), m.size(), nullptr);
        return m;
    };
    const std::vector<featdist_match> wx = words(gap, nullptr, rec), wy = words(full, notFirst, rec);
    ASSERT_EQ(wx.size(), wy.size());
    ASSERT_FALSE(wx.empty());
    for (size_t k = 0; k < wx.size(); ++k)
        EXPECT_TRUE(wx[k].ref == wy[k].ref && wx[k].start == wy[k].start && wx[k].D == wy[k].D);

    featdist_spot_result r1{}, r2{};
    ASSERT_EQ(featdist_transcribe(w.ws, gap, nullptr, &rec, nullptr, 5.0, 0, &r1), FEATDIST_OK);
    ASSERT_EQ(featdist_transcribe(w.ws, full, notFirst, &rec, nullptr, 5.0, 0, &r2), FEATDIST_OK);
    EXPECT_EQ(r1.matches, r2.matches);
    // A role that is none of FEATDIST_USE_* is refused alike by both transcriptions.
    const unsigned char unknown[3] = {FEATDIST_USE_WORD, 7, FEATDIST_USE_WORD};
    featdist_words_result wr{};
    EXPECT_EQ(featdist_transcribe(w.ws, full, unknown, &rec, nullptr, 5.0, 0, &r1), FEATDIST_BAD_OPTION);
    EXPECT_EQ(featdist_transcribe_words(w.ws, full, unknown, &rec, nullptr, &wr), FEATDIST_BAD_OPTION);

    // The default costs go by the roles a transcription gives: a pause template absent from
    // the set is none.
    const unsigned char pauseFirst[3] = {FEATDIST_USE_PAUSE, FEATDIST_USE_WORD, FEATDIST_USE_WORD};
    featdist_word_costs c{};
    ASSERT_EQ(featdist_word_costs_default(full, pauseFirst, &c), FEATDIST_OK);
    EXPECT_EQ(c.pause, FEATDIST_PAUSE_COST_WITH_PAUSES);
    EXPECT_EQ(c.word, FEATDIST_WORD_COST);
    ASSERT_EQ(featdist_word_costs_default(gap, pauseFirst, &c), FEATDIST_OK);
    EXPECT_EQ(c.pause, FEATDIST_PAUSE_COST);
    EXPECT_EQ(featdist_word_costs_default(nullptr, nullptr, &c), FEATDIST_NULL_ARGUMENT);

    // A set of nothing but places: nothing is nearest, whatever the dimension asked.
    featdist_refset* none = nullptr;
    ASSERT_EQ(featdist_refset_new(&absent, 1, &none), FEATDIST_OK);
    ASSERT_EQ(featdist_nearest(w.ws, none, &rec, nullptr, 0, nullptr, &x), FEATDIST_OK);
    EXPECT_EQ(x.index, -1);
    featdist_refset_free(none);
    featdist_refset_free(gap);
    featdist_refset_free(full);
}

TEST(Contracts, NearestAllocatesNothingOnceGrown) {
    std::mt19937_64 rng(3);
    std::vector<ownSeq> refs;
    std::vector<featdist_view> views;
    for (int r = 0; r < 40; ++r) refs.push_back(randomSeq(rng, 20 + r % 7, 4));
    for (const ownSeq& r : refs) views.push_back(r.view());
    featdist_refset* set = nullptr;
    ASSERT_EQ(featdist_refset_new(views.data(), static_cast<int>(views.size()), &set), FEATDIST_OK);
    const ownSeq test = randomSeq(rng, 30, 4);
    const featdist_view tv = test.view();
    workspace w;
    std::vector<int> statuses(refs.size());
    featdist_nearest_result n{};
    for (const int options : {0, int{FEATDIST_NEAREST_EXHAUSTIVE}, int{FEATDIST_NEAREST_LINEAR}}) {
        ASSERT_EQ(featdist_nearest(w.ws, set, &tv, nullptr, options, statuses.data(), &n), FEATDIST_OK);
        allocations = 0;
        counting = true;
        for (int round = 0; round < 3; ++round)
            featdist_nearest(w.ws, set, &tv, nullptr, options, statuses.data(), &n);
        counting = false;
        EXPECT_EQ(allocations, 0) << "options " << options;
    }
    featdist_refset_free(set);
}

}  // namespace
