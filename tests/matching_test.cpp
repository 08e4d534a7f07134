// Frame distance, the DP fill and the tables an alignment keeps, on small tables.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "matching/matching.h"

using namespace featdist;

namespace {

// One-dimensional sequences, one value a frame.
std::vector<double> refValues, testValues;

void load(std::vector<double>& s, const std::vector<double>& values) { s = values; }

seqView viewOf(const std::vector<double>& v, int dim = 1) {
    static const double none = 0.0;
    return {v.empty() ? &none : v.data(), 1, static_cast<int>(v.size()), dim};
}

// The tables of the reference against the test over dim values, filled by the fast fill or
// the plain one, in a workspace of their own.
struct filled {
    dpWorkspace* ws = newWorkspace();
    bool done = false;
    dpStop stop{};
    filled(bool plain, int dim = 1) {
        EXPECT_EQ(allocDP(ws, static_cast<int>(refValues.size()), static_cast<int>(testValues.size()),
                          dim, keepTables::all),
                  dpStatus::ok);
        const seqView r = viewOf(refValues, dim), s = viewOf(testValues, dim);
        done = plain ? fillDPPlain(ws->t, r, s, dim, &stop, frameDistance)
                     : fillDP(ws, r, s, dim, &stop);
    }
    ~filled() { freeWorkspace(ws); }
    const dpTables& t() const { return ws->t; }
};

TEST(Distance, Cases) {
    const double zero[3] = {0, 0, 7}, a[3] = {3, 4, 100}, b[3] = {3, 4, -100};
    EXPECT_EQ(frameDistance(a, a, 3), 0.0);
    EXPECT_EQ(frameDistance(zero, a, 2), 5.0);
    EXPECT_EQ(frameDistance(a, zero, 2), 5.0);
    EXPECT_EQ(frameDistance(a, zero, 1), 3.0);
    EXPECT_EQ(frameDistance(a, b, 2), 0.0);  // values beyond n are never read
    EXPECT_EQ(frameDistance(a, b, 0), -1.0);
    const double big[1] = {1e200}, none[1] = {0};
    EXPECT_TRUE(std::isinf(frameDistance(big, none, 1)));
}

TEST(Fill, WorkedExampleEveryCell) {
    load(refValues, {0, 1, 2});
    load(testValues, {0, 2});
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
        load(refValues, c.ref);
        load(testValues, c.test);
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
    load(refValues, {0, 9999});
    load(testValues, {0});
    filled f(false);
    ASSERT_TRUE(f.done);
    EXPECT_EQ(gAt(f.t(), 1, 0), 9999.0);
}

// An alignment that keeps g as a ring of test frames and its first cells apart: the corner,
// the last cell and every step code are those of the fill that keeps all of g. Keeping D
// alone, with pg a ring too, gives the same D.
TEST(Fill, RingOfTestFramesKeepsWhatTheReportReads) {
    for (auto [p, q] : {std::pair{1, 1}, {3, 12}, {40, 9}, {40, 10}, {7, 33}, {120, 80}}) {
        std::vector<double> r(p), t(q);
        for (int i = 0; i < p; ++i) r[i] = ((i * 13) % 17) / 4.0;
        for (int j = 0; j < q; ++j) t[j] = ((j * 11) % 19) / 4.0;
        load(refValues, r);
        load(testValues, t);
        filled full(false);
        ASSERT_TRUE(full.done);
        dpWorkspace* ws = newWorkspace();
        const dpResult d = align(ws, viewOf(refValues), viewOf(testValues), keepTables::d);
        ASSERT_EQ(d.status, dpStatus::ok);
        EXPECT_EQ(d.D, normalisedDistance(full.t()));
        ASSERT_EQ(align(ws, viewOf(refValues), viewOf(testValues), keepTables::path).status,
                  dpStatus::ok);
        const dpTables& ring = tablesOf(ws);
        for (int i = 0; i < std::min(p, NPARTIAL); ++i)
            for (int j = 0; j < std::min(q, NPARTIAL); ++j)
                EXPECT_EQ(cornerG(ring, i, j), gAt(full.t(), i, j)) << p << "x" << q;
        EXPECT_EQ(gAt(ring, p - 1, q - 1), gAt(full.t(), p - 1, q - 1)) << p << "x" << q;
        EXPECT_EQ(0, std::memcmp(ring.pg, full.t().pg, static_cast<size_t>(p) * q)) << p << "x" << q;
        freeWorkspace(ws);
    }
}

}  // namespace
