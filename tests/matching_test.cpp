// Frame distance, the DP fill, the path trace, the views and the library's alignment on small
// tables.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "matching/matching.h"
#include "report/views.h"

using namespace featdist;

namespace {

featureSeq refSeq, testSeq;

// One-dimensional sequences, one value a frame.
void load(featureSeq& s, const std::vector<double>& values, const char* path) {
    s.path = path;
    s.nframe = static_cast<int>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        s.frames[i] = featureFrame{};
        s.frames[i].value[0] = values[i];
        s.frames[i].nvalue = 1;
    }
}

// Tables made by hand, for the path trace.
struct tableStore {
    std::vector<double> g;
    std::vector<uint8_t> pg;
    dpTables t;
    tableStore(int p, int q) : g(p * q), pg(p * q), t{p, q, g.data(), pg.data(), q, {}} {}
};

// The tables of refSeq against testSeq over dim values, filled by the fast fill or the plain
// one, in a workspace of their own.
struct filled {
    dpWorkspace* ws = newWorkspace();
    bool done = false;
    dpStop stop{};
    filled(bool plain, int dim = 1) {
        EXPECT_EQ(allocDP(ws, refSeq.nframe, testSeq.nframe), dpStatus::ok);
        const seqView r = viewOf(refSeq, dim), s = viewOf(testSeq, dim);
        done = plain ? fillDPPlain(ws->t, r, s, dim, &stop, frameDistance)
                     : fillDP(ws, r, s, dim, &stop);
    }
    ~filled() { freeWorkspace(ws); }
    const dpTables& t() const { return ws->t; }
};

TEST(Distance, Cases) {
    const double zero[3] = {0, 0, 7}, a[3] = {3, 4, 100}, b[3] = {3, 4, -100};
    EXPECT_EQ(distance(a, a, 3), 0.0);
    EXPECT_EQ(distance(zero, a, 2), 5.0);
    EXPECT_EQ(distance(a, zero, 2), 5.0);
    EXPECT_EQ(distance(a, zero, 1), 3.0);
    EXPECT_EQ(distance(a, b, 2), 0.0);  // values beyond n are never read
    const double big[1] = {1e200}, none[1] = {0};
    EXPECT_TRUE(std::isinf(distance(big, none, 1)));
}

TEST(Distance, NonPositiveDimensionWritesOneMessagePerCall) {
    const double a[1] = {1};
    for (int n : {0, -3}) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(distance(a, a, n), -1.0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "error: distance(): negative dimension given.\n");
    }
}

TEST(Fill, WorkedExampleEveryCell) {
    load(refSeq, {0, 1, 2}, "ref");
    load(testSeq, {0, 2}, "test");
    for (bool plain : {false, true}) {
        filled f(plain);
        ASSERT_TRUE(f.done);
        const double g[3][2] = {{0, 4}, {1, 2}, {3, 1}};
        const int pg[3][2] = {{2, 3}, {1, 2}, {1, 2}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) {
                EXPECT_EQ(gAt(f.t(), i, j), g[i][j]) << i << "," << j;
                EXPECT_EQ(pgAt(f.t(), i, j), pg[i][j]) << i << "," << j;
            }
    }
}

TEST(Fill, StopsAtTheBound) {
    struct {
        std::vector<double> ref, test;
        int i, j;
        double value;  // NaN: the message shows the NaN
    } cases[] = {
        {{0, 10000}, {0}, 1, 0, MAX_G},
        {{0, 20000}, {0}, 1, 0, MAX_G},
        {{0, 4000}, {0, -4000}, 1, 1, 16000},
        {{0, NAN}, {0}, 1, 0, MAX_G},
        {{0}, {0, NAN}, 0, 1, NAN},
        {{6000}, {0, 0}, 0, 1, MAX_G},
    };
    for (auto& c : cases) {
        load(refSeq, c.ref, "ref");
        load(testSeq, c.test, "test");
        for (bool plain : {false, true}) {
            filled f(plain);
            ASSERT_FALSE(f.done);
            EXPECT_EQ(f.stop.i, c.i);
            EXPECT_EQ(f.stop.j, c.j);
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(f.stop.value));
            else
                EXPECT_EQ(f.stop.value, c.value);
        }
    }
}

TEST(Fill, JustBelowTheBoundIsStored) {
    load(refSeq, {0, 9999}, "ref");
    load(testSeq, {0}, "test");
    filled f(false);
    ASSERT_TRUE(f.done);
    EXPECT_EQ(gAt(f.t(), 1, 0), 9999.0);
}

TEST(Fill, ZeroDimensionCountsEveryEvaluation) {
    for (int p : {1, 2, 4})
        for (int q : {1, 3}) {
            load(refSeq, std::vector<double>(p, 0), "ref");
            load(testSeq, std::vector<double>(q, 0), "test");
            dpWorkspace* ws = newWorkspace();
            ASSERT_EQ(allocDP(ws, p, q), dpStatus::ok);
            dpStop stop;
            testing::internal::CaptureStderr();
            ASSERT_TRUE(calcDP(ws, viewOf(refSeq, 0), viewOf(testSeq, 0), &stop));
            std::string err = testing::internal::GetCapturedStderr();
            freeWorkspace(ws);
            size_t lines = 0;
            for (char c : err) lines += (c == '\n');
            EXPECT_EQ(lines, 1u + (p - 1) + (q - 1) + 3u * (p - 1) * (q - 1)) << p << "x" << q;
        }
}

std::string traced(const dpTables& t, int i, int j, std::string* err, int* result) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    *result = backtrack(t, i, j);
    *err = testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
}

TEST(Path, FaultsInHandMadeTables) {
    std::string err;
    int result;
    {
        tableStore s(2, 2);
        pgAt(s.t, 1, 1) = 0;
        EXPECT_EQ(traced(s.t, 1, 1, &err, &result), "");
        EXPECT_EQ(err, "invalid pg value (0)\n");
        EXPECT_EQ(result, -1);
    }
    {
        tableStore s(2, 2);
        pgAt(s.t, 1, 1) = 1;
        pgAt(s.t, 0, 1) = 0;
        EXPECT_EQ(traced(s.t, 1, 1, &err, &result), "2 2\n");
        EXPECT_EQ(err, "invalid pg value (0)\n");
        EXPECT_EQ(result, 0);
    }
    {
        tableStore s(1, 2);
        pgAt(s.t, 0, 1) = 2;
        EXPECT_EQ(traced(s.t, 0, 1, &err, &result), "1 2\n");
        EXPECT_EQ(err, "negative index (-1, 0)\n");
        EXPECT_EQ(result, 0);
    }
}

TEST(Path, LongestPathRecursesWithoutTrouble) {
    tableStore s(MAXNFRAME, MAXNFRAME);
    for (int i = 1; i < MAXNFRAME; ++i) pgAt(s.t, i, 0) = 1;
    for (int j = 1; j < MAXNFRAME; ++j)
        for (int i = 0; i < MAXNFRAME; ++i) pgAt(s.t, i, j) = 3;
    std::string err;
    int result;
    std::string out = traced(s.t, MAXNFRAME - 1, MAXNFRAME - 1, &err, &result);
    size_t lines = 0;
    for (char c : out) lines += (c == '\n');
    EXPECT_EQ(lines, 2u * MAXNFRAME - 1);
    EXPECT_EQ(out.substr(out.size() - 10), "1000 1000\n");
    EXPECT_EQ(err, "");
}

std::string dpView(int p, int q, unsigned seed) {
    std::vector<double> r(p), t(q);
    for (int i = 0; i < p; ++i) r[i] = ((seed * 7 + i * 13) % 17) / 4.0;
    for (int j = 0; j < q; ++j) t[j] = ((seed * 5 + j * 11) % 19) / 4.0;
    load(refSeq, r, "ref");
    load(testSeq, t, "test");
    filled f(false);
    EXPECT_TRUE(f.done);
    testing::internal::CaptureStdout();
    printPartialDP(f.t(), "ref", "test");
    return testing::internal::GetCapturedStdout();
}

// featdist's own fill keeps g as a ring of test frames and its first cells apart: the corner,
// the last cell and every step code are those of the fill that keeps all of g.
TEST(Fill, RingOfTestFramesKeepsWhatTheReportReads) {
    for (auto [p, q] : {std::pair{1, 1}, {3, 12}, {40, 9}, {40, 10}, {7, 33}, {120, 80}}) {
        std::vector<double> r(p), t(q);
        for (int i = 0; i < p; ++i) r[i] = ((i * 13) % 17) / 4.0;
        for (int j = 0; j < q; ++j) t[j] = ((j * 11) % 19) / 4.0;
        load(refSeq, r, "ref");
        load(testSeq, t, "test");
        filled full(false);
        ASSERT_TRUE(full.done);
        dpWorkspace* ws = newWorkspace();
        ASSERT_EQ(allocDP(ws, p, q), dpStatus::ok);
        dpStop stop;
        ASSERT_TRUE(calcDP(ws, viewOf(refSeq, 1), viewOf(testSeq, 1), &stop));
        const dpTables& ring = tablesOf(ws);
        for (int i = 0; i < std::min(p, NPARTIAL); ++i)
            for (int j = 0; j < std::min(q, NPARTIAL); ++j)
                EXPECT_EQ(cornerG(ring, i, j), gAt(full.t(), i, j)) << p << "x" << q;
        EXPECT_EQ(gAt(ring, p - 1, q - 1), gAt(full.t(), p - 1, q - 1)) << p << "x" << q;
        EXPECT_EQ(0, std::memcmp(ring.pg, full.t().pg, static_cast<size_t>(p) * q)) << p << "x" << q;
        freeWorkspace(ws);
    }
}

// Every cell is built from cells with smaller or equal indices.
TEST(Views, LongRunShowsTheSameCornerAsItsFirstFiveFrames) {
    for (unsigned seed = 0; seed < 4; ++seed) EXPECT_EQ(dpView(400, 300, seed), dpView(5, 5, seed));
}

}  // namespace
