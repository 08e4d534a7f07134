// Runs of the built featdist-matrix over small files written for each test, checked line by
// line and, for every value and status, against runs of the built featdist on the same pair.
#include <stdlib.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

// Small feature files, each named for what it brings. Values are in tenths so that every
// distance is a few units.
struct fixture {
    // File name, both in the test directory and as given on the command line.
    const char* name;
    // Whole contents, written byte for byte.
    const char* text;
};

// a-copy repeats a.txt byte for byte to make ties; c.txt ends its lines with CR LF; type.txt has
// type B and dim.txt two values a frame; mixed.txt changes both within itself; far.txt and
// far1.txt hold values in the thousands; nan, nan-b and inf each put one non-finite value in a
// single frame; zero1 and zero2 have frames with no values; bad.txt and empty.txt cannot be read
// as data.
const fixture FILES[] = {
    {"a.txt", "# four frames\n1 pnt 0 ms A: 0.1 0.2 0.3\n2 pnt 10 ms A: 0.4 0.1 0.0\n"
              "3 pnt 20 ms A: 0.9 0.5 0.2\n4 pnt 30 ms A: 1.0 0.7 0.1\n"},
    {"a-copy.txt", "# four frames\n1 pnt 0 ms A: 0.1 0.2 0.3\n2 pnt 10 ms A: 0.4 0.1 0.0\n"
                   "3 pnt 20 ms A: 0.9 0.5 0.2\n4 pnt 30 ms A: 1.0 0.7 0.1\n"},
    {"b.txt", "1 pnt 0 ms A: 0.3 0.3 0.3\n2 pnt 10 ms A: 0.8 0.2 0.1\n3 pnt 20 ms A: 1.2 0.9 0.0\n"},
    {"c.txt", "1 pnt 0 ms A: 0.0 0.0 0.0\r\n2 pnt 10 ms A: 0.5 0.5 0.5\r\n"
              "3 pnt 20 ms A: 0.2 0.8 0.1\r\n4 pnt 30 ms A: 1.1 0.1 0.6\r\n"
              "5 pnt 40 ms A: 0.7 0.7 0.7\r\n"},
    {"one.txt", "1 pnt 0 ms A: 0.5 0.5 0.5\n"},
    {"type.txt", "1 pnt 0 ms B: 0.1 0.2 0.3\n2 pnt 10 ms B: 0.4 0.1 0.0\n"},
    {"dim.txt", "1 pnt 0 ms A: 0.1 0.2\n2 pnt 10 ms A: 0.4 0.1\n"},
    {"mixed.txt", "1 pnt 0 ms A: 0.1 0.2 0.3\n2 pnt 10 ms A: 0.4 0.1\n3 pnt 20 ms B: 0.1 0.1 0.1\n"},
    {"far.txt", "1 pnt 0 ms A: 5000 5000 5000\n2 pnt 10 ms A: 5000 5000 5000\n"},
    {"far1.txt", "1 pnt 0 ms A: 3000 3000 3000\n"},
    {"nan.txt", "1 pnt 0 ms A: nan 0.1 0.1\n"},
    {"nan-b.txt", "1 pnt 0 ms A: 0.1 -nan 0.1\n"},
    {"inf.txt", "1 pnt 0 ms A: inf 0.5 0.5\n"},
    {"zero1.txt", "1 pnt 0 ms A:\n2 pnt 10 ms A:\n"},
    {"zero2.txt", "1 pnt 0 ms A:\n2 pnt 10 ms A:\n3 pnt 20 ms A:\n"},
    {"bad.txt", "hello\n"},
    {"empty.txt", "# no data line\n"},
};

// The exact stderr lines for the two unreadable fixtures: program name, file name, then what went
// wrong.
const char* const MESSAGE_BAD = "featdist-matrix: bad.txt: error: readdata(): illegal file format\n";
const char* const MESSAGE_MISSING = "featdist-matrix: missing.txt: cannot open missing.txt.\n";
// Follows every usage error message on stderr.
const char* const HINT = "Try 'featdist-matrix --help'.\n";

// What follows before on the first line of text that begins with it, up to after (to the end
// of the line when after is empty); nothing without such a line.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
    // Example: with before "# D(a, b) = " and after " (all frames)", the line "# D(a, b) = 0.5
    // (all frames)" gives "0.5".
    for (const std::string& line : splitLines(text))
        if (line.rfind(before, 0) == 0) {
            // The search for after starts past before, so after cannot match inside it; a line
            // that begins with before but lacks after is skipped and the next line is tried.
            const size_t end = after.empty() ? line.size() : line.find(after, before.size());
            if (end != std::string::npos) return line.substr(before.size(), end - before.size());
        }
    return "";
}

// Arguments for the pairs of refs against tests: -r for each reference, -t for each test.
std::vector<std::string> pairArgs(const std::vector<std::string>& refs,
                                  const std::vector<std::string>& tests) {
    std::vector<std::string> args;
    // All -r come first, then all -t, each group in the order given.
    for (const std::string& r : refs) args.insert(args.end(), {"-r", r});
    for (const std::string& t : tests) args.insert(args.end(), {"-t", t});
    return args;
}

// What featdist-matrix should print for a pair, learnt from featdist's run of it.
struct verdict {
    // Empty unless status is ok.
    std::string value;
    // One of ok, bound, type, dimension, memory or unreadable.
    std::string status;
};

class Matrix : public ::testing::Test {
protected:
    fs::path dir;

    // A fresh directory holding every fixture file.
    void SetUp() override {
        // mkdtemp replaces the Xs in place and creates the directory, so each test gets one of its
        // own; if it fails, the ASSERT ends SetUp and the test with it.
        std::string tmpl = (fs::temp_directory_path() / "featdist-matrix-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // Every fixture, the unreadable ones included, is present for every test.
        for (const fixture& f : FILES) write(f.name, f.text);
    }
    // Removes the directory and whatever the test left in it.
    void TearDown() override { fs::remove_all(dir); }

    // Writes text to the file name in dir.
    void write(const std::string& name, const std::string& text) {
        // Binary mode writes the CR LF of c.txt and the NUL of nul.lst as they are; the temporary
        // stream is flushed and closed at the end of the statement, before anything runs.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Runs featdist-matrix in dir with args and an empty environment; base sets stdin and stdout.
    runResult matrix(const std::vector<std::string>& args, const runRequest& base = {}) {
        // Of base, only what lies beyond program, argv, environment and directory survives: its
        // stdin, stdout and limits.
        runRequest r = base;
        r.program = FEATDIST_MATRIX_BIN;
        r.argv = {"featdist-matrix"};
        r.argv.insert(r.argv.end(), args.begin(), args.end());
        // The run sees none of the test's environment variables.
        r.env = {};
        // Relative fixture names resolve in the test's own directory.
        r.dir = dir.string();
        return runProgram(r);
    }

    // featdist's own verdict on a pair: its D (or -nodp average) as printed, or the status
    // its exit status and message mean.
    verdict featdist(const std::string& ref, const std::string& test, bool linear) {
        runRequest r;
        r.program = FEATDIST_BIN;
        // featdist takes the reference, then the test; -nodp is appended for the linear
        // comparison.
        r.argv = {"featdist", ref, test};
        if (linear) r.argv.push_back("-nodp");
        r.env = {};
        r.dir = dir.string();
        const runResult res = runProgram(r);
        // With -nodp the line looks like "# Average (Total distance / 3): 0.5": between gives "3):
        // 0.5", and the next line keeps what follows "): ".
        std::string value =
            linear ? between(res.out, "# Average (Total distance / ", "")
                   : between(res.out, "# D(" + ref + ", " + test + ") = ", " (all frames)");
        if (linear && !value.empty()) value = value.substr(value.find("): ") + 3);
        if (!value.empty()) return {value, "ok"};
        // No value printed: the exit status and the message decide which status featdist-matrix
        // should print, 255 standing for the bound.
        if (res.status == 255) return {"", "bound"};
        if (res.err.find("different data type") != std::string::npos) return {"", "type"};
        if (res.err.find("vector dimension is not unique") != std::string::npos)
            return {"", "dimension"};
        if (res.err.find("cannot allocate") != std::string::npos) return {"", "memory"};
        // Everything else, such as bad.txt, empty.txt or a file that cannot be opened, counts as
        // unreadable.
        return {"", "unreadable"};
    }

    // Checks that out holds header and then, for every reference against every test, in that
    // order, what featdist says of the pair.
    void expectFeatdistVerdicts(const std::string& out, const std::vector<std::string>& refs,
                                const std::vector<std::string>& tests, bool linear) {
        const std::vector<std::string> lines = splitLines(out);
        // A header line, then one line for each pair, references outer and tests inner.
        ASSERT_EQ(lines.size(), 1 + refs.size() * tests.size()) << out;
        EXPECT_EQ(lines[0], linear ? "ref\ttest\taverage\tstatus" : "ref\ttest\tD\tstatus");
        size_t k = 1;
        for (const std::string& r : refs)
            for (const std::string& t : tests) {
                // featdist runs once for each pair, so every expected line comes from the
                // single-pair program and not from anything featdist-matrix printed.
                const verdict v = featdist(r, t, linear);
                EXPECT_EQ(lines[k++], r + "\t" + t + "\t" + v.value + "\t" + v.status);
            }
    }
};

// Every fixture's name, and one of a file that does not exist.
std::vector<std::string> allFiles() {
    std::vector<std::string> names;
    for (const fixture& f : FILES) names.push_back(f.name);
    // missing.txt is never written, so it stands for a file that cannot be opened.
    names.push_back("missing.txt");
    return names;
}

// ---- Values and statuses, against featdist ------------------------------------------------

TEST_F(Matrix, EveryPairAsFeatdistSeesItDP) {
    const std::vector<std::string> files = allFiles();
    std::vector<std::string> args = {"-j", "2"};
    for (const std::string& f : files) args.insert(args.end(), {"-r", f});
    // With no -t the references are the tests too: 18 files give 324 pairs.
    const runResult r = matrix(args);  // references alone: every one against every one
    expectFeatdistVerdicts(r.out, files, files, false);
    // Status 1 because some pairs are not ok; each unreadable file is reported once on stderr, in
    // the order given, though each sits in 35 pairs.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(MESSAGE_BAD) +
                         "featdist-matrix: empty.txt: error: readdata(): no valid contents in file\n" +
                         MESSAGE_MISSING);
}

TEST_F(Matrix, EveryPairAsFeatdistSeesItNodp) {
    const std::vector<std::string> files = allFiles();
    // The same square with the linear comparison and three threads; stderr is left unchecked here.
    std::vector<std::string> args = {"--nodp", "-j", "3"};
    for (const std::string& f : files) args.insert(args.end(), {"-r", f});
    const runResult r = matrix(args);
    expectFeatdistVerdicts(r.out, files, files, true);
    EXPECT_EQ(r.status, 1);
}

TEST_F(Matrix, ReferencesOuterTestsInnerInTheOrderGiven) {
    // References c, a against tests b, one, a: six lines after the header.
    const runResult r = matrix(pairArgs({"c.txt", "a.txt"}, {"b.txt", "one.txt", "a.txt"}));
    const std::vector<std::string> lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    const char* const order[][2] = {{"c.txt", "b.txt"}, {"c.txt", "one.txt"}, {"c.txt", "a.txt"},
                                    {"a.txt", "b.txt"}, {"a.txt", "one.txt"}, {"a.txt", "a.txt"}};
    for (size_t k = 0; k < 6; ++k) {
        const std::vector<std::string> f = splitTabs(lines[k + 1]);
        ASSERT_EQ(f.size(), 4u) << lines[k + 1];
        EXPECT_EQ(f[0], order[k][0]);
        EXPECT_EQ(f[1], order[k][1]);
        EXPECT_EQ(f[3], "ok");
    }
    // a.txt against itself: every frame distance is 0, and the default precision shows six
    // decimals.
    EXPECT_EQ(splitTabs(lines[6])[2], "0.000000");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Matrix, FilesWithoutValuesCompareSilently) {
    // Frames without values still compare: the value is featdist's own, and no message appears.
    const runResult r = matrix(pairArgs({"zero1.txt"}, {"zero2.txt"}));
    EXPECT_EQ(r.out, "ref\ttest\tD\tstatus\nzero1.txt\tzero2.txt\t" +
                         featdist("zero1.txt", "zero2.txt", false).value + "\tok\n");
    EXPECT_EQ(splitTabs(splitLines(r.out)[1])[2][0], '-');  // D is negative
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Matrix, FullPrecisionPrintsEveryDigitOfTheSameValue) {
    const std::vector<std::string> refs = {"a.txt", "b.txt", "nan.txt"};
    const std::vector<std::string> tests = {"c.txt", "one.txt"};
    // Once with alignment, once with the linear comparison.
    for (const bool linear : {false, true}) {
        std::vector<std::string> args = pairArgs(refs, tests);
        args.insert(args.end(), {"--precision", "full"});
        if (linear) args.push_back("--nodp");
        const runResult r = matrix(args);
        const std::vector<std::string> lines = splitLines(r.out);
        ASSERT_EQ(lines.size(), 7u) << r.out;
        size_t k = 1;
        for (const std::string& ref : refs)
            for (const std::string& test : tests) {
                const std::vector<std::string> f = splitTabs(lines[k++]);
                const verdict v = featdist(ref, test, linear);
                ASSERT_EQ(f[3], v.status) << lines[k - 1];
                if (v.status != "ok") continue;
                char shown[64];
                // Full precision is %.17g: reprinting the parsed value must give back the very
                // text shown.
                std::snprintf(shown, sizeof shown, "%.17g", std::strtod(f[2].c_str(), nullptr));
                EXPECT_EQ(f[2], shown);
                if (f[2].find("nan") != std::string::npos) {
                    EXPECT_EQ(f[2], v.value);  // the same NaN, sign included
                } else {
                    // Printed with %f, the same double must give featdist's six-decimal text.
                    std::snprintf(shown, sizeof shown, "%f", std::strtod(f[2].c_str(), nullptr));
                    EXPECT_EQ(shown, v.value);
                }
            }
    }
}

// ---- Bad input -----------------------------------------------------------------------------

TEST_F(Matrix, BadInputKeepsEveryLineWithItsStatus) {
    // Five references against five tests, chosen so that every status but memory appears.
    const runResult r =
        matrix(pairArgs({"a.txt", "bad.txt", "missing.txt", "far.txt", "mixed.txt"},
                        {"a.txt", "type.txt", "dim.txt", "missing.txt", "bad.txt"}));
    // The only ok pair; its D is taken from featdist.
    const std::string D = featdist("a.txt", "a.txt", false).value;
    // bad.txt and missing.txt make every pair they are in unreadable, whatever the other file;
    // far.txt reaches the bound only against a.txt, as against type.txt and dim.txt the frame
    // check fails first; mixed.txt gives dimension against every readable test, type.txt included,
    // because its own frames disagree before any test frame is looked at.
    EXPECT_EQ(r.out,
              "ref\ttest\tD\tstatus\n"
              "a.txt\ta.txt\t" + D + "\tok\n"
              "a.txt\ttype.txt\t\ttype\n"
              "a.txt\tdim.txt\t\tdimension\n"
              "a.txt\tmissing.txt\t\tunreadable\n"
              "a.txt\tbad.txt\t\tunreadable\n"
              "bad.txt\ta.txt\t\tunreadable\n"
              "bad.txt\ttype.txt\t\tunreadable\n"
              "bad.txt\tdim.txt\t\tunreadable\n"
              "bad.txt\tmissing.txt\t\tunreadable\n"
              "bad.txt\tbad.txt\t\tunreadable\n"
              "missing.txt\ta.txt\t\tunreadable\n"
              "missing.txt\ttype.txt\t\tunreadable\n"
              "missing.txt\tdim.txt\t\tunreadable\n"
              "missing.txt\tmissing.txt\t\tunreadable\n"
              "missing.txt\tbad.txt\t\tunreadable\n"
              "far.txt\ta.txt\t\tbound\n"
              "far.txt\ttype.txt\t\ttype\n"
              "far.txt\tdim.txt\t\tdimension\n"
              "far.txt\tmissing.txt\t\tunreadable\n"
              "far.txt\tbad.txt\t\tunreadable\n"
              "mixed.txt\ta.txt\t\tdimension\n"
              "mixed.txt\ttype.txt\t\tdimension\n"
              "mixed.txt\tdim.txt\t\tdimension\n"
              "mixed.txt\tmissing.txt\t\tunreadable\n"
              "mixed.txt\tbad.txt\t\tunreadable\n");
    // Once each, in the order given, though each is in ten pairs.
    EXPECT_EQ(r.err, std::string(MESSAGE_BAD) + MESSAGE_MISSING);
    EXPECT_EQ(r.status, 1);
}

TEST_F(Matrix, ExitStatusSpeaksForTheLinesPrinted) {
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {pairArgs({"a.txt", "b.txt"}, {"c.txt"}), 0},
        {pairArgs({"a.txt"}, {"c.txt", "type.txt"}), 1},
        {pairArgs({"far.txt"}, {"a.txt"}), 1},
        {{"--nodp", "-r", "far.txt", "-t", "a.txt"}, 0},  // no bound without alignment
        {{"-r", "a.txt", "-T", "/dev/null"}, 0},          // no tests: no lines
        {{"--nearest", "-r", "type.txt", "-r", "a.txt", "-t", "b.txt"}, 0},
        {{"--nearest", "-r", "a.txt", "-t", "type.txt"}, 1},
    };
    // Status 1 only when a printed line is not ok: --nodp never reaches the bound, an empty test
    // list prints no pairs, and with --nearest a type.txt reference that loses to a.txt still
    // leaves an ok line.
    for (const auto& c : cases) {
        const runResult r = matrix(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args) << "\n" << r.out;
    }
}

// ---- Nearest reference ---------------------------------------------------------------------

TEST_F(Matrix, NearestReference) {
    // One expected output line; its value is taken from featdist's run of the chosen pair.
    struct line {
        const char* test;
        const char* ref;  // "" for none
        const char* status;
    };
    const struct {
        const char* what;
        std::vector<std::string> refs, tests;
        std::vector<line> lines;
    } cases[] = {
        {"equal values: the first given wins",
         {"b.txt", "a.txt", "a-copy.txt"}, {"a.txt"}, {{"a.txt", "a.txt", "ok"}}},
        {"equal values, the other order",
         {"b.txt", "a-copy.txt", "a.txt"}, {"a.txt"}, {{"a.txt", "a-copy.txt", "ok"}}},
        {"pairs that are not ok do not compete, whatever comes first",
         {"bad.txt", "type.txt", "far.txt", "b.txt"}, {"a.txt", "c.txt"},
         {{"a.txt", "b.txt", "ok"}, {"c.txt", "b.txt", "ok"}}},
        {"a number beats a NaN, even a large number given later",
         {"nan.txt", "nan-b.txt", "far1.txt"}, {"one.txt"}, {{"one.txt", "far1.txt", "ok"}}},
        {"NaNs alone: the first",
         {"nan-b.txt", "nan.txt"}, {"one.txt"}, {{"one.txt", "nan-b.txt", "ok"}}},
        {"no value: the status with the first reference",
         {"bad.txt", "a.txt", "far.txt"}, {"missing.txt", "type.txt", "dim.txt", "one.txt"},
         {{"missing.txt", "", "unreadable"}, {"type.txt", "", "unreadable"},
          {"dim.txt", "", "unreadable"}, {"one.txt", "a.txt", "ok"}}},
        {"no value, first reference of another type",
         {"type.txt", "dim.txt"}, {"a.txt"}, {{"a.txt", "", "type"}}},
        {"every reference unreadable",
         {"missing.txt", "bad.txt"}, {"a.txt", "b.txt"},
         {{"a.txt", "", "unreadable"}, {"b.txt", "", "unreadable"}}},
    };
    // When no reference pairs ok with a test, the line carries the status of the first reference's
    // pair: type.txt against bad.txt first is unreadable, though a.txt would give type.
    for (const auto& c : cases) {
        std::vector<std::string> args = pairArgs(c.refs, c.tests);
        args.push_back("--nearest");
        const runResult r = matrix(args);
        std::string want = "test\tref\tD\tstatus\n";
        bool allOk = true;
        for (const line& l : c.lines) {
            // featdist's D for the chosen pair; with no reference chosen the value column stays
            // empty.
            const std::string value = *l.ref ? featdist(l.ref, l.test, false).value : "";
            want += std::string(l.test) + "\t" + l.ref + "\t" + value + "\t" + l.status + "\n";
            // Exit 0 only when every expected line is ok.
            allOk = allOk && std::string(l.status) == "ok";
        }
        EXPECT_EQ(r.out, want) << c.what;
        EXPECT_EQ(r.status, allOk ? 0 : 1) << c.what;
    }
}

// --nearest gives pairs up as soon as they cannot win; --exhaustive aligns every pair to its
// end. Both must print what the fold over the whole matrix gives, line for line, on random
// corpora of takes of a few words with every kind of pair among them: copies (ties), NaN and
// infinity in one-frame files, pairs that reach the bound, files without values, files of
// another type or dimension, one-frame files, malformed and missing files.
TEST_F(Matrix, NearestGivingPairsUpIsTheMinimumOfTheWholeMatrix) {
    // Four seeds give four corpora, the same ones on every run.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        // A number in [0, n).
        auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        // Three words of 3 values, each frame a point on its own path.
        auto word = [&](int w, int frames) {
            // w is 0, 1 or 2; each coordinate moves with at in [0, 1) plus noise of 0 to 0.2 in
            // steps of 0.05, so takes of one word are close but rarely equal.
            std::string text;
            for (int f = 0; f < frames; ++f) {
                const double at = static_cast<double>(f) / frames;
                char line[160];
                std::snprintf(line, sizeof line, "%d pnt %d ms A: %.2f %.2f %.2f\n", f + 1, 10 * f,
                              w + at * (w - 1) + below(5) / 20.0, (w % 2) * at + below(5) / 20.0,
                              (2 - w) * at * at + below(5) / 20.0);
                text += line;
            }
            return text;
        };
        std::vector<std::string> names;
        for (int k = 0; k < 24; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "w%u-%d.txt", seed, k);
            // frames is 1 + below(3) * below(12), plus 4 unless k is a multiple of 5: files 0, 5,
            // 10, 15 and 20 may have a single frame, the others have 5 to 27.
            write(name, word(below(3), 1 + below(3) * below(12) + (k % 5 == 0 ? 0 : 4)));
            names.push_back(name);
        }
        // copy.txt repeats the first take byte for byte, so some test meets a tie.
        write("copy.txt", slurp(dir / names[0]));
        names.push_back("copy.txt");
        for (const char* extra : {"nan.txt", "nan-b.txt", "inf.txt", "far.txt", "far1.txt", "one.txt",
                                  "zero1.txt", "zero2.txt", "type.txt", "dim.txt", "bad.txt",
                                  "missing.txt"})
            names.push_back(extra);
        // 37 names shuffled: the first 20 are references and the last 25 tests, so 8 files are
        // both.
        std::shuffle(names.begin(), names.end(), rng);
        std::vector<std::string> refs(names.begin(), names.begin() + 20);
        std::vector<std::string> tests(names.begin() + 12, names.end());

        std::vector<std::string> args = pairArgs(refs, tests);
        // The whole matrix on one thread with every digit, the ground truth the fold reads.
        args.insert(args.end(), {"--precision", "full", "-j", "1"});
        const runResult whole = matrix(args);
        // The fold over the whole matrix, references in order: only ok pairs compete, a number
        // beats a NaN, a later reference wins only by a smaller value.
        const std::vector<std::string> lines = splitLines(whole.out);
        ASSERT_EQ(lines.size(), 1 + refs.size() * tests.size());
        std::string want = "test\tref\tD\tstatus\n";
        for (size_t t = 0; t < tests.size(); ++t) {
            int best = -1;
            double bestValue = 0;
            std::string bestText, firstStatus;
            for (size_t r = 0; r < refs.size(); ++r) {
                // References are outer, so the line for reference r and test t sits at 1 + r *
                // tests + t.
                const std::vector<std::string> f = splitTabs(lines[1 + r * tests.size() + t]);
                if (r == 0) firstStatus = f[3];
                if (f[3] != "ok") continue;
                const double v = std::strtod(f[2].c_str(), nullptr);
                // A NaN best gives way to any number; otherwise only a strictly smaller value
                // replaces it, so a NaN never beats a number and ties keep the earlier reference.
                if (best < 0 || (std::isnan(bestValue) && !std::isnan(v)) || v < bestValue) {
                    best = static_cast<int>(r);
                    bestValue = v;
                    bestText = f[2];
                }
            }
            want += tests[t];
            want += '\t';
            if (best >= 0) want += refs[best];
            want += '\t';
            want += bestText;
            want += '\t';
            // No ok pair: empty reference and value, and the status of the first reference's pair.
            want += best < 0 ? firstStatus : std::string("ok");
            want += '\n';
        }
        // Giving up early on one and three threads, and --exhaustive, which aligns every pair to
        // its end, must all print the fold's lines.
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{"-j", "1"}, {"-j", "3"}, {"-j", "2", "--exhaustive"}}) {
            std::vector<std::string> nearest = pairArgs(refs, tests);
            nearest.insert(nearest.end(), {"--nearest", "--precision", "full"});
            nearest.insert(nearest.end(), extra.begin(), extra.end());
            const runResult r = matrix(nearest);
            EXPECT_EQ(r.out, want) << "seed " << seed << ", " << extra.back();
            // The same files are read, so the same messages appear in the same order.
            EXPECT_EQ(r.err, whole.err) << "seed " << seed;
        }
    }
}

TEST_F(Matrix, NearestWithNodpTakesTheSmallestAverage) {
    const runResult r = matrix({"--nearest", "--nodp", "-r", "b.txt", "-r", "c.txt", "-r", "a.txt",
                                "-t", "a-copy.txt"});
    // a.txt, given last, still wins: a-copy.txt matches it frame for frame, so their average is 0,
    // while b.txt and c.txt differ from it in the first frame already.
    EXPECT_EQ(r.out, "test\tref\taverage\tstatus\na-copy.txt\ta.txt\t" +
                         featdist("a.txt", "a-copy.txt", true).value + "\tok\n");
    EXPECT_EQ(r.status, 0);
}

// ---- Threads and shards --------------------------------------------------------------------

// Enough pairs of tiny files for the window of results to wrap several times, some of them
// unreadable, some of another type.
std::vector<std::string> manyFiles(const std::function<void(const std::string&, const std::string&)>& write) {
    // 170 files: k = 7, 48, 89 and 130 cannot be read, k = 11, 64 and 117 hold one B frame of two
    // values, and the rest two A frames of two values whose digits repeat, so many pairs tie.
    std::vector<std::string> names;
    for (int k = 0; k < 170; ++k) {
        char name[32], text[160];
        std::snprintf(name, sizeof name, "f%03d.txt", k);
        if (k % 41 == 7)
            std::snprintf(text, sizeof text, "not a frame\n");
        else if (k % 53 == 11)
            std::snprintf(text, sizeof text, "1 pnt 0 ms B: 0.%d 0.1\n", k % 10);
        else
            std::snprintf(text, sizeof text, "1 pnt 0 ms A: 0.%d 0.%d\n2 pnt 10 ms A: 0.%d 0.1\n",
                          k % 10, k / 10 % 10, k % 7);
        write(name, text);
        names.push_back(name);
    }
    return names;
}

TEST_F(Matrix, SameBytesOnOneTwoAndThreeThreads) {
    // write is passed in as a function because manyFiles is not a member of Matrix.
    const std::vector<std::string> names =
        manyFiles([this](const std::string& n, const std::string& t) { write(n, t); });
    std::string list;
    for (const std::string& n : names) list += n + "\n";
    write("all.lst", list);
    // The full matrix, the nearest reference and the linear comparison, each on one, two and three
    // threads.
    for (const char* mode : {"", "--nearest", "--nodp"}) {
        std::vector<runResult> runs;
        for (const char* jobs : {"1", "2", "3"}) {
            std::vector<std::string> args = {"-j", jobs, "-R", "all.lst"};
            if (*mode) args.push_back(mode);
            runs.push_back(matrix(args));
        }
        // Nearest gives one line for each test, the other modes one for each pair: 1 + 170 or 1 +
        // 28900 lines.
        ASSERT_EQ(splitLines(runs[0].out).size(),
                  1 + (std::string(mode) == "--nearest" ? 1 : names.size()) * names.size());
        for (size_t k = 1; k < runs.size(); ++k) {
            // Compared with == so a mismatch reports only the message, not both outputs in full.
            EXPECT_TRUE(runs[k].out == runs[0].out) << mode << ": -j " << k + 1 << " differs";
            EXPECT_EQ(runs[k].err, runs[0].err) << mode;
            EXPECT_EQ(runs[k].status, runs[0].status) << mode;
        }
        // The unreadable and B files make some lines not ok on every thread count.
        EXPECT_EQ(runs[0].status, 1);
    }
}

TEST_F(Matrix, ShardsJoinedAreTheWholeRun) {
    // Three references against four tests: 12 lines for the matrix, 4 for nearest.
    const std::vector<std::string> refs = {"a.txt", "bad.txt", "b.txt"};
    const std::vector<std::string> tests = {"c.txt", "a.txt", "type.txt", "one.txt"};
    for (const bool nearest : {false, true}) {
        std::vector<std::string> base = pairArgs(refs, tests);
        if (nearest) base.push_back("--nearest");
        const runResult whole = matrix(base);
        const size_t lines = nearest ? tests.size() : refs.size() * tests.size();
        // Share counts run up to three more than the lines, so some shares hold no line.
        for (const size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, lines, lines + 3}) {
            std::string joined;
            for (size_t k = 1; k <= n; ++k) {
                std::vector<std::string> args = base;
                // Shards k = 1 to n, each a run of its own.
                args.insert(args.end(), {"--shard", std::to_string(k) + "/" + std::to_string(n)});
                const runResult part = matrix(args);
                joined += part.out;
                // A share's status speaks for its own lines.
                const bool bad = part.out.find("\tunreadable\n") != std::string::npos ||
                                 part.out.find("\ttype\n") != std::string::npos;
                // bad.txt gives unreadable and type.txt gives type; a share with neither among its
                // lines must exit 0.
                EXPECT_EQ(part.status, bad ? 1 : 0) << k << "/" << n << "\n" << part.out;
                // Share k gets floor(k * L / n) minus floor((k - 1) * L / n) lines: with L = 12
                // and n = 5 the shares hold 2, 2, 3, 2 and 3.
                const size_t share = (k * lines / n) - ((k - 1) * lines / n);
                // Only the first share prints the header, even when it has no line of its own.
                EXPECT_EQ(splitLines(part.out).size(), share + (k == 1 ? 1 : 0)) << k << "/" << n;
            }
            // Joined in order, the shares are the whole run's output byte for byte.
            EXPECT_EQ(joined, whole.out) << (nearest ? "--nearest, " : "") << n << " shares";
        }
    }
}

// ---- Lists ---------------------------------------------------------------------------------

TEST_F(Matrix, ListsFromAFileAndFromStandardInput) {
    // CR LF ends, blank lines and a last line without its end are all accepted in a list.
    write("refs.lst", "a.txt\r\n\r\nb.txt\r\n");
    write("tests.lst", "\nc.txt\none.txt\n\na.txt");
    const runResult given = matrix(pairArgs({"a.txt", "b.txt"}, {"c.txt", "one.txt", "a.txt"}));
    ASSERT_EQ(given.status, 0) << given.err;
    // Lists give the same output as the same paths given one by one.
    EXPECT_EQ(matrix({"-R", "refs.lst", "-T", "tests.lst"}).out, given.out);
    runRequest fromStdin;
    fromStdin.stdinFrom = (dir / "tests.lst").string();
    // --refs=LIST takes its argument after =, and - reads the list from standard input.
    EXPECT_EQ(matrix({"--refs=refs.lst", "--tests", "-"}, fromStdin).out, given.out);
    fromStdin.stdinFrom = (dir / "refs.lst").string();
    EXPECT_EQ(matrix({"-T", "tests.lst", "-R", "-"}, fromStdin).out, given.out);
    // Mixed with single files, in command-line order.
    EXPECT_EQ(matrix({"-r", "a.txt", "-R", "refs.lst", "-t", "c.txt"}).out,
              matrix(pairArgs({"a.txt", "a.txt", "b.txt"}, {"c.txt"})).out);
}

TEST_F(Matrix, ReferencesAloneMakeTheSquareAndAnEmptyTestListNone) {
    const runResult square = matrix({"-r", "a.txt", "-r", "b.txt"});
    // Without tests, the references are compared with each other.
    EXPECT_EQ(square.out, matrix(pairArgs({"a.txt", "b.txt"}, {"a.txt", "b.txt"})).out);
    write("none.lst", "\n\n");
    // An empty test list is not a usage error: a header, a message without the hint, and status 0.
    const runResult none = matrix({"-r", "a.txt", "-r", "b.txt", "-T", "none.lst"});
    EXPECT_EQ(none.out, "ref\ttest\tD\tstatus\n");
    EXPECT_EQ(none.err, "featdist-matrix: list 'none.lst' holds no path\n");
    EXPECT_EQ(none.status, 0);
    write("empty.lst", "");
    // An empty reference list is one: the message names the list, the hint follows, and the status
    // is 2.
    const runResult noRefs = matrix({"-R", "empty.lst", "-t", "a.txt"});
    EXPECT_EQ(noRefs.err, "featdist-matrix: no reference files: list 'empty.lst' holds no path\n" +
                              std::string(HINT));
    EXPECT_EQ(noRefs.status, 2);
}

// ---- Command line --------------------------------------------------------------------------

TEST_F(Matrix, UsageErrors) {
    // The length 13 keeps the NUL inside the string; it sits on the list's second line.
    write("nul.lst", std::string("a.txt\nb\0.txt\n", 13));
    write("tab.lst", "a.txt\n\nb\t.txt\n");
    // The final CR LF is taken as a line end; the CR inside the name remains and is refused.
    write("cr.lst", "a\r.txt\r\n");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no reference files: give at least one with -r FILE or -R LIST"},
        {{"-t", "a.txt"}, "no reference files: give at least one with -r FILE or -R LIST"},
        {{"-R", "/dev/null", "-t", "a.txt"}, "no reference files: list '/dev/null' holds no path"},
        {{"-r", "a.txt", "-x"}, "unknown option '-x'"},
        {{"-r", "a.txt", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-r", "a.txt", "--n"}, "ambiguous option '--n'"},
        {{"-r", "a.txt", "--nodp=yes"}, "option '--nodp' takes no argument"},
        {{"-r"}, "option '-r' needs an argument"},
        {{"-r", "a.txt", "--shard"}, "option '--shard' needs an argument"},
        {{"-r", "a.txt", "-j", "0"}, "invalid number of jobs '0': a whole number from 1 to 1024"},
        {{"-r", "a.txt", "-j", "1025"},
         "invalid number of jobs '1025': a whole number from 1 to 1024"},
        {{"-r", "a.txt", "--jobs=two"},
         "invalid number of jobs 'two': a whole number from 1 to 1024"},
        {{"-r", "a.txt", "-j", "+2"}, "invalid number of jobs '+2': a whole number from 1 to 1024"},
        {{"-r", "a.txt", "--shard", "0/3"}, "invalid shard '0/3': K/N with 1 <= K <= N"},
        {{"-r", "a.txt", "--shard", "4/3"}, "invalid shard '4/3': K/N with 1 <= K <= N"},
        {{"-r", "a.txt", "--shard", "1/0"}, "invalid shard '1/0': K/N with 1 <= K <= N"},
        {{"-r", "a.txt", "--shard", "2"}, "invalid shard '2': K/N with 1 <= K <= N"},
        {{"-r", "a.txt", "--shard", "1/2x"}, "invalid shard '1/2x': K/N with 1 <= K <= N"},
        {{"-r", "a.txt", "--precision", "half"}, "invalid precision 'half': featdist or full"},
        {{"-r", "a.txt", "b.txt"},
         "unexpected argument 'b.txt': files are given with -r, -t, -R or -T"},
        {{"-R", "nothere.lst"}, "cannot read list 'nothere.lst': No such file or directory"},
        {{"-R", "."}, "cannot read list '.': Is a directory"},
        {{"-R", "nul.lst"}, "list 'nul.lst', line 2: a NUL byte cannot be part of a path"},
        {{"-R", "-", "-T", "-"}, "standard input can be read as a list only once"},
        {{"-r", "a.txt", "--exhaustive"}, "--exhaustive goes with --nearest"},
        {{"-r", "a\tb.txt"},
         "option '-r': a tab or a line end cannot be part of a path, whose line it would split"},
        {{"-r", "a.txt", "-t", "a\nb.txt"},
         "option '-t': a tab or a line end cannot be part of a path, whose line it would split"},
        {{"-R", "tab.lst"},
         "list 'tab.lst', line 3: a tab or a line end cannot be part of a path, whose line it "
         "would split"},
        {{"-r", "a.txt", "-T", "cr.lst"},
         "list 'cr.lst', line 1: a tab or a line end cannot be part of a path, whose line it "
         "would split"},
    };
    // Every usage error puts its message and the hint on stderr, nothing on stdout, and exits 2;
    // --n is a prefix of more than one long option, and +2 is refused though it reads as a number.
    for (const auto& c : cases) {
        const runResult r = matrix(c.args);
        EXPECT_EQ(r.err, "featdist-matrix: " + c.message + "\n" + HINT)
            << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
    }
}

TEST_F(Matrix, HelpAndVersion) {
    const runResult help = matrix({"--help"});
    // The usage text starts at the first byte of stdout.
    EXPECT_EQ(help.out.rfind("Usage: featdist-matrix ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--shard K/N"), std::string::npos);
    // Both lists can come from standard input.
    EXPECT_NE(help.out.find("-R, --refs LIST        add every reference path listed in LIST, one a "
                            "line\n                         ('-': standard input)\n"),
              std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    // -h and --help print the same text.
    EXPECT_EQ(matrix({"-h"}).out, help.out);
    const runResult version = matrix({"--version"});
    // FEATDIST_VERSION is a string macro spliced into the expected line.
    EXPECT_EQ(version.out, "featdist-matrix " FEATDIST_VERSION "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.status, 0);
}

TEST_F(Matrix, ProgressGoesToStandardErrorAndIsBlankedAtTheEnd) {
    const std::vector<std::string> args = pairArgs({"a.txt", "b.txt"}, {"c.txt", "one.txt"});
    const runResult quiet = matrix(args);  // stderr is a file here: no progress by default
    EXPECT_EQ(quiet.err, "");
    std::vector<std::string> forced = args;
    forced.push_back("--progress");
    // --progress forces progress onto stderr without changing stdout or the status.
    const runResult shown = matrix(forced);
    EXPECT_EQ(shown.out, quiet.out);
    EXPECT_EQ(shown.status, quiet.status);
    // How many lines, and whether one counts the files first, depends on the clock.
    EXPECT_EQ(shown.err.rfind("\rfeatdist-matrix: ", 0), 0u) << shown.err;
    // Two references against two tests make 4 pairs.
    EXPECT_NE(shown.err.find("/4 pairs"), std::string::npos) << shown.err;
    // Progress is rewritten in place with CR, never ended with a newline.
    EXPECT_EQ(shown.err.find('\n'), std::string::npos);
    // The last thing written is a line of blanks between two carriage returns.
    const size_t last = shown.err.rfind('\r', shown.err.size() - 2);
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(shown.err.back(), '\r');
    // find_first_not_of lands on the final CR, at size - 1, only if everything between is a space.
    EXPECT_EQ(shown.err.find_first_not_of(' ', last + 1), shown.err.size() - 1) << shown.err;
    // --no-progress after --progress turns it off again: the later option wins.
    forced.push_back("--no-progress");
    EXPECT_EQ(matrix(forced).err, "");
}

// ---- Output that cannot be written ---------------------------------------------------------

TEST_F(Matrix, OutputThatCannotBeWritten) {
    const std::vector<std::string> args = pairArgs({"a.txt", "b.txt"}, {"c.txt"});
    runRequest full;
    // Every write to /dev/full fails, so the run reports that stdout cannot be written and exits
    // 1.
    full.stdoutTo = "/dev/full";
    runResult r = matrix(args, full);
    EXPECT_EQ(r.err, "featdist-matrix: error: cannot write standard output.\n");
    EXPECT_EQ(r.status, 1);

    runRequest closedPipe;
    // A pipe nobody reads: the write raises SIGPIPE, which ends the run before any message.
    closedPipe.stdoutPipeWithoutReader = true;
    r = matrix(args, closedPipe);
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err, "");

    // With SIGPIPE ignored the write fails instead, giving the same message and status as
    // /dev/full.
    closedPipe.ignoreSigpipe = true;
    r = matrix(args, closedPipe);
    EXPECT_EQ(r.err, "featdist-matrix: error: cannot write standard output.\n");
    EXPECT_EQ(r.status, 1);
}

// ---- Memory ----------------------------------------------------------------------------------

// Under every limit on address space the run either starts and completes with the right
// output, or ends with a message and status 2 before any output; it never aborts, however many
// threads it is asked for. Threads the system will not start are fewer threads.
TEST_F(Matrix, UnderAddressSpaceLimitsNeverAborts) {
    if (FEATDIST_SANITIZED) GTEST_SKIP() << "address-space limits and sanitizers do not mix";
    // Unlimited run of one.txt against itself: the output every limited run that succeeds must
    // match.
    const runResult full = matrix({"-j", "1", "-r", "one.txt"});
    ASSERT_EQ(full.status, 0);
    // From 4 to 40 MB in 2 MB steps, on one, two and four threads.
    for (const char* jobs : {"1", "2", "4"})
        for (long long mb = 4; mb <= 40; mb += 2) {
            runRequest limited;
            // limitAs is in bytes; mb << 20 turns megabytes into bytes.
            limited.limitAs = mb << 20;
            const runResult r = matrix({"-j", jobs, "-r", "one.txt"}, limited);
            const std::string what = std::string("-j ") + jobs + ", " + std::to_string(mb) + " MB";
            // No signal at any limit: an abort or a crash fails the test at once.
            ASSERT_EQ(r.signal, 0) << what << ": " << r.err;
            if (r.status == 127) continue;  // the dynamic loader could not map the libraries
            // Status 2: the run gave up before any output and said it was out of memory.
            if (r.status == 2) {
                EXPECT_EQ(r.out, "") << what;
                EXPECT_NE(r.err.find("out of memory\n"), std::string::npos) << what << ": " << r.err;
                continue;
            }
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_EQ(r.out, full.out) << what;
            // From 12 MB up nothing reaches stderr; below that, stderr is not checked.
            if (mb >= 12) {
                EXPECT_EQ(r.err, "") << what;
            }
        }
}

// A pair whose own work buffers cannot be had under the limit says memory; every other line is
// what the unlimited run prints, and the exit status says a line is not ok.
TEST_F(Matrix, MemoryIsThePairWhoseTablesDoNotFit) {
    if (FEATDIST_SANITIZED) GTEST_SKIP() << "address-space limits and sanitizers do not mix";
    // big.txt holds 1000 frames of 50 values, small.txt the first 20 of them.
    std::string big, small;
    for (int i = 0; i < 1000; ++i) {
        char head[64];
        std::snprintf(head, sizeof head, "%d pnt %d ms A:", i + 1, 10 * i);
        big += head;
        if (i < 20) small += head;
        for (int k = 0; k < 50; ++k) {
            const std::string v = " 0." + std::to_string((i * 7 + k * 3) % 10);
            big += v;
            if (i < 20) small += v;
        }
        big += '\n';
        if (i < 20) small += '\n';
    }
    write("big.txt", big);
    write("small.txt", small);
    // References small then big, tests small then a.txt: after the header come small/small,
    // small/a, big/small and big/a.
    const std::vector<std::string> args = {"-j", "1", "-r", "small.txt", "-r", "big.txt",
                                           "-t", "small.txt", "-t", "a.txt"};
    const runResult full = matrix(args);
    ASSERT_EQ(full.status, 1);  // a.txt has three values: dimension
    const std::vector<std::string> want = splitLines(full.out);
    ASSERT_EQ(want.size(), 5u);
    // big.txt against small.txt is ok without a limit; it is the pair expected to lose its tables
    // under a tighter one.
    ASSERT_EQ(splitTabs(want[3])[3], "ok");

    auto run = [&](long long kb) {
        runRequest limited;
        // kb << 10 turns KiB into bytes.
        limited.limitAs = kb << 10;
        return matrix(args, limited);
    };
    // The lowest limit, to 256 KiB, at which the whole run succeeds; then down from it.
    long long lo = 4096, hi = 64 << 10;
    // 4 MiB must be too little for the whole run and 64 MiB enough, or there is nothing to search
    // between.
    ASSERT_NE(run(lo).out, full.out);
    ASSERT_EQ(run(hi).out, full.out);
    // lo always fails and hi always succeeds; halving stops once the gap is at most 256 KiB.
    while (hi - lo > 256) {
        const long long mid = (lo + hi) / 2;
        (run(mid).out == full.out ? hi : lo) = mid;
    }
    bool memorySeen = false;
    // Then down from just below hi in 256 KiB steps, at most 8 MiB below it, until a line says
    // memory.
    for (long long kb = hi - 256; kb > hi - 8192 && !memorySeen; kb -= 256) {
        const runResult r = run(kb);
        ASSERT_EQ(r.signal, 0) << kb << " KiB";
        // Status 2 means the run failed before any output; the loop stops, and memorySeen stays
        // false unless an earlier limit set it.
        if (r.status == 2) {
            EXPECT_EQ(r.out, "") << kb << " KiB";
            break;
        }
        const std::vector<std::string> lines = splitLines(r.out);
        ASSERT_EQ(lines.size(), want.size()) << kb << " KiB: " << r.out << r.err;
        for (size_t k = 0; k < lines.size(); ++k) {
            // A line differing from the unlimited run may only be the big pair's memory line.
            if (lines[k] == want[k]) continue;
            EXPECT_EQ(lines[k], "big.txt\tsmall.txt\t\tmemory") << kb << " KiB";
            memorySeen = true;
        }
        // A memory line is not ok, so the run exits 1.
        EXPECT_EQ(r.status, 1) << kb << " KiB";
    }
    EXPECT_TRUE(memorySeen) << "no limit below " << hi << " KiB left the large pair alone without memory";
}

// ---- Each file read once -------------------------------------------------------------------

TEST_F(Matrix, APathGivenTwiceIsReadOnce) {
    runRequest probe;
    // sh with PATH set finds strace; a nonzero status means it cannot run here.
    probe.program = "/bin/sh";
    probe.argv = {"sh", "-c", "exec strace -V"};
    probe.env = {"PATH=/usr/bin:/bin"};
    if (runProgram(probe).status != 0) GTEST_SKIP() << "strace is not installed (apt-get install strace)";

    runRequest r;
    // strace -f follows every thread, -qq drops its own notes, -o writes to .trace in the test
    // directory, and only openat calls are kept; "$@" runs featdist-matrix with the arguments
    // after the second sh, which becomes $0. a.txt is given twice as a reference and once as a
    // test, b.txt and missing.txt once each way.
    r.program = "/bin/sh";
    // LeakSanitizer cannot run under ptrace; the other sanitizers can.
    r.argv = {"sh", "-c", "ASAN_OPTIONS=detect_leaks=0 exec strace -f -qq -o .trace -e trace=openat \"$@\"",
              "sh", FEATDIST_MATRIX_BIN, "-j", "3", "-r", "a.txt", "-t", "a.txt", "-r", "b.txt",
              "-t", "b.txt", "-r", "a.txt", "-t", "missing.txt", "-r", "missing.txt"};
    r.env = {"PATH=/usr/bin:/bin"};
    r.dir = dir.string();
    const runResult res = runProgram(r);
    EXPECT_EQ(res.status, 1);
    // missing.txt is reported once, though it appears in two roles and many pairs.
    EXPECT_EQ(res.err, MESSAGE_MISSING);
    const std::string trace = slurp(dir / ".trace");
    // Quoted as the trace shows path arguments, so a name cannot match inside a longer path.
    for (const char* name : {"\"a.txt\"", "\"b.txt\"", "\"missing.txt\""}) {
        size_t opens = 0;
        // ++at moves past each match, so the search goes on after it.
        for (size_t at = 0; (at = trace.find(name, at)) != std::string::npos; ++at) ++opens;
        EXPECT_EQ(opens, 1u) << name << " opened " << opens << " times:\n" << trace;
    }
}

}  // namespace
