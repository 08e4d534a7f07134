// End-to-end cases, one a line of cases.table beside this file; each is a run of the built
// featdist and a test of its own. A line holds, separated by '|':
//
//   name | command | files | status | stdout | stderr | limits
//
//   command  NAME=VALUE words (the run's whole environment), then featdist, then the arguments
//   files    all that the run's fresh working directory holds: NAME=FIXTURE (a copy of
//            fixtures/FIXTURE), NAME->TARGET (a symbolic link) or NAME/ (an empty directory)
//   status   the exit status as a shell reports it
//   stdout   blank (nothing), "TEXT", FILE (expected/FILE), or >PATH: opened on PATH, not compared
//   stderr   blank, "TEXT" or FILE
//   limits   optional: as=MiB, an address-space limit (skipped under sanitizers)
//
// Words are separated by blanks; double quotes make one word of what they enclose and read
// \n \t \r \\ \" \xHH in it. The head of the table says more.
//
// FEATDIST_E2E_RECORD=1 in the tests' environment writes the expectations from the runs
// instead of comparing them: a FILE is written anew; a blank or quoted field takes the text
// inline, or in a new expected/NAME.out (.err) when it is longer than two short lines; the
// status is rewritten in the table. A file that several lines name keeps the output of
// whichever ran last: run once more without recording to see that they still agree, and read
// every change before you commit it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

const fs::path E2E_DIR = FEATDIST_E2E_DIR;
const fs::path TABLE = E2E_DIR / "cases.table";
const fs::path FIXTURES = E2E_DIR / "fixtures";
const fs::path EXPECTED = E2E_DIR / "expected";

enum field { NAME, COMMAND, FILES, STATUS, STDOUT, STDERR, LIMITS };

struct span {  // a field's text within its line, without the blanks around it
    size_t begin = 0;
    size_t end = 0;
};

enum class placing { COPY, SYMLINK, DIRECTORY };

struct placedFile {
    std::string name;
    placing how = placing::COPY;
    std::string source;  // the fixture copied, or the target of the link
};

enum class form { NOTHING, TEXT, FILE, SENT };

struct expectation {
    form how = form::NOTHING;
    std::string value;  // the text, the name of a file in expected/, or where stdout is sent
};

struct e2eCase {
    std::string name;
    int line = 0;
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::vector<placedFile> files;
    int status = 0;
    expectation out;
    expectation err;
    long long limitMiB = 0;
    std::string problem;  // why the line cannot be read, empty when it can
};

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

bool recording() {
    const char* record = std::getenv("FEATDIST_E2E_RECORD");
    return record != nullptr && std::string(record) == "1";
}

// ---- Reading the table ---------------------------------------------------------------------

bool blank(char c) { return c == ' ' || c == '\t'; }

bool hexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

bool digitsOnly(const std::string& s, size_t maxDigits) {
    return !s.empty() && s.size() <= maxDigits && std::all_of(s.begin(), s.end(), [](char d) {
        return isdigit(static_cast<unsigned char>(d)) != 0;
    });
}

std::vector<span> fieldsOf(const std::string& line) {
    std::vector<span> fields;
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0;; ++i) {
        if (i < line.size()) {
            if (quoted && line[i] == '\\' && i + 1 < line.size()) {
                ++i;
                continue;
            }
            if (line[i] == '"') quoted = !quoted;
            if (line[i] != '|' || quoted) continue;
        }
        span s{start, i};
        while (s.begin < s.end && blank(line[s.begin])) ++s.begin;
        while (s.end > s.begin && blank(line[s.end - 1])) --s.end;
        fields.push_back(s);
        if (i >= line.size()) return fields;
        start = i + 1;
    }
}

// The words of a field; false, with the reason in problem, when it cannot be read.
bool wordsOf(const std::string& text, std::vector<std::string>& words, std::string& problem) {
    std::string word;
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!quoted && blank(c)) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted && c == '\\' && i + 1 < text.size()) {
            char e = text[++i];
            if (e == 'n') {
                word += '\n';
            } else if (e == 't') {
                word += '\t';
            } else if (e == 'r') {
                word += '\r';
            } else if (e == '\\' || e == '"') {
                word += e;
            } else if (e == 'x' && i + 2 < text.size() && hexDigit(text[i + 1]) &&
                       hexDigit(text[i + 2])) {
                word += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                problem = std::string("unknown escape \\") + e;
                return false;
            }
        } else {
            word += c;
        }
    }
    if (quoted) {
        problem = "a quote is not closed";
        return false;
    }
    if (inWord) words.push_back(word);
    return true;
}

// The quoted word that reads back as text.
std::string quoted(const std::string& text) {
    std::string q = "\"";
    char hex[8];
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            q += "\\n";
        } else if (c == '\t') {
            q += "\\t";
        } else if (c == '\r') {
            q += "\\r";
        } else if (c == '\\' || c == '"') {
            q += '\\';
            q += c;
        } else if (u < 0x20 || u >= 0x7f) {
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            q += hex;
        } else {
            q += c;
        }
    }
    return q + "\"";
}

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool validCaseName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

// What an stdout or stderr field expects, from its text.
expectation expectationOf(const std::string& text, bool stdoutField, std::string& problem) {
    expectation e;
    if (text.empty()) return e;
    bool sent = text[0] == '>';
    std::vector<std::string> words;
    if (!wordsOf(sent ? text.substr(1) : text, words, problem)) return e;
    if (words.size() != 1) {
        problem = "an output field holds one word";
    } else if (sent) {
        e = {form::SENT, words[0]};
        if (!stdoutField) problem = "only stdout can be sent to a path";
    } else if (text[0] == '"') {
        e = {form::TEXT, words[0]};
    } else {
        e = {form::FILE, words[0]};
        if (!plainName(e.value)) problem = "an expected file is named without a '/'";
    }
    return e;
}

e2eCase caseOf(const std::string& line, int number) {
    e2eCase c;
    c.line = number;
    std::vector<span> f = fieldsOf(line);
    auto text = [&](field k) { return line.substr(f[k].begin, f[k].end - f[k].begin); };
    c.name = text(NAME);
    if (f.size() != 6 && f.size() != 7) {
        c.problem = "6 or 7 fields separated by '|' expected (not counting a '|' in quotes)";
        return c;
    }
    if (!validCaseName(c.name)) {
        c.problem = "a name holds letters, digits and '-' only";
        return c;
    }

    std::vector<std::string> command, files, limits;
    if (!wordsOf(text(COMMAND), command, c.problem) || !wordsOf(text(FILES), files, c.problem))
        return c;
    if (f.size() == 7 && !wordsOf(text(LIMITS), limits, c.problem)) return c;
    auto program = std::find(command.begin(), command.end(), "featdist");
    if (program == command.end()) {
        c.problem = "the command has no featdist";
        return c;
    }
    c.env.assign(command.begin(), program);
    c.args.assign(program + 1, command.end());
    for (const std::string& e : c.env)
        if (e.find('=') == std::string::npos || e[0] == '=')
            c.problem = "before featdist come NAME=VALUE words only: " + e;

    for (const std::string& w : files) {
        placedFile p;
        size_t arrow = w.find("->"), equals = w.rfind('=');
        if (!w.empty() && w.back() == '/') {
            p = {w.substr(0, w.size() - 1), placing::DIRECTORY, ""};
        } else if (arrow != std::string::npos) {
            p = {w.substr(0, arrow), placing::SYMLINK, w.substr(arrow + 2)};
            if (p.source.empty()) c.problem = "a link without target: " + w;
        } else if (equals != std::string::npos) {
            p = {w.substr(0, equals), placing::COPY, w.substr(equals + 1)};
            if (!plainName(p.source)) c.problem = "a fixture is named without a '/': " + w;
        } else {
            c.problem = "a file is NAME=FIXTURE, NAME->TARGET or NAME/: " + w;
        }
        if (!plainName(p.name)) c.problem = "a file is named without a '/': " + w;
        c.files.push_back(p);
    }

    const std::string status = text(STATUS);
    if (!digitsOnly(status, 3) || std::stoi(status) > 255)
        c.problem = "a status is 0 to 255";
    else
        c.status = std::stoi(status);

    c.out = expectationOf(text(STDOUT), true, c.problem);
    c.err = expectationOf(text(STDERR), false, c.problem);

    for (const std::string& w : limits) {
        const std::string mib = w.rfind("as=", 0) == 0 ? w.substr(3) : "";
        if (!digitsOnly(mib, 6) || std::stoll(mib) == 0)
            c.problem = "a limit is as=MiB: " + w;
        else
            c.limitMiB = std::stoll(mib);
    }
    return c;
}

bool tableLine(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    return first != std::string::npos && line[first] != '#';
}

const std::vector<e2eCase>& allCases() {
    static const std::vector<e2eCase> cases = [] {
        std::vector<e2eCase> read;
        std::ifstream in(TABLE);
        if (!in) {
            e2eCase c;
            c.name = "table";
            c.problem = "cannot read the table";
            read.push_back(c);
        }
        std::set<std::string> names;
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (!tableLine(line)) continue;
            e2eCase c = caseOf(line, number);
            if (!validCaseName(c.name) || !names.insert(c.name).second) {
                if (c.problem.empty()) c.problem = "a name used twice";
                c.name = "line-" + std::to_string(number);
            }
            read.push_back(c);
        }
        return read;
    }();
    return cases;
}

const e2eCase& caseNamed(const std::string& name) {
    for (const e2eCase& c : allCases())
        if (c.name == name) return c;
    throw std::runtime_error("no case " + name);
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const e2eCase& c : allCases()) names.push_back(c.name);
    return names;
}

// ---- Running a case ------------------------------------------------------------------------

// Empty when every file is in place, else the reason why not.
std::string placeFiles(const e2eCase& c, const fs::path& dir) {
    for (const placedFile& p : c.files) {
        if (p.how == placing::DIRECTORY) {
            fs::create_directory(dir / p.name);
        } else if (p.how == placing::SYMLINK) {
            fs::create_symlink(p.source, dir / p.name);
        } else if (!fs::is_regular_file(FIXTURES / p.source)) {
            return "no fixture " + (FIXTURES / p.source).string();
        } else {
            fs::copy_file(FIXTURES / p.source, dir / p.name);
        }
    }
    return "";
}

runResult runCase(const e2eCase& c, const fs::path& dir) {
    runRequest r;
    r.program = FEATDIST_BIN;
    r.argv = {"featdist"};
    r.argv.insert(r.argv.end(), c.args.begin(), c.args.end());
    r.env = c.env;
    r.dir = dir.string();
    r.limitAs = c.limitMiB << 20;
    if (c.out.how == form::SENT) r.stdoutTo = c.out.value;
    return runProgram(r);
}

std::string expectedText(const expectation& e) {
    if (e.how == form::TEXT) return e.value;
    if (e.how != form::FILE) return "";
    if (!fs::is_regular_file(EXPECTED / e.value)) ADD_FAILURE() << "no file " << EXPECTED / e.value;
    return slurp(EXPECTED / e.value);
}

// ---- Recording -------------------------------------------------------------------------------

// The text of the field that expects this output, after writing the file it names, if any.
std::string recordedField(const e2eCase& c, const expectation& e, const std::string& output,
                          const std::string& suffix) {
    if (output.empty()) return "";
    std::string file = e.how == form::FILE ? e.value : "";
    bool shortText = std::count(output.begin(), output.end(), '\n') <= 2 && output.size() <= 100;
    if (file.empty() && !shortText) file = c.name + suffix;
    if (file.empty()) return quoted(output);
    if (!fs::exists(EXPECTED / file) || slurp(EXPECTED / file) != output) {
        std::ofstream(EXPECTED / file, std::ios::binary) << output;
        std::printf("recorded %s\n", (EXPECTED / file).c_str());
    }
    return file;
}

std::string splice(const std::string& line, span s, std::string text) {
    std::string before = line.substr(0, s.begin), after = line.substr(s.end);
    if (!text.empty() && !before.empty() && before.back() == '|') text = " " + text;
    if (!text.empty() && !after.empty() && after.front() == '|') text += " ";
    return before + text + after;
}

struct lockedFile {
    int fd = -1;
    explicit lockedFile(const fs::path& p) : fd(open(p.c_str(), O_RDWR | O_CLOEXEC)) {
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    lockedFile(const lockedFile&) = delete;
    lockedFile& operator=(const lockedFile&) = delete;
    ~lockedFile() {
        if (fd >= 0) close(fd);
    }
};

void record(const e2eCase& c, const runResult& r) {
    // CTest runs the cases in parallel processes, and each rewrites its line of the one table
    // and maybe a file that other lines share: one at a time.
    lockedFile table(TABLE);
    ASSERT_GE(table.fd, 0) << "cannot open " << TABLE;
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = pread(table.fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0;)
        text.append(buf, static_cast<size_t>(n));

    std::string rewritten;
    bool found = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<span> f = fieldsOf(line);
        if (!found && tableLine(line) && f.size() > STDERR &&
            line.compare(f[NAME].begin, f[NAME].end - f[NAME].begin, c.name) == 0) {
            found = true;
            line = splice(line, f[STDERR], recordedField(c, c.err, r.err, ".err"));
            if (c.out.how != form::SENT)
                line = splice(line, f[STDOUT], recordedField(c, c.out, r.out, ".out"));
            line = splice(line, f[STATUS], std::to_string(r.status));
        }
        rewritten += line + "\n";
    }
    ASSERT_TRUE(found) << "no line " << c.name << " in " << TABLE;
    if (rewritten == text) return;
    ASSERT_EQ(ftruncate(table.fd, 0), 0);
    ASSERT_EQ(pwrite(table.fd, rewritten.data(), rewritten.size(), 0),
              static_cast<ssize_t>(rewritten.size()));
    std::printf("recorded line %s of %s\n", c.name.c_str(), TABLE.c_str());
}

// ---- The tests -------------------------------------------------------------------------------

class E2E : public ::testing::TestWithParam<std::string> {
protected:
    fs::path dir;
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(E2E);

TEST_P(E2E, MatchesExpectedOutput) {
    const e2eCase& c = caseNamed(GetParam());
    ASSERT_EQ(c.problem, "") << TABLE.string() << ":" << c.line;
    if (c.limitMiB > 0 && sanitizedBuild())
        GTEST_SKIP() << "address-space limits and sanitizers do not mix";
    std::string name = (fs::temp_directory_path() / "featdist-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr) << name;
    dir = name;
    ASSERT_EQ(placeFiles(c, dir), "");

    runResult r = runCase(c, dir);
    ASSERT_EQ(r.signal, 0) << "killed by a signal; stderr: " << r.err;
    if (recording()) {
        record(c, r);
        return;
    }
    if (c.out.how != form::SENT) {
        EXPECT_EQ(r.out, expectedText(c.out)) << "stdout";
    }
    EXPECT_EQ(r.err, expectedText(c.err)) << "stderr";
    EXPECT_EQ(r.status, c.status) << "status";
}

INSTANTIATE_TEST_SUITE_P(Cases, E2E, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
