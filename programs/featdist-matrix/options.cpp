// Parsing featdist-matrix's command line, GNU style.
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "pathlist.h"

namespace featdist {

namespace {

// Values of the options that have no short form; above every character.
enum longOnly : int {
    OPT_NODP = 256,
    OPT_NEAREST,
    OPT_EXHAUSTIVE,
    OPT_SHARD,
    OPT_PRECISION,
    OPT_PROGRESS,
    OPT_NO_PROGRESS,
    OPT_VERSION,
};

const option LONG_OPTIONS[] = {
    {"ref", required_argument, nullptr, 'r'},
    {"test", required_argument, nullptr, 't'},
    {"refs", required_argument, nullptr, 'R'},
    {"tests", required_argument, nullptr, 'T'},
    {"jobs", required_argument, nullptr, 'j'},
    {"nodp", no_argument, nullptr, OPT_NODP},
    {"nearest", no_argument, nullptr, OPT_NEAREST},
    {"exhaustive", no_argument, nullptr, OPT_EXHAUSTIVE},
    {"shard", required_argument, nullptr, OPT_SHARD},
    {"precision", required_argument, nullptr, OPT_PRECISION},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"no-progress", no_argument, nullptr, OPT_NO_PROGRESS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes a missing argument ':' rather than '?'.
const char SHORT_OPTIONS[] = ":r:t:R:T:j:h";

// Parses all of text as a decimal integer into *v: no sign, no blanks, nothing after it.
bool wholeNumber(const char* begin, const char* end, int64_t* v) {
    if (begin == end || *begin < '0' || *begin > '9') return false;
    const auto r = std::from_chars(begin, end, *v);
    return r.ec == std::errc() && r.ptr == end;
}

// The long option whose value is val, as "--name".
std::string longName(int val) {
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o)
        if (o->val == val) return std::string("--") + o->name;
    return "?";
}

// How many long options begin with the name of arg ("--name" or "--name=value").
int prefixMatches(const char* arg) {
    const char* name = arg + 2;
    const size_t len = std::strcspn(name, "=");
    int n = 0;
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o)
        if (std::strncmp(o->name, name, len) == 0) ++n;
    return n;
}

// The message for getopt_long's '?': an unknown short option, an unknown or ambiguous long
// one, or a long option that takes no argument given one. argv[optind - 1] is the element of
// a long option, which getopt_long always steps past.
std::string badOption(char** argv) {
    if (optopt > 0 && optopt < 256) return std::string("unknown option '-") + char(optopt) + "'";
    if (optopt >= 256) return "option '" + longName(optopt) + "' takes no argument";
    const char* arg = argv[optind - 1];
    const std::string name(arg, std::strcspn(arg, "="));
    if (prefixMatches(arg) > 1) return "ambiguous option '" + name + "'";
    return "unknown option '" + name + "'";
}

// The message for getopt_long's ':'. A missing argument can only be at the end of argv, so
// the option is its last element.
std::string missingArgument(char** argv) {
    const char* arg = argv[optind - 1];
    std::string name = (std::strncmp(arg, "--", 2) == 0) ? std::string(arg)
                                                          : std::string("-") + char(optopt);
    return "option '" + name + "' needs an argument";
}

// Whether path can be printed as one field of one output line.
bool printable(const std::string& path) { return path.find_first_of("\t\n\r") == std::string::npos; }

// Adds path, given with option, to o.paths in the role test.
std::string addPath(const char* path, const char* option, bool test, matrixOptions& o) {
    if (!printable(path))
        return std::string("option '") + option +
               "': a tab or a line end cannot be part of a path, whose line it would split";
    o.paths.push_back({path, test});
    return "";
}

// Appends the paths listed in the file list ("-": standard input) to o.paths in the role test.
std::string readList(const char* list, bool test, matrixOptions& o, bool* stdinUsed) {
    const bool fromStdin = std::strcmp(list, "-") == 0;
    if (fromStdin) {
        if (*stdinUsed) return "standard input can be read as a list only once";
        *stdinUsed = true;
    }
    FILE* fp = fromStdin ? stdin : std::fopen(list, "r");
    if (fp == nullptr) return std::string("cannot read list '") + list + "': " + std::strerror(errno);
    std::vector<std::string> listed;
    std::vector<long> lines;
    const listResult r = readPathList(fp, listed, &lines);
    if (!fromStdin) std::fclose(fp);
    if (r.error != 0) return std::string("cannot read list '") + list + "': " + std::strerror(r.error);
    if (r.nulLine != 0)
        return std::string("list '") + list + "', line " + std::to_string(r.nulLine) +
               ": a NUL byte cannot be part of a path";
    for (size_t k = 0; k < listed.size(); ++k)
        if (!printable(listed[k]))
            return std::string("list '") + list + "', line " + std::to_string(lines[k]) +
                   ": a tab or a line end cannot be part of a path, whose line it would split";
    if (listed.empty()) o.emptyLists.push_back({list, test});
    for (std::string& p : listed) o.paths.push_back({std::move(p), test});
    return "";
}

// Sets o.jobs from -j's argument. Returns the usage error, or an empty string.
std::string parseJobs(const char* arg, matrixOptions& o) {
    int64_t n = 0;
    if (!wholeNumber(arg, arg + std::strlen(arg), &n) || n < 1 || n > MAXJOBS)
        return std::string("invalid number of jobs '") + arg + "': a whole number from 1 to " +
               std::to_string(MAXJOBS);
    o.jobs = static_cast<int>(n);
    return "";
}

// Sets o.shardK and o.shardN from "K/N". Returns the usage error, or an empty string.
std::string parseShard(const char* arg, matrixOptions& o) {
    const char* end = arg + std::strlen(arg);
    const char* slash = std::strchr(arg, '/');
    int64_t k = 0, n = 0;
    if (slash == nullptr || !wholeNumber(arg, slash, &k) || !wholeNumber(slash + 1, end, &n) ||
        k < 1 || k > n)
        return std::string("invalid shard '") + arg + "': K/N with 1 <= K <= N";
    o.shardK = k;
    o.shardN = n;
    return "";
}

// Sets o.precision from --precision's argument. Returns the usage error, or an empty string.
std::string parsePrecision(const char* arg, matrixOptions& o) {
    if (std::strcmp(arg, "featdist") == 0)
        o.precision = precisionMode::featdist;
    else if (std::strcmp(arg, "full") == 0)
        o.precision = precisionMode::full;
    else
        return std::string("invalid precision '") + arg + "': featdist or full";
    return "";
}

}  // namespace

std::string parseCommandLine(int argc, char** argv, matrixOptions& o) {
    bool stdinUsed = false;
    opterr = 0;
    optind = 0;  // a full reset of getopt's state, for a second parse in one process
    int c;
    while ((c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1) {
        std::string err;
        switch (c) {
            case 'r':
                err = addPath(optarg, "-r", false, o);
                break;
            case 't':
                err = addPath(optarg, "-t", true, o);
                o.testsGiven = true;
                break;
            case 'R': err = readList(optarg, false, o, &stdinUsed); break;
            case 'T':
                err = readList(optarg, true, o, &stdinUsed);
                o.testsGiven = true;
                break;
            case 'j': err = parseJobs(optarg, o); break;
            case OPT_NODP: o.linear = true; break;
            case OPT_NEAREST: o.nearest = true; break;
            case OPT_EXHAUSTIVE: o.exhaustive = true; break;
            case OPT_SHARD: err = parseShard(optarg, o); break;
            case OPT_PRECISION: err = parsePrecision(optarg, o); break;
            case OPT_PROGRESS: o.progress = progressMode::on; break;
            case OPT_NO_PROGRESS: o.progress = progressMode::off; break;
            case 'h': o.help = true; return "";
            case OPT_VERSION: o.version = true; return "";
            case ':': err = missingArgument(argv); break;
            default: err = badOption(argv); break;
        }
        if (!err.empty()) return err;
    }
    if (optind < argc)
        return std::string("unexpected argument '") + argv[optind] +
               "': files are given with -r, -t, -R or -T";
    if (o.exhaustive && !o.nearest) return "--exhaustive goes with --nearest";
    bool anyRef = false;
    for (const givenPath& p : o.paths) anyRef = anyRef || !p.test;
    if (!anyRef) {
        for (const givenPath& l : o.emptyLists)
            if (!l.test) return "no reference files: list '" + l.path + "' holds no path";
        return "no reference files: give at least one with -r FILE or -R LIST";
    }
    return "";
}

const char* usageText() {
    return "Usage: featdist-matrix [OPTION]... -r FILE|-R LIST [-t FILE|-T LIST]...\n"
           "Compare every reference feature file with every test file, as featdist compares\n"
           "one pair, and print one tab-separated line per pair: ref, test, D, status.\n"
           "Without test files every reference is compared with every reference.\n"
           "\n"
           "  -r, --ref FILE         add a reference file (repeatable)\n"
           "  -t, --test FILE        add a test file (repeatable)\n"
           "  -R, --refs LIST        add every reference path listed in LIST, one a line\n"
           "                         ('-': standard input)\n"
           "  -T, --tests LIST       add every test path listed in LIST, likewise\n"
           "  -j, --jobs N           worker threads (default: the processors available)\n"
           "      --nodp             the frame-by-frame average instead of D\n"
           "      --nearest          one line per test: the reference with the smallest value\n"
           "      --exhaustive       with --nearest, align every pair to its end (the same\n"
           "                         output, slower: pairs that cannot win are not given up)\n"
           "      --shard K/N        only the K-th of N near-equal shares of the output lines\n"
           "      --precision MODE   featdist (\"%f\", the default) or full (\"%.17g\")\n"
           "      --progress         show progress on standard error (default: on a terminal)\n"
           "      --no-progress      never show progress\n"
           "  -h, --help             print this help and exit\n"
           "      --version          print the version and exit\n"
           "\n"
           "Statuses: ok, unreadable, type, dimension, bound, memory. Exit status 0 when every\n"
           "line printed is ok, 1 when some are not or output failed, 2 on a usage error.\n"
           "See featdist-matrix(1).\n";
}

}  // namespace featdist
