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

namespace {

// A sequence built in memory, frame-major, as a program of its own would keep it.
struct ownSeq {
    std::vector<double> values;
    int nframe;
    int dim;
    fd_view view() const { return {values.data(), dim, nframe, dim}; }
};

ownSeq oneDim(const std::vector<double>& v) { return {v, static_cast<int>(v.size()), 1}; }

// Values between -scale and scale, in quarters of it: short to write, exact to read back.
ownSeq randomSeq(std::mt19937_64& rng, int nframe, int dim, double scale = 1.0) {
    ownSeq s{std::vector<double>(static_cast<size_t>(nframe) * dim), nframe, dim};
    for (double& v : s.values) v = scale * (static_cast<int>(rng() % 9) - 4) / 4.0;
    return s;
}

// Runs f with stdout and stderr captured and fails if anything reached either.
template <class F>
void silently(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

struct workspace {
    fd_workspace* ws = fd_workspace_new();
    ~workspace() { fd_workspace_free(ws); }
};

TEST(Align, WorkedExampleGivesDTablesAndPath) {
    const ownSeq ref = oneDim({0, 1, 2}), test = oneDim({0, 2});
    const fd_view rv = ref.view(), tv = test.view();
    workspace w;
    ASSERT_NE(w.ws, nullptr);
    fd_result r;
    std::vector<fd_step> path(4);
    size_t steps = 0;
    double g[6];
    unsigned char pg[6];
    silently([&] {
        fd_align(w.ws, &rv, &tv, FD_KEEP_ALL, &r);
        EXPECT_EQ(fd_path(w.ws, path.data(), path.size(), &steps), FD_OK);
        EXPECT_EQ(fd_tables(w.ws, g, 6, pg, 6), FD_OK);
    });
    ASSERT_EQ(r.status, FD_OK);
    EXPECT_EQ(r.D, 0.2);
    const double wantG[3][2] = {{0, 4}, {1, 2}, {3, 1}};
    const int wantPg[3][2] = {{2, 3}, {1, 2}, {1, 2}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            double cg;
            int cpg;
            ASSERT_EQ(fd_cell(w.ws, i, j, &cg, &cpg), FD_OK);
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
    EXPECT_EQ(fd_table_size(w.ws, &p, &q), FD_OK);
    EXPECT_EQ(p * 10 + q, 32);
}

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
        {"single cell above half the bound", {0}, {6000}, 1, FD_OK, 6000, 0, 0, 0},
        {"just below the bound", {0, 9999}, {0}, 1, FD_OK, 3333, 0, 0, 0},
        {"border cell shows the bound", {0, 20000}, {0}, 1, FD_BOUND, 0, 1, 0, FD_MAX_G},
        {"inner cell shows its value", {0, 4000}, {0, -4000}, 1, FD_BOUND, 0, 1, 1, 16000},
        {"NaN on the first reference frame", {0}, {0, NAN}, 1, FD_BOUND, 0, 0, 1, NAN},
        {"no values: distances of -1", {0, 0}, {0, 0}, 0, FD_OK, -1.25, 0, 0, 0},
    };
    workspace w;
    for (auto& c : cases)
        for (int keep : {FD_KEEP_ALL, FD_KEEP_PATH, FD_KEEP_D}) {
            ownSeq ref = oneDim(c.ref), test = oneDim(c.test);
            fd_view rv = ref.view(), tv = test.view();
            rv.dim = tv.dim = c.dim;
            fd_result r;
            silently([&] { fd_align(w.ws, &rv, &tv, keep, &r); });
            ASSERT_EQ(r.status, c.status) << c.what;
            if (c.status == FD_OK) {
                EXPECT_EQ(r.D, c.D) << c.what;
                continue;
            }
            EXPECT_EQ(fd_cell(w.ws, 0, 0, nullptr, nullptr), FD_NOT_ALIGNED) << c.what;
            EXPECT_EQ(r.i, c.i) << c.what;
            EXPECT_EQ(r.j, c.j) << c.what;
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
    std::mt19937_64 rng(99);
    workspace reused;
    const int sizes[][3] = {{300, 200, 13}, {5, 7, 2}, {64, 128, 30}, {1, 1, 3}, {140, 60, 13}};
    for (const auto& sz : sizes) {
        const ownSeq ref = randomSeq(rng, sz[0], sz[2]), test = randomSeq(rng, sz[1], sz[2]);
        std::string text;
        char buf[64];
        for (int i = 0; i < ref.nframe; ++i) {
            std::snprintf(buf, sizeof buf, "%d pnt %d ms A:", i + 1, 10 * i);
            text += buf;
            for (int k = 0; k < ref.dim; ++k) {
                std::snprintf(buf, sizeof buf, " %g", ref.values[static_cast<size_t>(i) * ref.dim + k]);
                text += buf;
            }
            text += '\n';
        }
        fd_seq* loaded = nullptr;
        ASSERT_EQ(fd_load_memory(text.data(), text.size(), &loaded, nullptr), FD_OK);
        fd_view lv;
        ASSERT_EQ(fd_seq_view(loaded, &lv), FD_OK);
        std::vector<double> wide(static_cast<size_t>(test.nframe) * (test.dim + 3), 7.0);
        for (int j = 0; j < test.nframe; ++j)
            std::memcpy(&wide[static_cast<size_t>(j) * (test.dim + 3)],
                        &test.values[static_cast<size_t>(j) * test.dim], sizeof(double) * test.dim);
        const fd_view rv = ref.view(), tv = test.view();
        const fd_view strided{wide.data(), test.dim + 3, test.nframe, test.dim};

        workspace fresh;
        fd_result a, b, c;
        ASSERT_EQ(fd_align(fresh.ws, &rv, &tv, FD_KEEP_ALL, &a), FD_OK);
        ASSERT_EQ(fd_align(reused.ws, &lv, &strided, FD_KEEP_PATH, &b), FD_OK);
        EXPECT_EQ(bitsOf(a.D), bitsOf(b.D)) << sz[0] << "x" << sz[1];
        for (int j = 0; j < test.nframe; ++j)
            for (int i = 0; i < ref.nframe; ++i) {
                double ga, gb;
                int pa, pb;
                ASSERT_EQ(fd_cell(fresh.ws, i, j, &ga, &pa), FD_OK);
                const bool kept = (i < FD_NPARTIAL && j < FD_NPARTIAL) || j == test.nframe - 1;
                ASSERT_EQ(fd_cell(reused.ws, i, j, &gb, &pb), kept ? FD_OK : FD_NOT_KEPT);
                ASSERT_EQ(fd_cell(reused.ws, i, j, nullptr, &pb), FD_OK);
                ASSERT_EQ(pa, pb);
                if (kept) {
                    ASSERT_EQ(bitsOf(ga), bitsOf(gb));
                }
            }
        ASSERT_EQ(fd_align(fresh.ws, &rv, &tv, FD_KEEP_D, &c), FD_OK);
        EXPECT_EQ(bitsOf(a.D), bitsOf(c.D));
        fd_seq_free(loaded);
    }
}

// The file format's limits do not bind sequences made in memory, and the corner of a long
// run's tables is that of its first five frames: every cell is built from cells with smaller
// or equal indices.
TEST(Align, BeyondTheFileLimits) {
    std::mt19937_64 rng(7);
    const ownSeq ref = randomSeq(rng, 3000, 60, 0.01), test = randomSeq(rng, 1200, 60, 0.01);
    const fd_view rv = ref.view(), tv = test.view();
    const fd_view rCorner{ref.values.data(), 60, 5, 60}, tCorner{test.values.data(), 60, 5, 60};
    workspace big, small;
    fd_result a, b, c;
    ASSERT_EQ(fd_align(big.ws, &rv, &tv, FD_KEEP_PATH, &a), FD_OK);
    ASSERT_EQ(fd_align(small.ws, &rCorner, &tCorner, FD_KEEP_ALL, &b), FD_OK);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            double ga, gb;
            int pa, pb;
            ASSERT_EQ(fd_cell(big.ws, i, j, &ga, &pa), FD_OK);
            ASSERT_EQ(fd_cell(small.ws, i, j, &gb, &pb), FD_OK);
            EXPECT_EQ(bitsOf(ga), bitsOf(gb));
            EXPECT_EQ(pa, pb);
        }
    size_t n = 0;
    EXPECT_EQ(fd_path(big.ws, nullptr, 0, &n), FD_BUFFER_TOO_SMALL);
    EXPECT_GE(n, 3000u);
    EXPECT_LE(n, 4199u);
    ASSERT_EQ(fd_align(small.ws, &rv, &tv, FD_KEEP_D, &c), FD_OK);
    EXPECT_EQ(bitsOf(a.D), bitsOf(c.D));
}

// The search that gives pairs up, the one that aligns every pair, and a fold over fd_align in
// reference order agree on the winner, its D to the bit, and every status that is not a pair
// given up; on random sets of references with copies (ties), NaN and infinity in one-frame
// pairs, pairs that reach the bound, and sets without values.
TEST(Nearest, GivingUpChangesNothingButTheWork) {
    std::mt19937_64 rng(31);
    workspace w;
    long long cells[2] = {0, 0};
    for (int round = 0; round < 300; ++round) {
        const int dim = round % 10 == 0 ? 0 : 1 + static_cast<int>(rng() % 4);
        const int nref = 1 + static_cast<int>(rng() % 12);
        auto make = [&](int frames) {
            ownSeq s = randomSeq(rng, frames, dim, 1.0 + static_cast<double>(rng() % 3));
            if (rng() % 20 == 0 && !s.values.empty()) s.values[0] = (rng() % 2) ? NAN : INFINITY;
            if (rng() % 25 == 0 && !s.values.empty()) s.values[0] = 3000.0;  // the bound
            return s;
        };
        const ownSeq test = make(1 + static_cast<int>(rng() % 30));
        std::vector<ownSeq> refs;
        for (int r = 0; r < nref; ++r)
            refs.push_back(r > 0 && rng() % 4 == 0 ? refs[rng() % r]
                                                   : make(1 + static_cast<int>(rng() % 30)));
        std::vector<fd_view> views;
        for (const ownSeq& r : refs) views.push_back(r.view());
        const fd_view tv = test.view();

        int best = -1;
        double bestD = 0;
        std::vector<int> want(nref);
        for (int r = 0; r < nref; ++r) {
            fd_result a;
            want[r] = fd_align(w.ws, &views[r], &tv, FD_KEEP_D, &a);
            if (want[r] == FD_OK &&
                (best < 0 || (std::isnan(bestD) && !std::isnan(a.D)) || a.D < bestD)) {
                best = r;
                bestD = a.D;
            }
        }
        fd_templates* set = nullptr;
        ASSERT_EQ(fd_templates_new(views.data(), nref, &set), FD_OK);
        for (int mode : {FD_NEAREST_ABANDON, FD_NEAREST_EXHAUSTIVE}) {
            std::vector<int> statuses(nref, -1);
            fd_nearest_result n;
            ASSERT_EQ(fd_nearest(w.ws, set, &tv, nullptr, mode, statuses.data(), &n), FD_OK);
            ASSERT_EQ(n.index, best) << "round " << round << ", mode " << mode;
            if (best >= 0) {
                EXPECT_EQ(bitsOf(n.D), bitsOf(bestD)) << "round " << round;
            }
            for (int r = 0; r < nref; ++r) {
                if (mode == FD_NEAREST_EXHAUSTIVE || statuses[r] != FD_ABANDONED)
                    EXPECT_EQ(statuses[r], want[r]) << "round " << round << ", reference " << r;
                else
                    EXPECT_TRUE(best >= 0 && r != best && dim > 0) << "round " << round;
            }
            cells[mode] += n.cells;
        }
        // Leaving the winner out gives the winner among the rest.
        if (best >= 0 && nref > 1) {
            std::vector<unsigned char> use(nref, 1);
            use[best] = 0;
            std::vector<int> statuses(nref, 77);
            fd_nearest_result a, b;
            ASSERT_EQ(fd_nearest(w.ws, set, &tv, use.data(), FD_NEAREST_ABANDON, statuses.data(), &a),
                      FD_OK);
            ASSERT_EQ(fd_nearest(w.ws, set, &tv, use.data(), FD_NEAREST_EXHAUSTIVE, nullptr, &b),
                      FD_OK);
            EXPECT_EQ(a.index, b.index) << "round " << round;
            EXPECT_NE(a.index, best);
            EXPECT_EQ(statuses[best], 77);
        }
        fd_templates_free(set);
    }
    EXPECT_LT(cells[FD_NEAREST_ABANDON], cells[FD_NEAREST_EXHAUSTIVE]);

    const fd_view bad{nullptr, 1, 0, 1};
    const ownSeq one = oneDim({1}), two = randomSeq(rng, 3, 2);
    const fd_view ov = one.view(), tw = two.view();
    fd_templates* set = nullptr;
    EXPECT_EQ(fd_templates_new(&bad, 1, &set), FD_BAD_NFRAME);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(fd_templates_new(&ov, -1, &set), FD_BAD_NFRAME);
    EXPECT_EQ(fd_templates_new(nullptr, 1, &set), FD_NULL_ARGUMENT);
    EXPECT_EQ(fd_templates_new(&ov, 1, nullptr), FD_NULL_ARGUMENT);
    const fd_view both[2] = {ov, tw};
    ASSERT_EQ(fd_templates_new(both, 2, &set), FD_OK);
    fd_nearest_result n;
    EXPECT_EQ(fd_nearest(w.ws, set, &ov, nullptr, FD_NEAREST_ABANDON, nullptr, &n),
              FD_DIMENSION_MISMATCH);
    const unsigned char first[2] = {1, 0};
    EXPECT_EQ(fd_nearest(w.ws, set, &ov, first, FD_NEAREST_ABANDON, nullptr, &n), FD_OK);
    EXPECT_EQ(n.index, 0);
    EXPECT_EQ(fd_nearest(w.ws, set, &ov, first, 5, nullptr, &n), FD_BAD_OPTION);
    EXPECT_EQ(fd_nearest(w.ws, nullptr, &ov, nullptr, FD_NEAREST_ABANDON, nullptr, &n),
              FD_NULL_ARGUMENT);
    EXPECT_EQ(fd_nearest(w.ws, set, &bad, first, FD_NEAREST_ABANDON, nullptr, &n), FD_BAD_NFRAME);
    EXPECT_EQ(fd_nearest(w.ws, set, &ov, first, FD_NEAREST_ABANDON, nullptr, nullptr),
              FD_NULL_ARGUMENT);
    const unsigned char none[2] = {0, 0};
    EXPECT_EQ(fd_nearest(w.ws, set, &ov, none, FD_NEAREST_ABANDON, nullptr, &n), FD_OK);
    EXPECT_EQ(n.index, -1);
    fd_templates_free(set);
    fd_templates_free(nullptr);
}

TEST(Linear, TotalAverageDistancesAndTheFirstNaN) {
    const ownSeq ref = oneDim({0, 0, 0}), test = oneDim({3, -4, 1, 7});
    const fd_view rv = ref.view(), tv = test.view();
    fd_linear_result r;
    double d[3];
    silently([&] { EXPECT_EQ(fd_linear(&rv, &tv, d, 3, &r), FD_OK); });
    EXPECT_EQ(r.n, 3);
    EXPECT_EQ(r.total, 8.0);
    EXPECT_EQ(r.average, 8.0 / 3);
    EXPECT_EQ(d[0] * 100 + d[1] * 10 + d[2], 341.0);

    // -nan then nan: the total and the average keep the first, sign bit and all.
    const ownSeq zeros = oneDim({0, 0}), nans = oneDim({-NAN, NAN});
    const fd_view zv = zeros.view(), nv = nans.view();
    fd_linear(&zv, &nv, nullptr, 0, &r);
    EXPECT_TRUE(std::isnan(r.total) && std::signbit(r.total));
    EXPECT_TRUE(std::isnan(r.average) && std::signbit(r.average));
}

TEST(Status, EveryCodeHasItsOwnNameAndMessage) {
    const int codes[] = {FD_OK, FD_CANNOT_OPEN, FD_LINE_LENGTH, FD_TOO_MANY_LINES, FD_FORMAT,
                         FD_RANGE, FD_TOO_MANY_VALUES, FD_READ_FAILED, FD_NO_CONTENTS,
                         FD_REF_TYPE, FD_REF_DIMENSION, FD_TEST_TYPE, FD_TEST_DIMENSION,
                         FD_NO_MEMORY_G, FD_NO_MEMORY_PG, FD_BOUND, FD_ABANDONED, FD_NO_MEMORY,
                         FD_NULL_ARGUMENT, FD_BAD_NFRAME, FD_BAD_DIMENSION,
                         FD_DIMENSION_MISMATCH, FD_BAD_STRIDE, FD_BUFFER_TOO_SMALL,
                         FD_NOT_ALIGNED, FD_NOT_KEPT, FD_BAD_INDEX, FD_BAD_OPTION};
    std::set<std::string> names, messages;
    for (int c : codes) {
        names.insert(fd_status_name(c));
        messages.insert(fd_status_message(c));
        EXPECT_EQ(std::string(fd_status_message(c)).find('\n'), std::string::npos);
    }
    EXPECT_EQ(names.size(), std::size(codes));
    EXPECT_EQ(messages.size(), std::size(codes));
    EXPECT_EQ(names.count("FD_UNKNOWN"), 0u);
    EXPECT_STREQ(fd_status_name(FD_BOUND), "FD_BOUND");
    EXPECT_STREQ(fd_status_name(-1), "FD_UNKNOWN");
    EXPECT_STREQ(fd_status_message(12345), "unknown status code");
    EXPECT_STREQ(fd_version(), "2.0.0");
    EXPECT_EQ(fd_version_number(), FD_VERSION_NUMBER);
}

// Every argument that a function cannot take, the faults once found by hand among them: each
// answered with the code that names it, nothing read or written out of bounds (the debug
// build runs this under AddressSanitizer), nothing printed.
TEST(Misuse, EachFaultHasItsCode) {
    const double v[6] = {0, 1, 2, 3, 4, 5};
    const fd_view ok2{v, 2, 3, 2};        // 3 frames of 2
    const fd_view narrow{v, 1, 6, 1};     // 6 frames of 1
    const fd_view empty{v, 2, 0, 2};
    const fd_view negDim{v, 2, 3, -1};
    const fd_view shortStride{v, 1, 3, 2};
    const fd_view nullValues{nullptr, 2, 3, 2};
    const fd_view hugeStride{v, PTRDIFF_MAX / 2, 2, 2};
    const fd_view tooLong{v, 0, FD_MAX_ALIGN_FRAMES + 1, 0};
    const fd_view noValues{nullptr, 0, 3, 0};  // dimension 0 reads nothing
    workspace w;
    fd_result r;
    struct {
        const char* what;
        const fd_view* ref;
        const fd_view* test;
        int keep;
        int want;
    } aligns[] = {
        {"test narrower than the reference", &ok2, &narrow, FD_KEEP_ALL, FD_DIMENSION_MISMATCH},
        {"empty reference", &empty, &ok2, FD_KEEP_ALL, FD_BAD_NFRAME},
        {"empty test", &ok2, &empty, FD_KEEP_ALL, FD_BAD_NFRAME},
        {"negative dimension", &negDim, &negDim, FD_KEEP_ALL, FD_BAD_DIMENSION},
        {"stride below the dimension", &shortStride, &ok2, FD_KEEP_ALL, FD_BAD_STRIDE},
        {"stride that overflows", &hugeStride, &hugeStride, FD_KEEP_ALL, FD_BAD_STRIDE},
        {"null values", &nullValues, &ok2, FD_KEEP_ALL, FD_NULL_ARGUMENT},
        {"null view", nullptr, &ok2, FD_KEEP_ALL, FD_NULL_ARGUMENT},
        {"too many frames", &tooLong, &noValues, FD_KEEP_ALL, FD_BAD_NFRAME},
        {"unknown keep", &ok2, &ok2, 7, FD_BAD_OPTION},
        {"no values, no pointer", &noValues, &noValues, FD_KEEP_ALL, FD_OK},
    };
    silently([&] {
        for (auto& c : aligns) {
            EXPECT_EQ(fd_align(w.ws, c.ref, c.test, c.keep, &r), c.want) << c.what;
            EXPECT_EQ(r.status, c.want) << c.what;
            fd_linear_result l;
            if (c.keep == FD_KEEP_ALL) {
                EXPECT_EQ(fd_linear(c.ref, c.test, nullptr, 0, &l), c.want) << c.what;
            }
        }
        EXPECT_EQ(fd_align(nullptr, &ok2, &ok2, FD_KEEP_ALL, &r), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_align(w.ws, &ok2, &ok2, FD_KEEP_ALL, nullptr), FD_NULL_ARGUMENT);

        // Before an alignment, after a failed one, and what a keep did not keep.
        workspace fresh;
        size_t n = 99;
        double g[9];
        unsigned char pg[9];
        fd_step path[5];
        EXPECT_EQ(fd_cell(fresh.ws, 0, 0, g, nullptr), FD_NOT_ALIGNED);
        EXPECT_EQ(fd_path(fresh.ws, path, 5, &n), FD_NOT_ALIGNED);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(fd_tables(nullptr, g, 9, pg, 9), FD_NOT_ALIGNED);
        EXPECT_EQ(fd_table_size(fresh.ws, nullptr, nullptr), FD_NOT_ALIGNED);
        ASSERT_EQ(fd_align(fresh.ws, &ok2, &ok2, FD_KEEP_ALL, &r), FD_OK);
        EXPECT_EQ(fd_cell(fresh.ws, 3, 0, g, nullptr), FD_BAD_INDEX);
        EXPECT_EQ(fd_cell(fresh.ws, 0, -1, g, nullptr), FD_BAD_INDEX);
        EXPECT_EQ(fd_tables(fresh.ws, g, 8, nullptr, 0), FD_BUFFER_TOO_SMALL);
        EXPECT_EQ(fd_tables(fresh.ws, nullptr, 0, pg, 8), FD_BUFFER_TOO_SMALL);
        EXPECT_EQ(fd_path(fresh.ws, path, 2, &n), FD_BUFFER_TOO_SMALL);
        EXPECT_GE(n, 3u);
        EXPECT_EQ(fd_path(fresh.ws, path, 5, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_path(fresh.ws, nullptr, 5, &n), FD_NULL_ARGUMENT);
        ASSERT_EQ(fd_align(fresh.ws, &ok2, &ok2, FD_KEEP_PATH, &r), FD_OK);
        EXPECT_EQ(fd_tables(fresh.ws, g, 9, nullptr, 0), FD_NOT_KEPT);
        EXPECT_EQ(fd_tables(fresh.ws, nullptr, 0, pg, 9), FD_OK);
        ASSERT_EQ(fd_align(fresh.ws, &ok2, &ok2, FD_KEEP_D, &r), FD_OK);
        EXPECT_EQ(fd_path(fresh.ws, path, 5, &n), FD_NOT_KEPT);
        int code;
        EXPECT_EQ(fd_cell(fresh.ws, 0, 0, nullptr, &code), FD_NOT_KEPT);
        EXPECT_EQ(fd_align(fresh.ws, &ok2, &narrow, FD_KEEP_ALL, &r), FD_DIMENSION_MISMATCH);
        EXPECT_EQ(fd_cell(fresh.ws, 0, 0, g, nullptr), FD_NOT_ALIGNED);

        // The linear comparison's buffer, the frame distance, the loaders and the sequences.
        fd_linear_result l;
        double d[2];
        EXPECT_EQ(fd_linear(&ok2, &ok2, d, 2, &l), FD_BUFFER_TOO_SMALL);
        EXPECT_EQ(fd_linear(&ok2, &ok2, d, 2, nullptr), FD_NULL_ARGUMENT);
        double dist = 0;
        EXPECT_EQ(fd_frame_distance(v, v, -1, &dist), FD_BAD_DIMENSION);
        EXPECT_EQ(fd_frame_distance(nullptr, v, 2, &dist), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_frame_distance(v, v, 2, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_frame_distance(nullptr, nullptr, 0, &dist), FD_OK);
        EXPECT_EQ(dist, -1.0);
        fd_seq* seq = reinterpret_cast<fd_seq*>(&dist);
        int line = 5;
        EXPECT_EQ(fd_load_path(nullptr, &seq, &line), FD_NULL_ARGUMENT);
        EXPECT_EQ(seq, nullptr);
        EXPECT_EQ(line, 0);
        EXPECT_EQ(fd_load_path("x", nullptr, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_load_stream(nullptr, &seq, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_load_memory(nullptr, 3, &seq, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_load_memory(nullptr, 0, &seq, nullptr), FD_NO_CONTENTS);
        EXPECT_EQ(fd_load_memory("1 pnt 0 ms A: 1\n", 16, nullptr, nullptr), FD_NULL_ARGUMENT);
        ASSERT_EQ(fd_load_memory("1 pnt 0 ms A: 1\n", 16, &seq, nullptr), FD_OK);
        fd_frame f;
        fd_view view;
        EXPECT_EQ(fd_seq_frame(seq, 1, &f), FD_BAD_INDEX);
        EXPECT_EQ(fd_seq_frame(seq, -1, &f), FD_BAD_INDEX);
        EXPECT_EQ(fd_seq_frame(seq, 0, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_seq_frame(nullptr, 0, &f), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_seq_view(nullptr, &view), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_seq_view(seq, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_check_frames(seq, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_seq_nframe(nullptr) + fd_seq_dim(nullptr) + fd_seq_type(nullptr), 0);
        double one[1];
        EXPECT_EQ(fd_seq_times(nullptr, one, 1, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_seq_values(seq, nullptr, 1, nullptr), FD_NULL_ARGUMENT);
        EXPECT_EQ(fd_seq_times(seq, one, 0, nullptr), FD_BUFFER_TOO_SMALL);
        fd_seq_free(seq);
        fd_seq_free(nullptr);
        fd_workspace_free(nullptr);
        char message[8] = "x";
        EXPECT_EQ(fd_load_message(message, sizeof message, FD_BOUND, 0, nullptr), 0);
        EXPECT_STREQ(message, "");
        EXPECT_EQ(fd_load_message(nullptr, 0, FD_CANNOT_OPEN, 0, nullptr), 14);  // "cannot open .\n"
    });
}

}  // namespace
