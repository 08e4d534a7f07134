// The public C interface as another program meets it: only the public header, nothing written
// to any stream, results equal to what a featdist run computes, and every misuse answered with
// a code that names it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"
#include "support/bits.h"
#include "support/views.h"

namespace {

// Each value becomes a frame of its own with dimension 1, so {0, 1, 2} is three frames. The braces
// fill values, frame count and dimension in that order, as randomSeq does.
ownSeq oneDim(const std::vector<double>& v) { return {v, static_cast<int>(v.size()), 1}; }

// Values between -scale and scale, in quarters of it: short to write, exact to read back.
ownSeq randomSeq(std::mt19937_64& rng, int nframe, int dim, double scale = 1.0) {
    // The frame count is widened to size_t before it is multiplied, so the element count is
    // computed in size_t rather than int.
    ownSeq s{std::vector<double>(static_cast<size_t>(nframe) * dim), nframe, dim};
    // rng() % 9 gives 0..8, and subtracting 4 gives -4..4. For example, a draw of 1 gives -3 / 4,
    // which is -0.75 * scale. With scale 1 every value is a whole number of quarters, which %g
    // prints exactly.
    for (double& v : s.values) v = scale * (static_cast<int>(rng() % 9) - 4) / 4.0;
    return s;
}

// Runs f with stdout and stderr captured and fails if anything reached either.
template <class F>
void silently(F f) {
    // Both streams are captured before f runs. The EXPECT_EQ checks let the test go on and report
    // everything that was printed, not just the first stream.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Three reference frames against two test frames, so both tables hold 3 x 2 = 6 cells. The path
// vector has room for 4 steps, more than the 3 expected.
TEST(Align, WorkedExampleGivesDTablesAndPath) {
    const ownSeq ref = oneDim({0, 1, 2}), test = oneDim({0, 2});
    const featdist_view rv = ref.view(), tv = test.view();
    workspace w;
    ASSERT_NE(w.ws, nullptr);
    featdist_result r;
    std::vector<featdist_step> path(4);
    size_t steps = 0;
    double g[6];
    unsigned char pg[6];
    // All three calls run inside silently, so any output from align, path or tables fails the
    // test.
    silently([&] {
        featdist_align(w.ws, &rv, &tv, FEATDIST_KEEP_ALL, &r);
        EXPECT_EQ(featdist_path(w.ws, path.data(), path.size(), &steps), FEATDIST_OK);
        EXPECT_EQ(featdist_tables(w.ws, g, 6, pg, 6), FEATDIST_OK);
    });
    // The fatal checks stay outside the lambda: an ASSERT inside it would only return from the
    // lambda.
    ASSERT_EQ(r.status, FEATDIST_OK);
    EXPECT_EQ(r.D, 0.2);
    // Rows are reference frames i and columns are test frames j. The flat buffers filled by
    // featdist_tables are read as g[i * 2 + j], with the test index varying fastest.
    const double wantG[3][2] = {{0, 4}, {1, 2}, {3, 1}};
    const int wantPg[3][2] = {{2, 3}, {1, 2}, {1, 2}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            double cg;
            int cpg;
            // featdist_cell gives one cell's G and path code, and each is checked against both the
            // expected value and the flat copy from featdist_tables.
            ASSERT_EQ(featdist_cell(w.ws, i, j, &cg, &cpg), FEATDIST_OK);
            EXPECT_EQ(cg, wantG[i][j]);
            EXPECT_EQ(cpg, wantPg[i][j]);
            EXPECT_EQ(g[i * 2 + j], wantG[i][j]);
            EXPECT_EQ(pg[i * 2 + j], wantPg[i][j]);
        }
    ASSERT_EQ(steps, 3u);
    const int want[3][2] = {{0, 0}, {1, 0}, {2, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(path[k].i, want[k][0]);
        EXPECT_EQ(path[k].j, want[k][1]);
    }
    int p, q;
    EXPECT_EQ(featdist_table_size(w.ws, &p, &q), FEATDIST_OK);
    // Packs both sizes into one comparison: p = 3 and q = 2 give 32, and the result is unambiguous
    // while q stays below 10.
    EXPECT_EQ(p * 10 + q, 32);
}

// Each case is run under all three keep levels on one workspace, so the status and the reported
// values must not depend on what is kept or on what the workspace held before.
TEST(Align, StatusesAndValues) {
    struct {
        const char* what;
        std::vector<double> ref, test;
        int dim;  // 0: every frame distance is -1
        int status;
        double D;  // ok
        int i, j;  // bound
        double value;
    } cases[] = {
        {"single cell above half the bound", {0}, {6000}, 1, FEATDIST_OK, 6000, 0, 0, 0},
        {"just below the bound", {0, 9999}, {0}, 1, FEATDIST_OK, 3333, 0, 0, 0},
        {"border cell shows the bound", {0, 20000}, {0}, 1, FEATDIST_BOUND, 0, 1, 0, FEATDIST_MAX_G},
        {"inner cell shows its value", {0, 4000}, {0, -4000}, 1, FEATDIST_BOUND, 0, 1, 1, 16000},
        {"NaN on the first reference frame", {0}, {0, NAN}, 1, FEATDIST_BOUND, 0, 0, 1, NAN},
        {"no values: distances of -1", {0, 0}, {0, 0}, 0, FEATDIST_OK, -1.25, 0, 0, 0},
    };
    workspace w;
    for (auto& c : cases)
        for (int keep : {FEATDIST_KEEP_ALL, FEATDIST_KEEP_PATH, FEATDIST_KEEP_D}) {
            ownSeq ref = oneDim(c.ref), test = oneDim(c.test);
            featdist_view rv = ref.view(), tv = test.view();
            // Only the dimension is overridden, after view() has built the rest. Dimension 0 then
            // makes every frame distance -1.
            rv.dim = tv.dim = c.dim;
            featdist_result r;
            silently([&] { featdist_align(w.ws, &rv, &tv, keep, &r); });
            ASSERT_EQ(r.status, c.status) << c.what;
            if (c.status == FEATDIST_OK) {
                EXPECT_EQ(r.D, c.D) << c.what;
                // D is only compared for OK cases; the bound fields i, j and value are checked
                // only when the status is FEATDIST_BOUND.
                continue;
            }
            // After a bound result the workspace answers as if nothing had been aligned, whatever
            // keep level was asked for.
            EXPECT_EQ(featdist_cell(w.ws, 0, 0, nullptr, nullptr), FEATDIST_NOT_ALIGNED) << c.what;
            EXPECT_EQ(r.i, c.i) << c.what;
            EXPECT_EQ(r.j, c.j) << c.what;
            // NaN never compares equal to itself, so the NaN case is checked with isnan instead of
            // EXPECT_EQ.
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(r.value)) << c.what;
            else
                EXPECT_EQ(r.value, c.value) << c.what;
        }
}

// A loaded file, the same values in a program's own array and in a wider array read with a
// stride align alike; a workspace that held larger or smaller pairs before gives what a fresh
// one gives; keeping less gives the same D and, where kept, the same cells.
TEST(Align, ViewsKeepsAndReusedWorkspacesAgree) {
    // A fixed seed makes every run draw the same sequences.
    std::mt19937_64 rng(99);
    workspace reused;
    // Each row is {reference frames, test frames, dimension}. The order alternates between larger
    // and smaller pairs, so the reused workspace is both grown and shrunk.
    const int sizes[][3] = {{300, 200, 13}, {5, 7, 2}, {64, 128, 30}, {1, 1, 3}, {140, 60, 13}};
    for (const auto& sz : sizes) {
        const ownSeq ref = randomSeq(rng, sz[0], sz[2]), test = randomSeq(rng, sz[1], sz[2]);
        std::string text;
        char buf[64];
        for (int i = 0; i < ref.nframe; ++i) {
            // Each reference frame becomes one text line: a 1-based index, a time 10 ms per frame
            // apart, type A, then its values. The 64-byte buffer holds this header or one %g value
            // at a time.
            std::snprintf(buf, sizeof buf, "%d pnt %d ms A:", i + 1, 10 * i);
            text += buf;
            for (int k = 0; k < ref.dim; ++k) {
                std::snprintf(buf, sizeof buf, " %g", ref.values[static_cast<size_t>(i) * ref.dim + k]);
                text += buf;
            }
            text += '\n';
        }
        featdist_seq* loaded = nullptr;
        ASSERT_EQ(featdist_load_memory(text.data(), text.size(), 0, &loaded, nullptr), FEATDIST_OK);
        featdist_view lv;
        ASSERT_EQ(featdist_seq_view(loaded, &lv), FEATDIST_OK);
        // Each test frame is padded to dim + 3 doubles, with 7.0 in the three extra slots. A
        // strided read that touched the padding would change D.
        std::vector<double> wide(static_cast<size_t>(test.nframe) * (test.dim + 3), 7.0);
        for (int j = 0; j < test.nframe; ++j)
            std::memcpy(&wide[static_cast<size_t>(j) * (test.dim + 3)],
                        &test.values[static_cast<size_t>(j) * test.dim], sizeof(double) * test.dim);
        const featdist_view rv = ref.view(), tv = test.view();
        // The fields are in the order values, stride, frame count, dimension, as the views in
        // Misuse show.
        const featdist_view strided{wide.data(), test.dim + 3, test.nframe, test.dim};

        workspace fresh;
        featdist_result a, b, c;
        ASSERT_EQ(featdist_align(fresh.ws, &rv, &tv, FEATDIST_KEEP_ALL, &a), FEATDIST_OK);
        // The loaded reference and the strided test are aligned on the reused workspace while
        // keeping only the path, and the result is compared with the fresh KEEP_ALL alignment.
        ASSERT_EQ(featdist_align(reused.ws, &lv, &strided, FEATDIST_KEEP_PATH, &b), FEATDIST_OK);
        EXPECT_EQ(bitsOf(a.D), bitsOf(b.D)) << sz[0] << "x" << sz[1];
        for (int j = 0; j < test.nframe; ++j)
            for (int i = 0; i < ref.nframe; ++i) {
                double ga, gb;
                int pa, pb;
                ASSERT_EQ(featdist_cell(fresh.ws, i, j, &ga, &pa), FEATDIST_OK);
                // Under KEEP_PATH, asking for G fails with NOT_KEPT, but asking for the path code
                // alone succeeds and must match the fresh workspace's code.
                ASSERT_EQ(featdist_cell(reused.ws, i, j, &gb, &pb), FEATDIST_NOT_KEPT);
                ASSERT_EQ(featdist_cell(reused.ws, i, j, nullptr, &pb), FEATDIST_OK);
                ASSERT_EQ(pa, pb);
            }
        // The fresh workspace is aligned again keeping only D, and that D must match the KEEP_ALL
        // result bit for bit.
        ASSERT_EQ(featdist_align(fresh.ws, &rv, &tv, FEATDIST_KEEP_D, &c), FEATDIST_OK);
        EXPECT_EQ(bitsOf(a.D), bitsOf(c.D));
        featdist_seq_free(loaded);
    }
}

// The file format's limits do not bind sequences made in memory, and the corner of a long
// run's tables is the whole table of its first five frames: every cell is built from cells
// with smaller or equal indices.
TEST(Align, BeyondTheFileLimits) {
    std::mt19937_64 rng(7);
    // 3000 and 1200 frames of dimension 60; scale 0.01 puts values in steps of 0.0025 between
    // -0.01 and 0.01. The test asserts FEATDIST_OK for these pairs.
    const ownSeq ref = randomSeq(rng, 3000, 60, 0.01), test = randomSeq(rng, 1200, 60, 0.01);
    const featdist_view rv = ref.view(), tv = test.view();
    // Both corner views use the same arrays with stride 60, taking only the first five frames of
    // each.
    const featdist_view rCorner{ref.values.data(), 60, 5, 60}, tCorner{test.values.data(), 60, 5, 60};
    workspace big, small;
    featdist_result a, b, c;
    ASSERT_EQ(featdist_align(big.ws, &rv, &tv, FEATDIST_KEEP_ALL, &a), FEATDIST_OK);
    ASSERT_EQ(featdist_align(small.ws, &rCorner, &tCorner, FEATDIST_KEEP_ALL, &b), FEATDIST_OK);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            double ga, gb;
            int pa, pb;
            ASSERT_EQ(featdist_cell(big.ws, i, j, &ga, &pa), FEATDIST_OK);
            ASSERT_EQ(featdist_cell(small.ws, i, j, &gb, &pb), FEATDIST_OK);
            EXPECT_EQ(bitsOf(ga), bitsOf(gb));
            EXPECT_EQ(pa, pb);
        }
    size_t n = 0;
    // A null buffer of size 0 is a size query: it returns BUFFER_TOO_SMALL and sets n to the steps
    // needed.
    EXPECT_EQ(featdist_path(big.ws, nullptr, 0, &n), FEATDIST_BUFFER_TOO_SMALL);
    // A path through 3000 x 1200 cells has at least 3000 steps (the longer side) and at most 3000
    // + 1200 - 1 = 4199.
    EXPECT_GE(n, 3000u);
    EXPECT_LE(n, 4199u);
    // The workspace that last held a 5 x 5 alignment now takes the full pair keeping only D, and
    // must give the same D as the KEEP_ALL run.
    ASSERT_EQ(featdist_align(small.ws, &rv, &tv, FEATDIST_KEEP_D, &c), FEATDIST_OK);
    EXPECT_EQ(bitsOf(a.D), bitsOf(c.D));
}

// The search that gives pairs up, the one that aligns every pair, and a fold over
// featdist_align in reference order agree on the winner, its D to the bit, and every status
// that is not a pair given up; on random sets of references with copies (ties), NaN and
// infinity in one-frame pairs, pairs that reach the bound, and sets without values. The search
// over linear averages is the fold over featdist_linear.
TEST(Nearest, GivingUpChangesNothingButTheWork) {
    std::mt19937_64 rng(31);
    workspace w;
    long long cells[2] = {0, 0};
    for (int round = 0; round < 300; ++round) {
        // Every tenth round uses dimension 0; other rounds draw 1..4.
        const int dim = round % 10 == 0 ? 0 : 1 + static_cast<int>(rng() % 4);
        const int nref = 1 + static_cast<int>(rng() % 12);
        auto make = [&](int frames) {
            ownSeq s = randomSeq(rng, frames, dim, 1.0 + static_cast<double>(rng() % 3));
            // The NaN, infinity and bound values are only planted when there are values. With
            // dimension 0 the rng is still called for the first test, but the sequence is left
            // unchanged.
            if (rng() % 20 == 0 && !s.values.empty()) s.values[0] = (rng() % 2) ? NAN : INFINITY;
            if (rng() % 25 == 0 && !s.values.empty()) s.values[0] = 3000.0;  // the bound
            return s;
        };
        const ownSeq test = make(1 + static_cast<int>(rng() % 30));
        std::vector<ownSeq> refs;
        for (int r = 0; r < nref; ++r)
            refs.push_back(r > 0 && rng() % 4 == 0 ? refs[rng() % r]
                                                   : make(1 + static_cast<int>(rng() % 30)));
        std::vector<featdist_view> views;
        for (const ownSeq& r : refs) views.push_back(r.view());
        const featdist_view tv = test.view();

        // The fold keeps the first reference with the lowest D. A later tie does not replace it
        // because < is strict; for D values {2, 1, 1} it picks index 1. Since a.D < NaN is false,
        // the explicit isnan test lets any number replace a NaN leader.
        int best = -1;
        double bestD = 0;
        std::vector<int> want(nref);
        for (int r = 0; r < nref; ++r) {
            featdist_result a;
            // Each reference's status from featdist_align is kept so the statuses reported by the
            // search can be compared with it.
            want[r] = featdist_align(w.ws, &views[r], &tv, FEATDIST_KEEP_D, &a);
            if (want[r] == FEATDIST_OK &&
                (best < 0 || (std::isnan(bestD) && !std::isnan(a.D)) || a.D < bestD)) {
                best = r;
                bestD = a.D;
            }
        }
        featdist_refset* set = nullptr;
        ASSERT_EQ(featdist_refset_new(views.data(), nref, &set), FEATDIST_OK);
        // Mode 0 is the search that gives pairs up. cells[mode] indexes a two-element array, so
        // this relies on FEATDIST_NEAREST_EXHAUSTIVE being 1.
        for (int mode : {0, int{FEATDIST_NEAREST_EXHAUSTIVE}}) {
            // Statuses start at -1, so an entry the search never writes cannot pass as a real
            // code.
            std::vector<int> statuses(nref, -1);
            featdist_nearest_result n;
            ASSERT_EQ(featdist_nearest(w.ws, set, &tv, nullptr, mode, statuses.data(), &n), FEATDIST_OK);
            ASSERT_EQ(n.index, best) << "round " << round << ", mode " << mode;
            if (best >= 0) {
                EXPECT_EQ(bitsOf(n.D), bitsOf(bestD)) << "round " << round;
            }
            for (int r = 0; r < nref; ++r) {
                // In exhaustive mode every status must equal featdist_align's. In mode 0 a status
                // may instead be GIVEN_UP, but only if there is a winner, the reference is not
                // that winner, and the dimension is above 0.
                if (mode == FEATDIST_NEAREST_EXHAUSTIVE || statuses[r] != FEATDIST_GIVEN_UP)
                    EXPECT_EQ(statuses[r], want[r]) << "round " << round << ", reference " << r;
                else
                    EXPECT_TRUE(best >= 0 && r != best && dim > 0) << "round " << round;
            }
            // Cells are summed per mode over all rounds for the comparison after the loop.
            cells[mode] += n.cells;
        }
        // The linear averages' nearest is the fold over featdist_linear in reference order.
        int bestLinear = -1;
        double bestAverage = 0;
        for (int r = 0; r < nref; ++r) {
            featdist_linear_result l;
            ASSERT_EQ(featdist_linear(&views[r], &tv, nullptr, 0, &l), FEATDIST_OK);
            // The same tie and NaN rule as the alignment fold, applied to the linear average.
            if (bestLinear < 0 || (std::isnan(bestAverage) && !std::isnan(l.average)) ||
                l.average < bestAverage) {
                bestLinear = r;
                bestAverage = l.average;
            }
        }
        featdist_nearest_result nl;
        std::vector<int> linearStatuses(nref, -1);
        ASSERT_EQ(featdist_nearest(w.ws, set, &tv, nullptr, FEATDIST_NEAREST_LINEAR,
                                   linearStatuses.data(), &nl),
                  FEATDIST_OK);
        EXPECT_EQ(nl.index, bestLinear) << "round " << round;
        EXPECT_EQ(bitsOf(nl.D), bitsOf(bestAverage)) << "round " << round;
        // Linear mode reports OK for every reference, including the ones planted with NaN,
        // infinity or the bound value.
        EXPECT_EQ(linearStatuses, std::vector<int>(nref, FEATDIST_OK));
        // Leaving the winner out gives the winner among the rest.
        if (best >= 0 && nref > 1) {
            std::vector<unsigned char> use(nref, 1);
            use[best] = 0;
            // Statuses are pre-filled with 77, so the check below shows the search never writes
            // the entry of a reference left out by the mask.
            std::vector<int> statuses(nref, 77);
            featdist_nearest_result a, b;
            ASSERT_EQ(featdist_nearest(w.ws, set, &tv, use.data(), 0, statuses.data(), &a),
                      FEATDIST_OK);
            // A null statuses pointer is accepted here, in exhaustive mode.
            ASSERT_EQ(featdist_nearest(w.ws, set, &tv, use.data(), FEATDIST_NEAREST_EXHAUSTIVE, nullptr, &b),
                      FEATDIST_OK);
            EXPECT_EQ(a.index, b.index) << "round " << round;
            EXPECT_NE(a.index, best);
            EXPECT_EQ(statuses[best], 77);
        }
        featdist_refset_free(set);
    }
    // Over all 300 rounds, giving pairs up must visit strictly fewer cells than aligning every
    // pair.
    EXPECT_LT(cells[0], cells[FEATDIST_NEAREST_EXHAUSTIVE]);

    // A view with -1 frames; refset_new must reject it and leave the output null.
    const featdist_view bad{nullptr, 1, -1, 1};
    const ownSeq one = oneDim({1}), two = randomSeq(rng, 3, 2);
    const featdist_view ov = one.view(), tw = two.view();
    featdist_refset* set = nullptr;
    EXPECT_EQ(featdist_refset_new(&bad, 1, &set), FEATDIST_BAD_NFRAME);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(featdist_refset_new(&ov, -1, &set), FEATDIST_BAD_NFRAME);
    EXPECT_EQ(featdist_refset_new(nullptr, 1, &set), FEATDIST_NULL_ARGUMENT);
    EXPECT_EQ(featdist_refset_new(&ov, 1, nullptr), FEATDIST_NULL_ARGUMENT);
    const featdist_view both[2] = {ov, tw};
    // A one-dimensional and a two-dimensional reference can share a set. The mismatch is only
    // reported when a reference of the wrong dimension is actually searched.
    ASSERT_EQ(featdist_refset_new(both, 2, &set), FEATDIST_OK);
    featdist_nearest_result n;
    EXPECT_EQ(featdist_nearest(w.ws, set, &ov, nullptr, 0, nullptr, &n),
              FEATDIST_DIMENSION_MISMATCH);
    const unsigned char first[2] = {1, 0};
    // The mask {1, 0} skips the two-dimensional reference, so its dimension is never checked and
    // the search succeeds with index 0.
    EXPECT_EQ(featdist_nearest(w.ws, set, &ov, first, 0, nullptr, &n), FEATDIST_OK);
    EXPECT_EQ(n.index, 0);
    EXPECT_EQ(featdist_nearest(w.ws, set, &ov, first, 5, nullptr, &n), FEATDIST_BAD_OPTION);
    EXPECT_EQ(featdist_nearest(w.ws, nullptr, &ov, nullptr, 0, nullptr, &n),
              FEATDIST_NULL_ARGUMENT);
    EXPECT_EQ(featdist_nearest(w.ws, set, &bad, first, 0, nullptr, &n), FEATDIST_BAD_NFRAME);
    EXPECT_EQ(featdist_nearest(w.ws, set, &ov, first, 0, nullptr, nullptr),
              FEATDIST_NULL_ARGUMENT);
    const unsigned char none[2] = {0, 0};
    // With every reference masked out the search still succeeds, reporting index -1.
    EXPECT_EQ(featdist_nearest(w.ws, set, &ov, none, 0, nullptr, &n), FEATDIST_OK);
    EXPECT_EQ(n.index, -1);
    featdist_refset_free(set);
    // Freeing a null set is accepted.
    featdist_refset_free(nullptr);
}

TEST(Linear, TotalAverageDistancesAndTheFirstNaN) {
    // Three reference frames against four test frames are counted as n = 3 pairs. The total 8 is 3
    // + 4 + 1, so the last test frame, 7, is not counted.
    const ownSeq ref = oneDim({0, 0, 0}), test = oneDim({3, -4, 1, 7});
    const featdist_view rv = ref.view(), tv = test.view();
    featdist_linear_result r;
    double d[3];
    silently([&] { EXPECT_EQ(featdist_linear(&rv, &tv, d, 3, &r), FEATDIST_OK); });
    EXPECT_EQ(r.n, 3);
    EXPECT_EQ(r.total, 8.0);
    EXPECT_EQ(r.average, 8.0 / 3);
    // Checks three distances in one comparison: 3 * 100 + 4 * 10 + 1 = 341.
    EXPECT_EQ(d[0] * 100 + d[1] * 10 + d[2], 341.0);

    // -nan then nan: the total and the average keep the first, sign bit and all.
    const ownSeq zeros = oneDim({0, 0}), nans = oneDim({-NAN, NAN});
    const featdist_view zv = zeros.view(), nv = nans.view();
    // The status is not checked here; only the NaN's sign bit is.
    featdist_linear(&zv, &nv, nullptr, 0, &r);
    EXPECT_TRUE(std::isnan(r.total) && std::signbit(r.total));
    EXPECT_TRUE(std::isnan(r.average) && std::signbit(r.average));
}

TEST(Status, EveryCodeHasItsOwnNameAndMessage) {
    const int codes[] = {FEATDIST_OK, FEATDIST_CANNOT_OPEN, FEATDIST_LINE_LENGTH, FEATDIST_TOO_MANY_LINES, FEATDIST_FORMAT,
                         FEATDIST_RANGE, FEATDIST_TOO_MANY_VALUES, FEATDIST_READ_FAILED, FEATDIST_NO_CONTENTS,
                         FEATDIST_REF_TYPE, FEATDIST_REF_DIMENSION, FEATDIST_TEST_TYPE, FEATDIST_TEST_DIMENSION,
                         FEATDIST_NO_MEMORY_G, FEATDIST_NO_MEMORY_PG, FEATDIST_BOUND, FEATDIST_GIVEN_UP, FEATDIST_STOPPED, FEATDIST_NO_MEMORY,
                         FEATDIST_NULL_ARGUMENT, FEATDIST_BAD_NFRAME, FEATDIST_BAD_DIMENSION,
                         FEATDIST_DIMENSION_MISMATCH, FEATDIST_BAD_STRIDE, FEATDIST_BUFFER_TOO_SMALL,
                         FEATDIST_NOT_ALIGNED, FEATDIST_NOT_KEPT, FEATDIST_BAD_INDEX, FEATDIST_BAD_OPTION};
    std::set<std::string> names, messages;
    for (int c : codes) {
        names.insert(featdist_status_name(c));
        messages.insert(featdist_status_message(c));
        EXPECT_EQ(std::string(featdist_status_message(c)).find('\n'), std::string::npos);
    }
    // The set sizes equal the number of codes only if no two codes share a name or a message.
    EXPECT_EQ(names.size(), std::size(codes));
    EXPECT_EQ(messages.size(), std::size(codes));
    EXPECT_EQ(names.count("FEATDIST_UNKNOWN"), 0u);
    EXPECT_STREQ(featdist_status_name(FEATDIST_BOUND), "FEATDIST_BOUND");
    EXPECT_STREQ(featdist_status_name(-1), "FEATDIST_UNKNOWN");
    EXPECT_STREQ(featdist_status_message(12345), "unknown status code");
    EXPECT_STREQ(featdist_version(), FEATDIST_VERSION_STRING);
    // The version number packs major, minor and patch as decimal digits, with two digits each for
    // minor and patch.
    EXPECT_EQ(FEATDIST_VERSION_NUMBER, FEATDIST_VERSION_MAJOR * 10000 + FEATDIST_VERSION_MINOR * 100 +
                                           FEATDIST_VERSION_PATCH);
    EXPECT_EQ(featdist_version_number(), FEATDIST_VERSION_NUMBER);
}

// Every argument that a function cannot take, the faults once found by hand among them: each
// answered with the code that names it, nothing read or written out of bounds (the debug
// build runs this under AddressSanitizer), nothing printed.
TEST(Misuse, EachFaultHasItsCode) {
    const double v[6] = {0, 1, 2, 3, 4, 5};
    const featdist_view ok2{v, 2, 3, 2};        // 3 frames of 2
    const featdist_view narrow{v, 1, 6, 1};     // 6 frames of 1
    const featdist_view empty{v, 2, 0, 2};
    const featdist_view negDim{v, 2, 3, -1};
    const featdist_view shortStride{v, 1, 3, 2};
    const featdist_view nullValues{nullptr, 2, 3, 2};
    // A stride of PTRDIFF_MAX / 2 doubles is already more bytes than ptrdiff_t can hold.
    const featdist_view hugeStride{v, PTRDIFF_MAX / 2, 2, 2};
    // With dimension 0 and stride 0 nothing would be read, so only the frame count can be
    // rejected.
    const featdist_view tooLong{v, 0, FEATDIST_MAX_FRAMES + 1, 0};
    const featdist_view noValues{nullptr, 0, 3, 0};  // dimension 0 reads nothing
    workspace w;
    featdist_result r;
    struct {
        const char* what;
        const featdist_view* ref;
        const featdist_view* test;
        int keep;
        int want;
    } aligns[] = {
        {"test narrower than the reference", &ok2, &narrow, FEATDIST_KEEP_ALL, FEATDIST_DIMENSION_MISMATCH},
        {"empty reference", &empty, &ok2, FEATDIST_KEEP_ALL, FEATDIST_BAD_NFRAME},
        {"empty test", &ok2, &empty, FEATDIST_KEEP_ALL, FEATDIST_BAD_NFRAME},
        {"negative dimension", &negDim, &negDim, FEATDIST_KEEP_ALL, FEATDIST_BAD_DIMENSION},
        {"stride below the dimension", &shortStride, &ok2, FEATDIST_KEEP_ALL, FEATDIST_BAD_STRIDE},
        {"stride that overflows", &hugeStride, &hugeStride, FEATDIST_KEEP_ALL, FEATDIST_BAD_STRIDE},
        {"null values", &nullValues, &ok2, FEATDIST_KEEP_ALL, FEATDIST_NULL_ARGUMENT},
        {"null view", nullptr, &ok2, FEATDIST_KEEP_ALL, FEATDIST_NULL_ARGUMENT},
        {"too many frames", &tooLong, &noValues, FEATDIST_KEEP_ALL, FEATDIST_BAD_NFRAME},
        {"unknown keep", &ok2, &ok2, 7, FEATDIST_BAD_OPTION},
        {"no values, no pointer", &noValues, &noValues, FEATDIST_KEEP_ALL, FEATDIST_OK},
    };
    silently([&] {
        for (auto& c : aligns) {
            // The returned code and r.status must agree, including for failures.
            EXPECT_EQ(featdist_align(w.ws, c.ref, c.test, c.keep, &r), c.want) << c.what;
            EXPECT_EQ(r.status, c.want) << c.what;
            featdist_linear_result l;
            // The linear comparison takes no keep argument, so it is only checked on the KEEP_ALL
            // rows. This leaves out the unknown-keep row, whose BAD_OPTION only align can give.
            if (c.keep == FEATDIST_KEEP_ALL) {
                EXPECT_EQ(featdist_linear(c.ref, c.test, nullptr, 0, &l), c.want) << c.what;
            }
        }
        EXPECT_EQ(featdist_align(nullptr, &ok2, &ok2, FEATDIST_KEEP_ALL, &r), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_align(w.ws, &ok2, &ok2, FEATDIST_KEEP_ALL, nullptr), FEATDIST_NULL_ARGUMENT);

        // Before an alignment, after a failed one, and what a keep did not keep.
        workspace fresh;
        // n starts at 99, so the path call below must reset it to 0 when nothing has been aligned.
        size_t n = 99;
        double g[9];
        unsigned char pg[9];
        featdist_step path[5];
        EXPECT_EQ(featdist_cell(fresh.ws, 0, 0, g, nullptr), FEATDIST_NOT_ALIGNED);
        EXPECT_EQ(featdist_path(fresh.ws, path, 5, &n), FEATDIST_NOT_ALIGNED);
        EXPECT_EQ(n, 0u);
        // A null workspace answers NOT_ALIGNED here, not NULL_ARGUMENT.
        EXPECT_EQ(featdist_tables(nullptr, g, 9, pg, 9), FEATDIST_NOT_ALIGNED);
        EXPECT_EQ(featdist_table_size(fresh.ws, nullptr, nullptr), FEATDIST_NOT_ALIGNED);
        ASSERT_EQ(featdist_align(fresh.ws, &ok2, &ok2, FEATDIST_KEEP_ALL, &r), FEATDIST_OK);
        // ok2 has 3 frames on each side, so valid indices are 0..2 and the tables hold 3 x 3 = 9
        // cells. A buffer of 8 is one cell short, and a null buffer of size 0 skips that table.
        EXPECT_EQ(featdist_cell(fresh.ws, 3, 0, g, nullptr), FEATDIST_BAD_INDEX);
        EXPECT_EQ(featdist_cell(fresh.ws, 0, -1, g, nullptr), FEATDIST_BAD_INDEX);
        EXPECT_EQ(featdist_tables(fresh.ws, g, 8, nullptr, 0), FEATDIST_BUFFER_TOO_SMALL);
        EXPECT_EQ(featdist_tables(fresh.ws, nullptr, 0, pg, 8), FEATDIST_BUFFER_TOO_SMALL);
        EXPECT_EQ(featdist_path(fresh.ws, path, 2, &n), FEATDIST_BUFFER_TOO_SMALL);
        // Even after a failure, n reports the steps needed, which is at least the 3 frames.
        EXPECT_GE(n, 3u);
        EXPECT_EQ(featdist_path(fresh.ws, path, 5, nullptr), FEATDIST_OK);  // counts are optional
        EXPECT_EQ(featdist_path(fresh.ws, nullptr, 5, &n), FEATDIST_NULL_ARGUMENT);
        ASSERT_EQ(featdist_align(fresh.ws, &ok2, &ok2, FEATDIST_KEEP_PATH, &r), FEATDIST_OK);
        // KEEP_PATH keeps the path-code table but not G.
        EXPECT_EQ(featdist_tables(fresh.ws, g, 9, nullptr, 0), FEATDIST_NOT_KEPT);
        EXPECT_EQ(featdist_cell(fresh.ws, 0, 0, g, nullptr), FEATDIST_NOT_KEPT);
        EXPECT_EQ(featdist_tables(fresh.ws, nullptr, 0, pg, 9), FEATDIST_OK);
        ASSERT_EQ(featdist_align(fresh.ws, &ok2, &ok2, FEATDIST_KEEP_D, &r), FEATDIST_OK);
        // KEEP_D keeps neither the path nor the path codes.
        EXPECT_EQ(featdist_path(fresh.ws, path, 5, &n), FEATDIST_NOT_KEPT);
        int code;
        EXPECT_EQ(featdist_cell(fresh.ws, 0, 0, nullptr, &code), FEATDIST_NOT_KEPT);
        // A failed alignment discards the earlier successful one, so the next cell query reports
        // NOT_ALIGNED.
        EXPECT_EQ(featdist_align(fresh.ws, &ok2, &narrow, FEATDIST_KEEP_ALL, &r), FEATDIST_DIMENSION_MISMATCH);
        EXPECT_EQ(featdist_cell(fresh.ws, 0, 0, g, nullptr), FEATDIST_NOT_ALIGNED);

        // The linear comparison's buffer, the frame distance, the loaders and the sequences.
        featdist_linear_result l;
        double d[2];
        // The buffer holds 2 distances, but ok2 against itself gives 3 pairs.
        EXPECT_EQ(featdist_linear(&ok2, &ok2, d, 2, &l), FEATDIST_BUFFER_TOO_SMALL);
        EXPECT_EQ(featdist_linear(&ok2, &ok2, d, 2, nullptr), FEATDIST_NULL_ARGUMENT);
        double dist = 0;
        EXPECT_EQ(featdist_frame_distance(v, v, -1, &dist), FEATDIST_BAD_DIMENSION);
        EXPECT_EQ(featdist_frame_distance(nullptr, v, 2, &dist), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_frame_distance(v, v, 2, nullptr), FEATDIST_NULL_ARGUMENT);
        // With dimension 0 null frames are accepted, and the distance is -1, as in the dimension-0
        // alignment case.
        EXPECT_EQ(featdist_frame_distance(nullptr, nullptr, 0, &dist), FEATDIST_OK);
        EXPECT_EQ(dist, -1.0);
        // The output starts as a dummy non-null pointer, so the nullptr check below shows that the
        // failing loader cleared it; line is seeded the same way.
        featdist_seq* seq = reinterpret_cast<featdist_seq*>(&dist);
        int line = 5;
        EXPECT_EQ(featdist_load_path(nullptr, 0, &seq, &line), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(seq, nullptr);
        EXPECT_EQ(line, 0);
        EXPECT_EQ(featdist_load_path("x", 0, nullptr, nullptr), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_load_stream(nullptr, 0, &seq, nullptr), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_load_memory(nullptr, 3, 0, &seq, nullptr), FEATDIST_NULL_ARGUMENT);
        // A null pointer with size 0 is loaded as empty input and reports NO_CONTENTS, not
        // NULL_ARGUMENT.
        EXPECT_EQ(featdist_load_memory(nullptr, 0, 0, &seq, nullptr), FEATDIST_NO_CONTENTS);
        // 16 is the length of the line including its newline but not the terminating NUL.
        EXPECT_EQ(featdist_load_memory("1 pnt 0 ms A: 1\n", 16, 0, nullptr, nullptr),
                  FEATDIST_NULL_ARGUMENT);
        // A limit of 0 is accepted, while -1 and one above FEATDIST_MAX_FRAMES are rejected.
        for (int limit : {-1, FEATDIST_MAX_FRAMES + 1})
            EXPECT_EQ(featdist_load_memory("1 pnt 0 ms A: 1\n", 16, limit, &seq, nullptr),
                      FEATDIST_BAD_NFRAME);
        ASSERT_EQ(featdist_load_memory("1 pnt 0 ms A: 1\n", 16, 0, &seq, nullptr), FEATDIST_OK);
        featdist_frame f;
        featdist_view view;
        EXPECT_EQ(featdist_seq_frame(seq, 1, &f), FEATDIST_BAD_INDEX);
        EXPECT_EQ(featdist_seq_frame(seq, -1, &f), FEATDIST_BAD_INDEX);
        EXPECT_EQ(featdist_seq_frame(seq, 0, nullptr), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_seq_frame(nullptr, 0, &f), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_seq_view(nullptr, &view), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_seq_view(seq, nullptr), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_check_frames(seq, nullptr), FEATDIST_NULL_ARGUMENT);
        // The three accessors' answers for a null sequence are checked together through their sum.
        EXPECT_EQ(featdist_seq_nframe(nullptr) + featdist_seq_dim(nullptr) + featdist_seq_type(nullptr), 0);
        double one[1];
        EXPECT_EQ(featdist_seq_times(nullptr, one, 1, nullptr), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_seq_values(seq, nullptr, 1, nullptr), FEATDIST_NULL_ARGUMENT);
        // A buffer of size 0 cannot hold the one frame's time.
        EXPECT_EQ(featdist_seq_times(seq, one, 0, nullptr), FEATDIST_BUFFER_TOO_SMALL);
        featdist_seq_free(seq);
        featdist_seq_free(nullptr);
        featdist_workspace_free(nullptr);
        char message[8] = "x";
        size_t length = 99;
        // FEATDIST_BOUND gives an empty message: the buffer is overwritten from "x" to "" and the
        // length is 0.
        EXPECT_EQ(featdist_load_message(message, sizeof message, FEATDIST_BOUND, 0, nullptr, &length),
                  FEATDIST_OK);
        EXPECT_STREQ(message, "");
        EXPECT_EQ(length, 0u);
        // A null buffer with size 0 is a length query; a null buffer with a nonzero size is
        // rejected below.
        EXPECT_EQ(featdist_load_message(nullptr, 0, FEATDIST_CANNOT_OPEN, 0, nullptr, &length),
                  FEATDIST_BUFFER_TOO_SMALL);
        EXPECT_EQ(length, 14u);  // "cannot open .\n"
        EXPECT_EQ(featdist_load_message(nullptr, 5, FEATDIST_CANNOT_OPEN, 0, nullptr, &length),
                  FEATDIST_NULL_ARGUMENT);

        // Frames without values: nothing to copy, into a buffer that may be null.
        featdist_seq* bare = nullptr;
        // Each line "1 pnt 0 ms A:\n" is 14 characters, so the two lines are 28.
        ASSERT_EQ(featdist_load_memory("1 pnt 0 ms A:\n2 pnt 1 ms A:\n", 28, 0, &bare, nullptr),
                  FEATDIST_OK);
        size_t count = 9;
        EXPECT_EQ(featdist_seq_values(bare, nullptr, 0, &count), FEATDIST_OK);
        EXPECT_EQ(count, 0u);
        featdist_seq_free(bare);

        // Sequences from frames given.
        const featdist_frame frames[2] = {{0.0, v, 2, 'A'}, {10.0, nullptr, 0, 'A'}};
        const featdist_frame wide = {0.0, v, FEATDIST_MAXNVALUE + 1, 'A'};
        const featdist_frame missing = {0.0, nullptr, 1, 'A'};
        EXPECT_EQ(featdist_seq_new(frames, 0, &bare), FEATDIST_BAD_NFRAME);
        EXPECT_EQ(featdist_seq_new(nullptr, 1, &bare), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_seq_new(frames, 1, nullptr), FEATDIST_NULL_ARGUMENT);
        EXPECT_EQ(featdist_seq_new(&wide, 1, &bare), FEATDIST_BAD_DIMENSION);
        EXPECT_EQ(featdist_seq_new(&missing, 1, &bare), FEATDIST_NULL_ARGUMENT);
        // bare still holds the pointer freed above, so this passes only if each failing
        // featdist_seq_new writes nullptr to its output.
        EXPECT_EQ(bare, nullptr);
        ASSERT_EQ(featdist_seq_new(frames, 2, &bare), FEATDIST_OK);
        // The sequence is built even though its frames differ in dimension, but the frame check
        // reports REF_DIMENSION and no single-dimension view of it can be made.
        EXPECT_EQ(featdist_check_frames(bare, bare), FEATDIST_REF_DIMENSION);
        EXPECT_EQ(featdist_seq_view(bare, &view), FEATDIST_BAD_DIMENSION);
        featdist_seq_free(bare);
    });
}

}  // namespace
