// Spotting held to its definition, through the public interface alone: every segment of every
// start aligned by featdist_align as featdist would align it, the segments ordered and taken as
// the definition says, and the search (skipping starts and giving fills up, or exhaustive) and
// the transcription giving exactly that, to the last bit, on random and adversarial inputs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"
#include "support/bits.h"
#include "support/views.h"

namespace {

// The order of the definition: ascending D, NaN last, then the smaller s, then e, then the
// earlier template.
bool comesBefore(const featdist_match& a, const featdist_match& b) {
    const bool an = std::isnan(a.D), bn = std::isnan(b.D);
    if (an != bn) return bn;
    if (!an && a.D != b.D) return a.D < b.D;
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.ref < b.ref;
}

// Takes matches from all in the definition's order, each where it overlaps none taken before.
std::vector<featdist_match> take(std::vector<featdist_match> all, int n, int k, double maxD) {
    std::sort(all.begin(), all.end(), comesBefore);
    std::vector<char> taken(static_cast<size_t>(n), 0);
    std::vector<featdist_match> out;
    for (const featdist_match& m : all) {
        if (maxD < INFINITY && !(m.D <= maxD)) break;
        if (std::find(taken.begin() + m.start, taken.begin() + m.end + 1, 1) != taken.begin() + m.end + 1)
            continue;
        std::fill(taken.begin() + m.start, taken.begin() + m.end + 1, 1);
        out.push_back(m);
        if (static_cast<int>(out.size()) == k) break;
    }
    return out;
}

// Every segment of lmin..lmax frames with its D, each aligned on its own.
std::vector<featdist_match> everySegment(featdist_workspace* ws, const ownSeq& ref, int r,
                                         const ownSeq& rec, int lmin, int lmax) {
    std::vector<featdist_match> all;
    const featdist_view rv = ref.view();
    for (int s = 0; s < rec.nframe; ++s)
        for (int e = s + lmin - 1; e < rec.nframe && e - s + 1 <= lmax; ++e) {
            const featdist_view tv = rec.part(s, e);
            featdist_result res;
            featdist_align(ws, &rv, &tv, FEATDIST_KEEP_D, &res);
            if (res.status == FEATDIST_OK) all.push_back({r, s, e, res.D});
        }
    return all;
}

std::vector<featdist_match> matchesOf(featdist_workspace* ws) {
    size_t n = 0;
    const int status = featdist_matches(ws, nullptr, 0, &n);
    EXPECT_EQ(status, n == 0 ? FEATDIST_OK : FEATDIST_BUFFER_TOO_SMALL);
    std::vector<featdist_match> out(n);
    EXPECT_EQ(featdist_matches(ws, out.data(), n, &n), FEATDIST_OK);
    return out;
}

std::string differences(const std::vector<featdist_match>& want, const std::vector<featdist_match>& got) {
    std::string s;
    char line[160];
    for (size_t k = 0; k < std::max(want.size(), got.size()); ++k) {
        const featdist_match w = k < want.size() ? want[k] : featdist_match{-1, -1, -1, 0};
        const featdist_match g = k < got.size() ? got[k] : featdist_match{-1, -1, -1, 0};
        std::snprintf(line, sizeof line, "%zu: want %d %d..%d %.17g, got %d %d..%d %.17g\n", k,
                      w.ref, w.start, w.end, w.D, g.ref, g.start, g.end, g.D);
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

// Values of one kind of trouble: small integers (ties everywhere), ordinary values, values that
// reach the bound, NaN and infinities now and then.
ownSeq makeSeq(std::mt19937_64& rng, int nframe, int dim, int kind) {
    ownSeq s{std::vector<double>(static_cast<size_t>(nframe) * dim), nframe, dim};
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (double& v : s.values) {
        switch (kind) {
            case 0: v = static_cast<double>(rng() % 3); break;
            case 1: v = uni(rng); break;
            case 2: v = uni(rng) * (rng() % 8 == 0 ? 3000.0 : 1.0); break;
            default: {
                const int r = static_cast<int>(rng() % 40);
                v = r == 0 ? NAN : r == 1 ? INFINITY : uni(rng);
            }
        }
    }
    return s;
}

TEST(Spot, EqualsEverySegmentAlignedOnItsOwn) {
    std::mt19937_64 rng(2025);
    workspace w, brute;
    int matchesSeen = 0, prunedStarts = 0;
    for (int round = 0; round < 150; ++round) {
        const int kind = round % 4;
        const int dim = round % 25 == 0 ? 0 : 1 + static_cast<int>(rng() % 4);
        const int p = 1 + static_cast<int>(rng() % (round % 7 == 0 ? 2 : 12));
        const int n = 1 + static_cast<int>(rng() % 60);
        const ownSeq ref = makeSeq(rng, p, dim, kind), rec = makeSeq(rng, n, dim, kind);
        featdist_lengths lengths{};
        switch (round % 5) {
            case 1: lengths.min_frames = 1 + static_cast<int>(rng() % 5); break;
            case 2: lengths.max_ratio = 0.5 + static_cast<double>(rng() % 8) / 4; break;
            case 3:
                lengths.min_frames = 1 + static_cast<int>(rng() % 4);
                lengths.max_frames = lengths.min_frames + static_cast<int>(rng() % 6);
                break;
            case 4: lengths.min_ratio = 1.0, lengths.max_frames = 3 * p; break;
            default: break;
        }
        const int lmin = lengths.min_frames > 0 ? lengths.min_frames
                         : lengths.min_ratio > 0 ? std::max(1, static_cast<int>(std::floor(lengths.min_ratio * p)))
                                                 : std::max(1, p / 2);
        const int lmax = lengths.max_frames > 0 ? lengths.max_frames
                         : lengths.max_ratio > 0 ? std::max(1, static_cast<int>(std::floor(lengths.max_ratio * p)))
                                                 : 2 * p;
        const std::vector<featdist_match> all = everySegment(brute.ws, ref, 0, rec, lmin, lmax);
        std::vector<double> ds;
        for (const featdist_match& m : all) ds.push_back(m.D);
        std::sort(ds.begin(), ds.end());
        const double median = ds.empty() ? 0.0 : ds[ds.size() / 2];
        const int k = static_cast<int>(rng() % 4);  // 0: all of them
        for (double maxD : {double{INFINITY}, median}) {
            const std::vector<featdist_match> want = take(all, n, k, maxD);
            // Either search first: neither may lean on what the other left in the workspace.
            const int first = round % 2 == 0 ? 0 : int{FEATDIST_SPOT_EXHAUSTIVE};
            for (int options : {first, first ^ int{FEATDIST_SPOT_EXHAUSTIVE}}) {
                const featdist_view rv = ref.view(), tv = rec.view();
                featdist_spot_result res;
                ASSERT_EQ(featdist_spot(w.ws, &rv, &tv, &lengths, k, maxD, options, &res), FEATDIST_OK);
                const std::vector<featdist_match> got = matchesOf(w.ws);
                ASSERT_TRUE(same(want, got)) << "round " << round << ", k " << k << ", max_d "
                                             << maxD << ", options " << options << ", p " << p
                                             << ", n " << n << ", dim " << dim << "\n"
                                             << differences(want, got);
                EXPECT_EQ(res.matches, static_cast<long long>(got.size()));
                matchesSeen += static_cast<int>(got.size());
                if (options == 0 && dim > 0) prunedStarts += (n - lmin + 1) - static_cast<int>(res.starts);
            }
        }
    }
    EXPECT_GT(matchesSeen, 1000);
    EXPECT_GT(prunedStarts, 1000);  // the bounds did skip starts
}

// Recordings that hold the template again and again, exactly or a little changed, between
// frames of other values: the search then goes in several phases, picks segments apart from
// each other, and a copy gives a limit of 0.
ownSeq plantCopies(std::mt19937_64& rng, const ownSeq& ref, int n, double noise) {
    ownSeq rec{std::vector<double>(static_cast<size_t>(n) * ref.dim), n, ref.dim};
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (double& v : rec.values) v = uni(rng) * 2;
    for (int at = static_cast<int>(rng() % 7); at + ref.nframe <= n; at += ref.nframe + static_cast<int>(rng() % 15)) {
        const double scale = rng() % 3 == 0 ? 0.0 : noise;
        for (size_t k = 0; k < ref.values.size(); ++k)
            rec.values[static_cast<size_t>(at) * ref.dim + k] = ref.values[k] + scale * uni(rng);
    }
    return rec;
}

TEST(Spot, RecordingsOfManyCopiesEqualTheDefinition) {
    std::mt19937_64 rng(4242);
    workspace w, brute;
    const int ks[] = {1, 2, 3, 5, 10};
    for (int round = 0; round < 60; ++round) {
        const int dim = 1 + static_cast<int>(rng() % 3), p = 3 + static_cast<int>(rng() % 8);
        const ownSeq ref = makeSeq(rng, p, dim, 1);
        const ownSeq rec = plantCopies(rng, ref, 60 + static_cast<int>(rng() % 160), round % 3 * 0.2);
        featdist_lengths lengths{};
        if (round % 4 == 1) lengths.max_ratio = 1.0;
        if (round % 4 == 2) lengths.min_frames = 1, lengths.max_frames = 3 * p;
        int lmin = 0, lmax = 0;
        ASSERT_EQ(featdist_spot_lengths(&lengths, p, &lmin, &lmax), FEATDIST_OK);
        const std::vector<featdist_match> all = everySegment(brute.ws, ref, 0, rec, lmin, lmax);
        const featdist_view rv = ref.view(), tv = rec.view();
        for (int k : ks) {
            const std::vector<featdist_match> want = take(all, rec.nframe, k, INFINITY);
            featdist_spot_result res;
            ASSERT_EQ(featdist_spot(w.ws, &rv, &tv, &lengths, k, INFINITY, 0, &res), FEATDIST_OK);
            const std::vector<featdist_match> got = matchesOf(w.ws);
            ASSERT_TRUE(same(want, got)) << "round " << round << ", k " << k << ", p " << p << ", n "
                                         << rec.nframe << "\n" << differences(want, got);
        }
    }
}

// The search and the exhaustive search give the same matches for one way of asking.
::testing::AssertionResult sameAsExhaustive(featdist_workspace* ws, const featdist_view& rv,
                                            const featdist_view& tv, const featdist_lengths& lengths,
                                            int k, double maxD) {
    featdist_spot_result res;
    if (featdist_spot(ws, &rv, &tv, &lengths, k, maxD, FEATDIST_SPOT_EXHAUSTIVE, &res) != FEATDIST_OK)
        return ::testing::AssertionFailure() << "the exhaustive search failed";
    const std::vector<featdist_match> want = matchesOf(ws);
    if (featdist_spot(ws, &rv, &tv, &lengths, k, maxD, 0, &res) != FEATDIST_OK)
        return ::testing::AssertionFailure() << "the search failed";
    const std::vector<featdist_match> got = matchesOf(ws);
    if (same(want, got)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences(want, got);
}

// A search that fills only the cells that may lie on a segment within its limit must still
// see a cell that it leaves out reach the bound, which ends every later column. Here the
// template's frames 1 and 2 lie 4,500 from every frame: the best path crosses them once, at
// the start, and goes on along the last row for nothing, while the cells of those rows in later
// columns grow by 10 a column and reach the bound at column 99, far above the limit. Longer
// segments than 99 frames do not exist; the best is the longest that does.
TEST(Spot, ACellFarAboveTheLimitStillEndsTheSegmentsAtTheBound) {
    workspace w;
    const double tpl[] = {0, 4505, 4505, 5, 5};
    std::vector<double> rec(200, 5.0);
    const featdist_view rv{tpl, 1, 5, 1}, tv{rec.data(), 1, 200, 1};
    featdist_lengths lengths{};
    lengths.max_frames = 150;
    for (int k : {1, 3, 0}) {
        featdist_spot_result res;
        ASSERT_EQ(featdist_spot(w.ws, &rv, &tv, &lengths, k, k == 0 ? 90.0 : INFINITY, 0, &res), FEATDIST_OK);
        const std::vector<featdist_match> got = matchesOf(w.ws);
        ASSERT_EQ(featdist_spot(w.ws, &rv, &tv, &lengths, k, k == 0 ? 90.0 : INFINITY,
                                FEATDIST_SPOT_EXHAUSTIVE, &res), FEATDIST_OK);
        const std::vector<featdist_match> want = matchesOf(w.ws);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(want[0].end - want[0].start + 1, 99);
        EXPECT_TRUE(same(want, got)) << "k " << k << "\n" << differences(want, got);
    }
}

// Templates of up to 40 frames, whose tables a fill of live cells covers in several blocks of
// rows and bands of columns, with values large enough that some cells reach the bound.
TEST(Spot, LongTemplatesEqualTheExhaustiveSearch) {
    std::mt19937_64 rng(2718);
    workspace w;
    for (int round = 0; round < 150; ++round) {
        const int dim = 1 + static_cast<int>(rng() % 3), p = 12 + static_cast<int>(rng() % 29);
        const double scale = round % 4 == 3 ? 60.0 : 1.0;
        ownSeq ref = makeSeq(rng, p, dim, 1);
        for (double& v : ref.values) v *= scale;
        ownSeq rec = plantCopies(rng, ref, 100 + static_cast<int>(rng() % 200), 0.3 * scale);
        if (round % 4 == 3)
            for (double& v : rec.values) v *= 1.0 + 0.5 * static_cast<double>(rng() % 3);
        featdist_lengths lengths{};
        if (round % 3 == 1) lengths.min_frames = 1, lengths.max_frames = 3 * p;
        const featdist_view rv = ref.view(), tv = rec.view();
        for (int k : {1, 3, 10, 0}) {
            const double maxD = k == 0 ? (round % 2 == 0 ? 2.0 : 40.0) * scale : INFINITY;
            ASSERT_TRUE(sameAsExhaustive(w.ws, rv, tv, lengths, k, maxD))
                << "round " << round << ", k " << k << ", p " << p << ", n " << rec.nframe;
        }
    }
}

// Every match under a limit in recordings long enough that the search takes the matches below
// the bound of the starts still to fill as certain, and leaves out the starts whose segments
// overlap them: small integers (ties everywhere) and reals, planted copies, several limits.
TEST(Spot, EveryMatchUnderALimitInLongRecordings) {
    std::mt19937_64 rng(1618);
    workspace w;
    for (int round = 0; round < 24; ++round) {
        const int dim = 1 + static_cast<int>(rng() % 3), p = 6 + static_cast<int>(rng() % 25);
        const int kind = round % 3 == 0 ? 0 : 1;
        const ownSeq ref = makeSeq(rng, p, dim, kind);
        ownSeq rec = plantCopies(rng, ref, 1500 + static_cast<int>(rng() % 1500), 0.4);
        if (kind == 0)
            for (double& v : rec.values) v = std::round(v);
        featdist_lengths lengths{};
        if (round % 4 == 1) lengths.min_frames = 1, lengths.max_frames = 3 * p;
        const featdist_view rv = ref.view(), tv = rec.view();
        featdist_spot_result res;
        ASSERT_EQ(featdist_spot(w.ws, &rv, &tv, &lengths, 0, INFINITY, FEATDIST_SPOT_EXHAUSTIVE, &res), FEATDIST_OK);
        std::vector<double> ds;
        for (const featdist_match& m : matchesOf(w.ws)) ds.push_back(m.D);
        std::sort(ds.begin(), ds.end());
        for (double share : {0.1, 0.5, 0.9}) {
            const double maxD = ds.empty() ? 1.0 : ds[static_cast<size_t>(share * static_cast<double>(ds.size() - 1))];
            ASSERT_TRUE(sameAsExhaustive(w.ws, rv, tv, lengths, 0, maxD))
                << "round " << round << ", max_d " << maxD << ", p " << p << ", n " << rec.nframe;
        }
    }
}

TEST(Spot, TranscriptionEqualsTheDefinitionAcrossTemplates) {
    std::mt19937_64 rng(77);
    workspace w, brute;
    for (int round = 0; round < 120; ++round) {
        const int kind = round % 4, dim = 1 + static_cast<int>(rng() % 3);
        const int nref = 1 + static_cast<int>(rng() % 4);
        std::vector<ownSeq> refs;
        std::vector<featdist_view> views;
        for (int r = 0; r < nref; ++r) refs.push_back(makeSeq(rng, 1 + static_cast<int>(rng() % 8), dim, kind));
        for (const ownSeq& r : refs) views.push_back(r.view());
        const ownSeq rec = makeSeq(rng, 1 + static_cast<int>(rng() % 50), dim, kind);
        std::vector<unsigned char> use(static_cast<size_t>(nref), 1);
        if (nref > 1 && rng() % 3 == 0) use[rng() % nref] = 0;
        std::vector<featdist_match> all, each;
        for (int r = 0; r < nref; ++r) {
            if (!use[r]) continue;
            const int p = refs[r].nframe;
            const std::vector<featdist_match> mine =
                take(everySegment(brute.ws, refs[r], r, rec, std::max(1, p / 2), 2 * p), rec.nframe, 0, INFINITY);
            all.insert(all.end(), mine.begin(), mine.end());
        }
        std::vector<double> ds;
        for (const featdist_match& m : all) ds.push_back(m.D);
        std::sort(ds.begin(), ds.end());
        const double maxD = ds.empty() || rng() % 4 == 0 ? INFINITY : ds[ds.size() * 2 / 3];
        std::vector<featdist_match> want;
        for (const featdist_match& m : all)
            if (maxD == INFINITY || m.D <= maxD) each.push_back(m);
        want = take(each, rec.nframe, 0, INFINITY);
        std::sort(want.begin(), want.end(),
                  [](const featdist_match& a, const featdist_match& b) { return a.start < b.start; });
        featdist_refset* set = nullptr;
        ASSERT_EQ(featdist_refset_new(views.data(), nref, &set), FEATDIST_OK);
        const featdist_view tv = rec.view();
        const int first = round % 2 == 0 ? 0 : int{FEATDIST_SPOT_EXHAUSTIVE};
        for (int options : {first, first ^ int{FEATDIST_SPOT_EXHAUSTIVE}}) {
            featdist_spot_result res;
            ASSERT_EQ(featdist_transcribe(w.ws, set, use.data(), &tv, nullptr, maxD, options, &res), FEATDIST_OK);
            const std::vector<featdist_match> got = matchesOf(w.ws);
            ASSERT_TRUE(same(want, got)) << "round " << round << "\n" << differences(want, got);
        }
        featdist_refset_free(set);
    }
}

// What the search cannot take, and a recording shorter than every segment.
TEST(Spot, MisuseAndEmptyRanges) {
    workspace w;
    const double v[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const featdist_view four{v, 1, 4, 1}, two{v, 1, 2, 1}, wide{v, 2, 4, 2};
    featdist_spot_result res;
    featdist_lengths bad{};
    bad.min_ratio = NAN;
    EXPECT_EQ(featdist_spot(w.ws, &four, &two, nullptr, -1, INFINITY, 0, &res), FEATDIST_BAD_OPTION);
    EXPECT_EQ(featdist_spot(w.ws, &four, &two, nullptr, 1, NAN, 0, &res), FEATDIST_BAD_OPTION);
    EXPECT_EQ(featdist_spot(w.ws, &four, &two, &bad, 1, INFINITY, 0, &res), FEATDIST_BAD_OPTION);
    EXPECT_EQ(featdist_spot(w.ws, &four, &two, nullptr, 1, INFINITY, 8, &res), FEATDIST_BAD_OPTION);
    EXPECT_EQ(featdist_spot(w.ws, &wide, &two, nullptr, 1, INFINITY, 0, &res), FEATDIST_DIMENSION_MISMATCH);
    EXPECT_EQ(featdist_spot(nullptr, &four, &two, nullptr, 1, INFINITY, 0, &res), FEATDIST_NULL_ARGUMENT);
    EXPECT_EQ(featdist_spot(w.ws, &four, &two, nullptr, 1, INFINITY, 0, nullptr), FEATDIST_NULL_ARGUMENT);
    size_t n = 5;
    EXPECT_EQ(featdist_matches(w.ws, nullptr, 0, &n), FEATDIST_NO_SEARCH);
    EXPECT_EQ(n, 0u);
    // Eight frames of template, segments of at least four: a recording of two has none.
    const featdist_view eight{v, 1, 8, 1};
    ASSERT_EQ(featdist_spot(w.ws, &eight, &two, nullptr, 0, INFINITY, 0, &res), FEATDIST_OK);
    EXPECT_EQ(res.matches, 0);
    EXPECT_EQ(featdist_matches(w.ws, nullptr, 0, &n), FEATDIST_OK);
    EXPECT_EQ(n, 0u);
    featdist_lengths inverted{};
    inverted.min_frames = 3, inverted.max_frames = 2;
    ASSERT_EQ(featdist_spot(w.ws, &four, &eight, &inverted, 0, INFINITY, 0, &res), FEATDIST_OK);
    EXPECT_EQ(res.matches, 0);
    // Work of another kind in the workspace ends what featdist_matches can read.
    ASSERT_EQ(featdist_spot(w.ws, &two, &eight, nullptr, 1, INFINITY, 0, &res), FEATDIST_OK);
    ASSERT_EQ(res.matches, 1);
    featdist_result a;
    featdist_align(w.ws, &two, &two, FEATDIST_KEEP_D, &a);
    EXPECT_EQ(featdist_matches(w.ws, nullptr, 0, &n), FEATDIST_NO_SEARCH);
}

}  // namespace
