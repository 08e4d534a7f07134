// End-to-end cases: every folder under the cases directory is one run of the built binary.
//
//   args             the arguments after the program name, one a line (an empty line is an
//                    empty argument); the program name is always "featdist"
//   env              optional: NAME=VALUE lines, the whole environment of the run
//   limit_as         optional: address-space limit in MiB (cases skipped under sanitizers)
//   stdout_to        optional: a path that stdout is opened on instead of being captured
//   expected_stdout  optional, empty when absent
//   expected_stderr  optional, empty when absent
//   expected_status  the exit status as a shell reports it (255 for exit(-1))
//
// The run's working directory is the case folder. FEATDIST_E2E_RECORD=1 in the test's
// environment writes the expected files from the run instead of comparing; read them before
// you commit them.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool sanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

runResult runCase(const fs::path& dir) {
    runRequest r;
    r.program = FEATDIST_BIN;
    r.argv = {"featdist"};
    for (auto& a : lines(slurp(dir / "args"))) r.argv.push_back(a);
    if (fs::exists(dir / "env")) r.env = lines(slurp(dir / "env"));
    if (fs::exists(dir / "limit_as")) r.limitAs = std::stoll(slurp(dir / "limit_as")) << 20;
    if (fs::exists(dir / "stdout_to")) r.stdoutTo = lines(slurp(dir / "stdout_to")).at(0);
    r.dir = dir.string();
    return runProgram(r);
}

std::string expected(const fs::path& p) { return fs::exists(p) ? slurp(p) : ""; }

void writeFile(const fs::path& p, const std::string& s) {
    if (s.empty()) {
        fs::remove(p);
        return;
    }
    std::ofstream(p, std::ios::binary) << s;
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(FEATDIST_E2E_CASES))
        if (e.is_directory() && fs::exists(e.path() / "args")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class E2E : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(E2E);

TEST_P(E2E, MatchesExpectedOutput) {
    fs::path dir = fs::path(FEATDIST_E2E_CASES) / GetParam();
    if (fs::exists(dir / "limit_as") && sanitizedBuild())
        GTEST_SKIP() << "address-space limits and sanitizers do not mix";
    runResult r = runCase(dir);
    ASSERT_EQ(r.signal, 0) << "killed by a signal";
    const char* record = std::getenv("FEATDIST_E2E_RECORD");
    if (record != nullptr && std::string(record) == "1") {
        if (!fs::exists(dir / "stdout_to")) writeFile(dir / "expected_stdout", r.out);
        writeFile(dir / "expected_stderr", r.err);
        std::ofstream(dir / "expected_status") << r.status << "\n";
        return;
    }
    if (!fs::exists(dir / "stdout_to")) {
        EXPECT_EQ(r.out, expected(dir / "expected_stdout"));
    }
    EXPECT_EQ(r.err, expected(dir / "expected_stderr"));
    EXPECT_EQ(r.status, std::stoi(slurp(dir / "expected_status")));
}

INSTANTIATE_TEST_SUITE_P(Cases, E2E, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
