// Faults injected into real runs of the built binary: allocation failure under an address-space
// limit, read errors injected with strace, output that cannot be written, and inputs at and
// beyond the limits on the largest files a run accepts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

// A fresh working directory per test; runs use paths relative to it.
class Faults : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        std::string name = (fs::temp_directory_path() / "featdist-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr) << name;
        dir = name;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Runs featdist with these arguments in dir, with an empty environment: nothing exported
    // where the tests run (POSIXLY_CORRECT, MALLOC_PERTURB_, ...) reaches the runs.
    runResult featdist(const std::vector<std::string>& args, runRequest how = {}) {
        how.program = FEATDIST_BIN;
        how.argv = {"featdist"};
        how.argv.insert(how.argv.end(), args.begin(), args.end());
        how.env = {};
        how.dir = dir.string();
        return runProgram(how);
    }
};

// n data lines of dim values; frame k carries the values (k % period) / 10, so frame distances
// stay below 1 and no accumulated distance comes near MAX_G.
std::string frames(int n, int dim, int period) {
    std::string s;
    char num[32];
    for (int k = 0; k < n; ++k) {
        s += std::to_string(k + 1) + " pnt " + std::to_string(10 * k) + ".0 ms A:";
        std::snprintf(num, sizeof num, " %d.%d", (k % period) / 10, (k % period) % 10);
        for (int v = 0; v < dim; ++v) s += num;
        s += "\n";
    }
    return s;
}

bool sanitized() { return FEATDIST_SANITIZED != 0; }

// ---- Allocation failure ----------------------------------------------------------------------

// The header block and the local-distance view of a 1000 x 1000 run over frames(1000, 1, 5)
// and frames(1000, 1, 3): all a failed allocation leaves on stdout.
const char* const BEFORE_TABLES =
    "# vector type: A (1-dimension)\n"
    "# ref.txt: 1000 frames\n"
    "# test.txt: 1000 frames\n"
    "#\n";

TEST_F(Faults, AllocationFailureUnderAddressSpaceLimits) {
    if (sanitized()) GTEST_SKIP() << "address-space limits and sanitizers do not mix";
    write("ref.txt", frames(1000, 1, 5));
    write("test.txt", frames(1000, 1, 3));
    const std::vector<std::string> args = {"ref.txt", "test.txt"};

    runResult full = featdist(args);
    ASSERT_EQ(full.status, 0) << full.err;
    ASSERT_EQ(full.err, "");
    ASSERT_EQ(full.out.compare(0, std::string(BEFORE_TABLES).size(), BEFORE_TABLES), 0);
    // What a failed allocation leaves: everything printed before the DP view, whose title is
    // the second line that names the test file alone.
    size_t localView = full.out.find("\n# test.txt\n");
    size_t dpView = full.out.find("\n# test.txt\n", localView + 1);
    ASSERT_NE(dpView, std::string::npos);
    size_t dpTitle = full.out.rfind('\n', dpView - 1);
    const std::string before = full.out.substr(0, dpTitle + 1);

    enum outcome { NO_START, G_FAILS, PG_FAILS, SUCCEEDS, OTHER };
    std::map<long, outcome> seen;
    std::map<long, runResult> results;
    auto classify = [&](long limit) {
        if (seen.count(limit)) return seen[limit];
        runRequest limited;
        limited.limitAs = limit;
        runResult r = featdist(args, limited);
        outcome o = OTHER;
        if (r.signal == 0 && r.status == 0 && r.out == full.out && r.err.empty())
            o = SUCCEEDS;
        else if (r.status == 1 && r.out == before && r.err == "cannot allocate memory for g\n")
            o = G_FAILS;
        else if (r.status == 1 && r.out == before && r.err == "cannot allocate memory for pg\n")
            o = PG_FAILS;
        else if (r.out.empty())
            o = NO_START;  // failed before the header: loader, stdio buffers, ...
        results[limit] = r;
        return seen[limit] = o;
    };

    // Smallest limit (to 4 KiB) at which a predicate holds, assuming it holds from there on up.
    const long page = 4096;
    auto lowest = [&](long lo, long hi, const std::function<bool(outcome)>& holds) {
        while (hi - lo > page) {
            long mid = (lo + hi) / 2 / page * page;
            (holds(classify(mid)) ? hi : lo) = mid;
        }
        return hi;
    };
    long lo = 1L << 20, hi = 1L << 32;
    ASSERT_EQ(classify(lo), NO_START);
    ASSERT_EQ(classify(hi), SUCCEEDS);
    long reaches = lowest(lo, hi, [](outcome o) { return o != NO_START; });
    long succeeds = lowest(reaches, hi, [](outcome o) { return o == SUCCEEDS; });
    EXPECT_EQ(classify(reaches), G_FAILS);

    // Limits from the first that reaches the tables to a little beyond full success, every
    // 256 KiB and every 16 KiB in the last 2 MiB before success: nothing but the three
    // outcomes, in this order, each of them met: g takes no more address space than it keeps,
    // so there are limits at which g fits and pg does not.
    outcome last = G_FAILS;
    std::map<outcome, int> count;
    const long dense = succeeds - (2L << 20);
    for (long limit = reaches; limit <= succeeds + (256L << 10);
         limit += (limit < dense ? 64 : 4) * page) {
        outcome o = classify(limit);
        EXPECT_TRUE(o == G_FAILS || o == PG_FAILS || o == SUCCEEDS)
            << "limit " << limit << ": status " << results[limit].status << ", signal "
            << results[limit].signal << ", stderr \"" << results[limit].err << "\"";
        EXPECT_GE(o, last) << "limit " << limit;
        last = o;
        ++count[o];
    }
    EXPECT_GT(count[PG_FAILS], 0);
    EXPECT_GT(count[SUCCEEDS], 0);
    std::printf("tables reached from %ld KiB, complete from %ld KiB; "
                "%d limits fail at g, %d at pg, %d succeed\n",
                reaches >> 10, succeeds >> 10, count[G_FAILS], count[PG_FAILS], count[SUCCEEDS]);
}

// ---- Read errors injected with strace ------------------------------------------------------

// The whole environment of a traced run: strace found on a fixed PATH, and LeakSanitizer off,
// since it cannot run under ptrace (the other sanitizers can).
const std::vector<std::string> TRACE_ENV = {"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=0"};

runResult shell(const std::string& command, const std::vector<std::string>& args,
                const std::string& dir) {
    runRequest r;
    r.program = "/bin/sh";
    r.argv = {"sh", "-c", command, "sh"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.env = TRACE_ENV;
    r.dir = dir;
    return runProgram(r);
}

bool haveStrace() { return shell("exec strace -V", {}, ".").status == 0; }

// The 1-based positions, among all read() calls of a run, of the reads from the file opened by
// the given name, learnt from a traced run without injection.
std::vector<int> readsOf(const std::string& log, const std::string& name) {
    std::vector<int> positions;
    std::istringstream in(log);
    std::string line, fd;
    int reads = 0;
    while (std::getline(in, line)) {
        if (line.find("openat(") != std::string::npos &&
            line.find("\"" + name + "\"") != std::string::npos)
            fd = line.substr(line.rfind("= ") + 2);
        if (line.rfind("read(", 0) == 0) {
            ++reads;
            if (!fd.empty() && line.compare(5, fd.size() + 1, fd + ",") == 0)
                positions.push_back(reads);
        }
    }
    return positions;
}

TEST_F(Faults, ReadErrorInjectedWithStrace) {
    if (!haveStrace()) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
    write("ref.txt", frames(1000, 1, 5));  // some 20 KB: several reads
    write("test.txt", frames(3, 1, 3));
    auto traced = [&](const std::string& inject) {
        return shell("exec strace -qq -o .trace -e trace=openat,read " + inject + " \"$@\"",
                     {FEATDIST_BIN, "ref.txt", "test.txt"}, dir.string());
    };
    runResult clean = traced("");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string log = slurp(dir / ".trace");
    std::vector<int> ref = readsOf(log, "ref.txt"), test = readsOf(log, "test.txt");
    ASSERT_GE(ref.size(), 3u) << log;
    ASSERT_GE(test.size(), 1u) << log;

    struct injection {
        const char* what;
        int read;
        const char* error;
    };
    const injection table[] = {
        {"first read of the reference", ref[0], "EIO"},
        {"a read of the reference after frames were loaded", ref[1], "EIO"},
        {"first read of the test file", test[0], "EIO"},
        {"the reference vanishing from under a network mount", ref[1], "ESTALE"},
    };
    for (const injection& c : table) {
        runResult r = traced("-e inject=read:error=" + std::string(c.error) +
                             ":when=" + std::to_string(c.read));
        EXPECT_EQ(r.err, "error: readdata(): fail to read file\n") << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
    }
}

// ---- Output that cannot be written ---------------------------------------------------------

TEST_F(Faults, StdoutOnAPipeWithoutReader) {
    write("ref.txt", frames(3, 2, 3));
    write("test.txt", frames(4, 2, 2));
    const std::string MESSAGE = "error: cannot write standard output.\n";
    struct pipeCase {
        const char* what;
        bool linear;
        bool ignoreSigpipe;
        int status;
        int signal;
        std::string err;
    };
    const pipeCase table[] = {
        {"DP run, SIGPIPE as default", false, false, -1, SIGPIPE, ""},
        {"linear run, SIGPIPE as default", true, false, -1, SIGPIPE, ""},
        {"DP run, SIGPIPE ignored", false, true, 1, 0, MESSAGE},
        {"linear run, SIGPIPE ignored", true, true, 1, 0, MESSAGE},
    };
    for (const pipeCase& c : table) {
        std::vector<std::string> args = {"ref.txt", "test.txt"};
        if (c.linear) args.push_back("-nodp");
        runRequest how;
        how.stdoutPipeWithoutReader = true;
        how.ignoreSigpipe = c.ignoreSigpipe;
        runResult r = featdist(args, how);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.signal, c.signal) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
    }
}

// ---- The largest inputs, end to end -------------------------------------------------------

TEST_F(Faults, LimitsOnTheLargestFiles) {
    const std::string full = frames(1000, 50, 5);  // 1000 frames of 50 values
    const std::string head999 = frames(999, 50, 5);
    std::string values51 = "1000 pnt 9990.0 ms A:";
    for (int v = 0; v < 51; ++v) values51 += " 0.1";
    auto padded = [](size_t len) {  // a 50-value data line of len characters before its LF
        std::string s = "1000 pnt 9990.0 ms A:";
        for (int v = 0; v < 50; ++v) s += " 0";
        s.resize(len, ' ');
        return s + "\n";
    };
    struct limitCase {
        const char* what;
        std::string test;
        int status;
        std::string err;
    };
    const limitCase table[] = {
        {"1000 frames of 50 values, comments after them", full + "# end\n\n", 1, ""},
        {"a 1001st data line", full + "1001 pnt 0 ms A: 1\n", 1,
         "error: readdata(): too many lines\n"},
        {"51 values on the 1000th line", head999 + values51 + "\n", 1,
         "readdata(): Number of value exceed MAXNVALUE at line 999\n"},
        {"253 characters on the 1000th line", head999 + padded(253), 1, ""},
        {"254 characters on the 1000th line", head999 + padded(254), 1,
         "error: readdata(): line length overflow at line 999.\n"},
    };
    write("ref.txt", full);
    for (const limitCase& c : table) {
        write("test.txt", c.test);
        runResult r = featdist({"-nodp", "ref.txt", "test.txt"});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        if (!c.err.empty()) {
            EXPECT_EQ(r.out, "") << c.what;
            continue;
        }
        const std::string header =
            "# vector type: A (50-dimension)\n# ref.txt: 1000 frames\n# test.txt: 1000 frames\n#\n";
        EXPECT_EQ(r.out.substr(0, header.size()), header) << c.what;
        EXPECT_NE(r.out.find("\n 1000 9990.0 "), std::string::npos) << c.what;
        EXPECT_NE(r.out.find("/ 1000)"), std::string::npos) << c.what;
    }
}

}  // namespace
