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
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

struct runResult {
    std::string out;
    std::string err;
    int status = -1;
    bool signaled = false;
};

runResult runCase(const fs::path& dir) {
    std::vector<std::string> args = {"featdist"};
    for (auto& a : lines(slurp(dir / "args"))) args.push_back(a);
    std::vector<std::string> env;
    if (fs::exists(dir / "env")) env = lines(slurp(dir / "env"));
    long limitMiB = fs::exists(dir / "limit_as") ? std::stol(slurp(dir / "limit_as")) : 0;
    std::string stdoutTo = fs::exists(dir / "stdout_to") ? lines(slurp(dir / "stdout_to")).at(0) : "";

    std::string tmp = (fs::temp_directory_path() / "featdist-e2e-").string();
    tmp += std::to_string(getpid());
    tmp += '-';
    tmp += dir.filename().string();
    fs::path outPath = tmp + ".out";
    fs::path errPath = tmp + ".err";

    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out = open(stdoutTo.empty() ? outPath.c_str() : stdoutTo.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (limitMiB > 0) {
            rlimit rl{static_cast<rlim_t>(limitMiB) << 20, static_cast<rlim_t>(limitMiB) << 20};
            setrlimit(RLIMIT_AS, &rl);
        }
        execve(FEATDIST_BIN, argv.data(), envp.data());
        _exit(127);
    }
    runResult r;
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    r.signaled = WIFSIGNALED(ws);
    r.out = stdoutTo.empty() ? slurp(outPath) : "";
    r.err = slurp(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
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
    ASSERT_FALSE(r.signaled) << "killed by a signal";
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
