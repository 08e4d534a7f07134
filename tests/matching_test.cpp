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

featdist_view viewOf(const std::vector<double>& v, int dim = 1) {
    static const double none = 0.0;
    return {v.empty() ? &none : v.data(), dim > 0 ? 1 : 0, static_cast<int>(v.size()), dim};
}

// The tables of the reference against the test over dim values, filled by the fast fill or
// the plain one, in a workspace of their own.
struct filled {
    featdist_workspace* ws = newWorkspace();
    bool done = false;
    featdist_result stop{};
    filled(bool plain, int dim = 1) {
        EXPECT_EQ(allocDP(ws, static_cast<int>(refValues.size()), static_cast<int>(testValues.size()),
                          dim, FEATDIST_KEEP_ALL),
                  FEATDIST_OK);
        const featdist_view r = viewOf(refValues, dim), s = viewOf(testValues, dim);
        done = plain ? fillDPPlain(ws, r, s, &stop) : fillDP(ws, r, s, true, &stop);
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
        {{0, 10000}, {0}, 1, 0, FEATDIST_MAX_G},
        {{0, 20000}, {0}, 1, 0, FEATDIST_MAX_G},
        {{0, 4000}, {0, -4000}, 1, 1, 16000},
        {{0, NAN}, {0}, 1, 0, FEATDIST_MAX_G},
        {{0}, {0, NAN}, 0, 1, NAN},
        {{6000}, {0, 0}, 0, 1, FEATDIST_MAX_G},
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

// Keeping the path keeps g as a ring of test frames: every step code and D are those of the
// fill that keeps all of g. Keeping D alone, with pg a ring too, gives the same D.
TEST(Fill, RingsOfTestFramesKeepThePathAndD) {
    for (auto [p, q] : {std::pair{1, 1}, {3, 12}, {40, 9}, {40, 10}, {7, 33}, {120, 80}}) {
        std::vector<double> r(p), t(q);
        for (int i = 0; i < p; ++i) r[i] = ((i * 13) % 17) / 4.0;
        for (int j = 0; j < q; ++j) t[j] = ((j * 11) % 19) / 4.0;
        load(refValues, r);
        load(testValues, t);
        filled full(false);
        ASSERT_TRUE(full.done);
        featdist_workspace* ws = newWorkspace();
        const featdist_result d = align(ws, viewOf(refValues), viewOf(testValues), FEATDIST_KEEP_D);
        ASSERT_EQ(d.status, FEATDIST_OK);
        EXPECT_EQ(d.D, normalisedDistance(full.t()));
        const featdist_result path =
            align(ws, viewOf(refValues), viewOf(testValues), FEATDIST_KEEP_PATH);
        ASSERT_EQ(path.status, FEATDIST_OK);
        EXPECT_EQ(path.D, d.D);
        EXPECT_LT(ws->t.gColumns, 10);
        EXPECT_EQ(0, std::memcmp(ws->t.pg, full.t().pg, static_cast<size_t>(p) * q)) << p << "x" << q;
        freeWorkspace(ws);
    }
}

// Without values every frame distance is -1.0: D alone comes in closed form, without tables,
// and equals the plain fill's to the bit.
TEST(Fill, WithoutValuesDAloneIsThePlainFills) {
    for (auto [p, q] : {std::pair{1, 1}, {1, 7}, {7, 1}, {2, 2}, {5, 3}, {3, 5}, {300, 170}}) {
        load(refValues, std::vector<double>(p));
        load(testValues, std::vector<double>(q));
        filled plain(true, 0);
        ASSERT_TRUE(plain.done);
        featdist_workspace* ws = newWorkspace();
        const featdist_result d =
            align(ws, viewOf(refValues, 0), viewOf(testValues, 0), FEATDIST_KEEP_D);
        ASSERT_EQ(d.status, FEATDIST_OK);
        EXPECT_EQ(d.D, normalisedDistance(plain.t())) << p << "x" << q;
        EXPECT_EQ(ws->gBlock.bytes + ws->pgBlock.bytes, 0u) << p << "x" << q;
        freeWorkspace(ws);
    }
}

// What each keep mode takes, as the public header states it, with p rounded up to the
// stride of the local distances.
TEST(Keep, EachModeTakesTheMemoryTheHeaderStates) {
    struct {
        int p, q, dim;
    } sizes[] = {{1, 1, 1}, {5, 3, 0}, {100, 7, 13}, {130, 400, 2}, {1000, 1000, 50}, {64, 9, 0}};
    for (auto [p, q, dim] : sizes) {
        load(refValues, std::vector<double>(static_cast<size_t>(p) * (dim > 0 ? dim : 1), 0.5));
        load(testValues, std::vector<double>(static_cast<size_t>(q) * (dim > 0 ? dim : 1), 0.25));
        featdist_view r = viewOf(refValues, dim), t = viewOf(testValues, dim);
        r.nframe = p, t.nframe = q, r.stride = t.stride = dim;
        const double pp = 32.0 * ((p + 31) / 32 + 1), pq = static_cast<double>(p) * q;
        const double bound[3] = {dim > 0 ? (145 + 8.0 * dim) * pp : 0.0,
                                 (136 + 8.0 * dim) * pp + pq, (64 + 8.0 * dim) * pp + 9 * pq};
        for (int keep : {FEATDIST_KEEP_D, FEATDIST_KEEP_PATH, FEATDIST_KEEP_ALL}) {
            featdist_workspace* ws = newWorkspace();
            ASSERT_EQ(align(ws, r, t, keep).status, FEATDIST_OK);
            EXPECT_LE(static_cast<double>(ws->gBlock.bytes + ws->pgBlock.bytes), bound[keep] + 128)
                << p << "x" << q << "x" << dim << ", keep " << keep;
            freeWorkspace(ws);
        }
    }
}

}  // namespace
