// The library as another program uses it: only the public header, nothing written to any
// stream, and results equal to what the featdist run computes.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"
#include "support/bits.h"

using namespace featdist;

namespace {

// A sequence built in memory, frame-major, as a program of its own would keep it.
struct ownSeq {
    // Frame-major: value k of frame i sits at index i * dim + k, so the vector holds nframe * dim
    // values.
    std::vector<double> values;
    int nframe;
    int dim;
    // The view points at the vector's own storage rather than a copy, so the ownSeq must outlive
    // every use of the view; frames lie back to back, dim values apart.
    seqView view() const { return {values.data(), dim, nframe, dim}; }
};

// Each value becomes a frame of its own: {0, 1, 2} gives nframe 3 with dim 1.
ownSeq oneDim(const std::vector<double>& v) { return {v, static_cast<int>(v.size()), 1}; }

ownSeq randomSeq(std::mt19937_64& rng, int nframe, int dim) {
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    // The cast to size_t comes before the multiply, so nframe * dim is never formed in int.
    ownSeq s{std::vector<double>(static_cast<size_t>(nframe) * dim), nframe, dim};
    // Values fall in [-1, 1); the caller's seeded engine makes every run draw the same ones.
    for (double& v : s.values) v = uni(rng);
    return s;
}

// Runs f with stdout and stderr captured and fails if anything reached either.
template <class F>
void silently(F f) {
    // Both streams are captured before f runs and read back after it, so anything the library
    // prints, even on a bound or NaN case, fails the test.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Reference 0, 1, 2 against test 0, 2, one value a frame; the expected D of 0.2 agrees with g at
// the last cell, 1, over the 3 + 2 frames of both sequences.
TEST(Align, WorkedExampleGivesDTablesAndPath) {
    const ownSeq ref = oneDim({0, 1, 2}), test = oneDim({0, 2});
    dpWorkspace* ws = newWorkspace();
    ASSERT_NE(ws, nullptr);
    dpResult r;
    // Room for four steps, one more than the three this path takes.
    std::vector<pathStep> path(4);
    int steps = 0;
    silently([&] {
        // alignmentPath takes only the workspace, so the path comes from the tables align left in
        // ws and must be read before ws is reused or freed.
        r = align(ws, ref.view(), test.view());
        steps = alignmentPath(ws, path.data());
    });
    ASSERT_EQ(r.status, dpStatus::ok);
    EXPECT_EQ(r.D, 0.2);
    // Both tables are indexed [reference frame][test frame], matching cellG and cellPg taking i
    // then j.
    const double g[3][2] = {{0, 4}, {1, 2}, {3, 1}};
    const int pg[3][2] = {{2, 3}, {1, 2}, {1, 2}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(cellG(ws, i, j), g[i][j]);
            EXPECT_EQ(cellPg(ws, i, j), pg[i][j]);
        }
    ASSERT_EQ(steps, 3);
    // The path runs from (0,0) to the last cell (2,1), in order, with the reference index never
    // decreasing.
    const int want[3][2] = {{0, 0}, {1, 0}, {2, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(path[k].i, want[k][0]);
        EXPECT_EQ(path[k].j, want[k][1]);
    }
    freeWorkspace(ws);
}

TEST(Align, StatusesAndValues) {
    // One row per case: D is checked only when the status is ok, and i, j and value only when it
    // is bound.
    struct {
        const char* what;
        std::vector<double> ref, test;
        int dim;  // 0: every frame distance is -1
        dpStatus status;
        double D;  // ok
        int i, j;  // bound
        double value;
    } cases[] = {
        {"single cell above half the bound", {0}, {6000}, 1, dpStatus::ok, 6000, 0, 0, 0},
        {"just below the bound", {0, 9999}, {0}, 1, dpStatus::ok, 3333, 0, 0, 0},
        {"border cell shows the bound", {0, 20000}, {0}, 1, dpStatus::bound, 0, 1, 0, MAX_G},
        {"inner cell shows its value", {0, 4000}, {0, -4000}, 1, dpStatus::bound, 0, 1, 1, 16000},
        {"NaN on the first reference frame", {0}, {0, NAN}, 1, dpStatus::bound, 0, 0, 1, NAN},
        {"no values: distances of -1", {0, 0}, {0, 0}, 0, dpStatus::ok, -1.25, 0, 0, 0},
    };
    dpWorkspace* ws = newWorkspace();
    for (auto& c : cases) {
        ownSeq ref = oneDim(c.ref), test = oneDim(c.test);
        // dim is set after oneDim, so a case with dim 0 keeps its frames but gives them no values
        // to compare.
        ref.dim = test.dim = c.dim;
        seqView rv = ref.view(), tv = test.view();
        // One value a frame whatever dim says; with dim 0 the view would otherwise step by 0 from
        // one frame to the next.
        rv.stride = tv.stride = 1;
        dpResult r;
        // One workspace serves every case, including those that stopped at the bound, so a stopped
        // fill must leave nothing that changes the next result.
        silently([&] { r = align(ws, rv, tv); });
        ASSERT_EQ(r.status, c.status) << c.what;
        if (c.status == dpStatus::ok) {
            EXPECT_EQ(r.D, c.D) << c.what;
            continue;
        }
        EXPECT_EQ(r.i, c.i) << c.what;
        EXPECT_EQ(r.j, c.j) << c.what;
        // NaN compares unequal to itself, so the NaN case is checked with isnan instead of
        // equality.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(r.value)) << c.what;
        else
            EXPECT_EQ(r.value, c.value) << c.what;
    }
    freeWorkspace(ws);
}

// A loaded featureSeq and the same values in a program's own array align alike, and a
// workspace that held larger or smaller pairs before gives what a fresh one gives.
TEST(Align, ViewsAndReusedWorkspacesAgree) {
    // Fixed seed: the same random sequences on every run.
    std::mt19937_64 rng(99);
    // Static storage, not the stack; each pass overwrites the frames it uses and sets nframe, so
    // frames left from a larger earlier pass fall outside the count.
    static featureSeq loaded;
    dpWorkspace* reused = newWorkspace();
    // Reference frames, test frames, values a frame: the reused workspace goes from 300x200 down
    // to 5x7, up to 64x128, down to 1x1 and up again to 140x60.
    const int sizes[][3] = {{300, 200, 13}, {5, 7, 2}, {64, 128, 50}, {1, 1, 3}, {140, 60, 13}};
    for (const auto& sz : sizes) {
        const ownSeq ref = randomSeq(rng, sz[0], sz[2]), test = randomSeq(rng, sz[1], sz[2]);
        loaded.nframe = ref.nframe;
        for (int i = 0; i < ref.nframe; ++i) {
            loaded.frames[i].nvalue = ref.dim;
            std::memcpy(loaded.frames[i].value, &ref.values[static_cast<size_t>(i) * ref.dim],
                        sizeof(double) * ref.dim);
        }
        dpWorkspace* fresh = newWorkspace();
        const dpResult a = align(fresh, ref.view(), test.view());
        // a aligns the program's own array on a fresh workspace, b the copy held in the featureSeq
        // on the reused one, so view kind and workspace history both differ.
        const dpResult b = align(reused, viewOf(loaded, ref.dim), test.view());
        ASSERT_EQ(a.status, dpStatus::ok);
        ASSERT_EQ(b.status, dpStatus::ok);
        // Compared as bits, so the two D must be the very same double, not merely close.
        EXPECT_EQ(bitsOf(a.D), bitsOf(b.D)) << sz[0] << "x" << sz[1];
        // Every step code must match too, cell by cell, not D alone.
        for (int j = 0; j < test.nframe; ++j)
            for (int i = 0; i < ref.nframe; ++i)
                ASSERT_EQ(cellPg(fresh, i, j), cellPg(reused, i, j));
        freeWorkspace(fresh);
    }
    freeWorkspace(reused);
}

TEST(Linear, TotalAverageAndTheFirstNaN) {
    // Only three pairs are compared, as the reference has three frames: |3| + |-4| + |1| = 8, and
    // the fourth test value 7 is never used.
    const ownSeq ref = oneDim({0, 0, 0}), test = oneDim({3, -4, 1, 7});
    linearResult r;
    silently([&] { r = linearCompare(ref.view(), test.view()); });
    EXPECT_EQ(r.n, 3);
    EXPECT_EQ(r.total, 8.0);
    EXPECT_EQ(r.average, 8.0 / 3);

    // -nan then nan: the total and the average keep the first, sign bit and all.
    const ownSeq zeros = oneDim({0, 0}), nans = oneDim({-NAN, NAN});
    r = linearCompare(zeros.view(), nans.view());
    // signbit tells -nan from nan, which isnan alone cannot.
    EXPECT_TRUE(std::isnan(r.total) && std::signbit(r.total));
    EXPECT_TRUE(std::isnan(r.average) && std::signbit(r.average));
}

TEST(Checks, FirstFaultInVisitingOrder) {
    static featureSeq ref, test;
    // fill sets only each frame's type and nvalue; no value is written.
    auto fill = [](featureSeq& s, const char* types, const std::vector<int>& dims) {
        s.nframe = static_cast<int>(dims.size());
        for (int i = 0; i < s.nframe; ++i) {
            s.frames[i].type = types[i];
            s.frames[i].nvalue = dims[i];
        }
    };
    struct {
        const char* refTypes;
        std::vector<int> refDims;
        const char* testTypes;
        std::vector<int> testDims;
        frameCheck want;
    } cases[] = {
        {"AA", {2, 2}, "AAA", {2, 2, 2}, frameCheck::ok},
        {"AA", {0, 0}, "A", {0}, frameCheck::ok},
        {"Aa", {2, 2}, "A", {2}, frameCheck::refType},
        {"AA", {2, 3}, "B", {2}, frameCheck::refDimension},  // the reference is visited first
        {"AA", {2, 2}, "AB", {2, 3}, frameCheck::testType},
        {"AA", {2, 2}, "AA", {2, 1}, frameCheck::testDimension},
        {"A", {2}, "BA", {3, 3}, frameCheck::testType},       // type before dimension
    };
    // Each case refills both sequences and sets nframe, so frames from an earlier, longer case lie
    // outside the count.
    for (auto& c : cases) {
        fill(ref, c.refTypes, c.refDims);
        fill(test, c.testTypes, c.testDims);
        // Faults in the reference's frames are found before any test frame is looked at, and
        // within a frame the type before the dimension; the Aa case shows a type differing from
        // the first frame's counts, and dimensions of 0 are no fault while every frame shares
        // them.
        EXPECT_EQ(checkFrames(ref, test), c.want) << c.refTypes << " " << c.testTypes;
    }
}

}  // namespace
