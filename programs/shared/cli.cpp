// Command-line helpers of featdist-matrix and featdist-spot.
#include "cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "featdist/audio.h"
#include "pathlist.h"

namespace programs {

namespace {

// The long option whose value is val, as "--name".
std::string longName(const option* table, int val) {
    // Walks the table up to its entry with a null name; a val that no entry holds yields "?".
    for (const option* o = table; o->name != nullptr; ++o)
        if (o->val == val) return std::string("--") + o->name;
    return "?";
}

// How many long options begin with the name of arg ("--name" or "--name=value").
int prefixMatches(const option* table, const char* arg) {
    // The name is taken after the two dashes and up to any '=', so "--prec=full" compares only
    // "prec".
    const char* name = arg + 2;
    const size_t len = std::strcspn(name, "=");
    int n = 0;
    // Counts every entry whose name begins with those characters: "--pr" matches both "precision"
    // and "progress", giving 2, which badOption reports as ambiguous.
    for (const option* o = table; o->name != nullptr; ++o)
        if (std::strncmp(o->name, name, len) == 0) ++n;
    return n;
}

// Whether path can be printed as one field of one output line.
bool printable(const std::string& path) { return path.find_first_of("\t\n\r") == std::string::npos; }

}  // namespace

bool wholeNumber(const char* begin, const char* end, int64_t* v) {
    // The leading-digit check is needed because from_chars for an integer accepts a '-' sign; an
    // empty range also fails here.
    if (begin == end || *begin < '0' || *begin > '9') return false;
    const auto r = std::from_chars(begin, end, *v);
    // A value past the range of int64_t gives an error code, and trailing text such as "4x" leaves
    // ptr short of end; both fail.
    return r.ec == std::errc() && r.ptr == end;
}

// The message for getopt_long's '?'. argv[optind - 1] is the element of a long option, which
// getopt_long always steps past.
std::string badOption(char** argv, const option* table) {
    // optopt from 1 to 255 is an unknown short option letter.
    if (optopt > 0 && optopt < 256) return std::string("unknown option '-") + char(optopt) + "'";
    // getopt_long sets optopt to the val of a no_argument long option given "=value", and every
    // such val in the table is 256 or more.
    if (optopt >= 256) return "option '" + longName(table, optopt) + "' takes no argument";
    // With optopt 0 the long option was unknown or ambiguous; the name shown drops any "=value".
    const char* arg = argv[optind - 1];
    const std::string name(arg, std::strcspn(arg, "="));
    if (prefixMatches(table, arg) > 1) return "ambiguous option '" + name + "'";
    return "unknown option '" + name + "'";
}

// A missing argument can only be at the end of argv, so the option is its last element.
std::string missingArgument(char** argv) {
    const char* arg = argv[optind - 1];
    // A long option is shown as written; a short one is rebuilt from optopt, since its element may
    // hold other letters.
    std::string name = (std::strncmp(arg, "--", 2) == 0) ? std::string(arg)
                                                          : std::string("-") + char(optopt);
    return "option '" + name + "' needs an argument";
}

std::string addPath(const char* path, const char* option, pathRole role, givenPaths& given) {
    // The check comes first, so a rejected path leaves given unchanged.
    if (!printable(path))
        return std::string("option '") + option +
               "': a tab or a line end cannot be part of a path, whose line it would split";
    given.paths.push_back({path, role});
    if (role == pathRole::test) given.testsGiven = true;
    return "";
}

std::string readList(const char* list, pathRole role, givenPaths& given) {
    // Set before anything can fail, so an empty or unreadable test list still counts as tests
    // given.
    if (role == pathRole::test) given.testsGiven = true;
    const bool fromStdin = std::strcmp(list, "-") == 0;
    // A second "-" is refused before standard input is read again.
    if (fromStdin) {
        if (given.stdinUsed) return "standard input can be read as a list only once";
        given.stdinUsed = true;
    }
    FILE* fp = fromStdin ? stdin : std::fopen(list, "r");
    if (fp == nullptr) return std::string("cannot read list '") + list + "': " + std::strerror(errno);
    std::vector<std::string> listed;
    std::vector<long> lines;
    const listResult r = readPathList(fp, listed, &lines);
    // Standard input stays open; only a list file opened here is closed.
    if (!fromStdin) std::fclose(fp);
    if (r.error != 0) return std::string("cannot read list '") + list + "': " + std::strerror(r.error);
    if (r.nulLine != 0)
        return std::string("list '") + list + "', line " + std::to_string(r.nulLine) +
               ": a NUL byte cannot be part of a path";
    // lines[k] is the list line that held path k, so the message points into the list file. No
    // path is added unless every check passes.
    for (size_t k = 0; k < listed.size(); ++k)
        if (!printable(listed[k]))
            return std::string("list '") + list + "', line " + std::to_string(lines[k]) +
                   ": a tab or a line end cannot be part of a path, whose line it would split";
    // An empty list is kept by name and role, apart from the paths.
    if (listed.empty()) given.emptyLists.push_back({list, role});
    for (std::string& p : listed) given.paths.push_back({std::move(p), role});
    return "";
}

std::string parseJobs(const char* arg, int* jobs) {
    int64_t n = 0;
    // Rejects 0, signs and counts above batch::MAX_THREADS before the value is narrowed to int.
    if (!wholeNumber(arg, arg + std::strlen(arg), &n) || n < 1 || n > batch::MAX_THREADS)
        return std::string("invalid number of jobs '") + arg + "': a whole number from 1 to " +
               std::to_string(batch::MAX_THREADS);
    *jobs = static_cast<int>(n);
    return "";
}

std::string parseShare(const char* arg, int64_t* k, int64_t* n) {
    const char* end = arg + std::strlen(arg);
    const char* slash = std::strchr(arg, '/');
    // "3/8" gives K 3 and N 8; "0/4", "5/4", "3" and "3/" fail, as does "1/2/3", whose text after
    // the first slash is no whole number. *k and *n may already be written when it fails.
    if (slash == nullptr || !wholeNumber(arg, slash, k) || !wholeNumber(slash + 1, end, n) ||
        *k < 1 || *k > *n)
        return std::string("invalid shard '") + arg + "': K/N with 1 <= K <= N";
    return "";
}

std::string parsePrecision(const char* arg, precisionMode* mode) {
    // Only the exact words are accepted, with no prefixes.
    if (std::strcmp(arg, "featdist") == 0)
        *mode = precisionMode::featdist;
    else if (std::strcmp(arg, "full") == 0)
        *mode = precisionMode::full;
    else
        return std::string("invalid precision '") + arg + "': featdist or full";
    return "";
}

namespace {

// getopt_long's values for the options both programs take that have no short form.
enum commonLongOption : int {
    // Values begin at 256 so none equals a short option character; they run to 262, below OPT_OWN.
    OPT_SHARD = 256,
    OPT_PRECISION,
    OPT_PROGRESS,
    OPT_NO_PROGRESS,
    OPT_VERSION,
    OPT_TRIM,
    OPT_NO_LEVEL,
};

// No end entry here: parseOptions appends the program's own options and then the end.
const option COMMON_OPTIONS[] = {
    {"ref", required_argument, nullptr, 'r'},
    {"test", required_argument, nullptr, 't'},
    {"refs", required_argument, nullptr, 'R'},
    {"tests", required_argument, nullptr, 'T'},
    {"jobs", required_argument, nullptr, 'j'},
    {"shard", required_argument, nullptr, OPT_SHARD},
    {"precision", required_argument, nullptr, OPT_PRECISION},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"no-progress", no_argument, nullptr, OPT_NO_PROGRESS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"trim", no_argument, nullptr, OPT_TRIM},
    {"no-level", no_argument, nullptr, OPT_NO_LEVEL},
};

// The leading ':' makes a missing argument ':' rather than '?'.
const char COMMON_SHORT[] = ":r:t:R:T:j:h";

// An option both programs take, c as getopt_long gives it, into o. Returns the usage error, or
// "". *known false when c is no such option.
std::string takeCommonOption(int c, commonOptions& o, bool* known) {
    *known = true;
    switch (c) {
        case 'r': return addPath(optarg, "-r", pathRole::reference, o.given);
        case 't': return addPath(optarg, "-t", pathRole::test, o.given);
        case 'R': return readList(optarg, pathRole::reference, o.given);
        case 'T': return readList(optarg, pathRole::test, o.given);
        case 'j': return parseJobs(optarg, &o.jobs);
        case OPT_SHARD: return parseShare(optarg, &o.shareK, &o.shareN);
        case OPT_PRECISION: return parsePrecision(optarg, &o.precision);
        case OPT_PROGRESS: o.progress = progressMode::on; return "";
        case OPT_NO_PROGRESS: o.progress = progressMode::off; return "";
        case 'h': o.help = true; return "";
        case OPT_VERSION: o.version = true; return "";
        // The audio flags are ORed, so --trim and --no-level combine.
        case OPT_TRIM: o.audio |= FEATDIST_AUDIO_TRIM; return "";
        case OPT_NO_LEVEL: o.audio |= FEATDIST_AUDIO_NO_LEVEL; return "";
        default: *known = false; return "";
    }
}

}  // namespace

const char COMMON_OPTIONS_HELP[] =
    "      --trim             audio files: cut the silence before and after the word\n"
    "      --no-level         audio files: leave the frame's level out of the features\n"
    "      --precision MODE   featdist (\"%f\", the default) or full (\"%.17g\")\n"
    "      --progress         show progress on standard error (default: on a terminal)\n"
    "      --no-progress      never show progress\n"
    "  -h, --help             print this help and exit\n"
    "      --version          print the version and exit\n"
    "\n";

std::string parseOptions(int argc, char** argv, const std::vector<option>& own,
                         const char* ownShort, const std::function<std::string(int c)>& take,
                         commonOptions& o) {
    // The table is built anew on each call, common options before the program's own.
    std::vector<option> table(std::begin(COMMON_OPTIONS), std::end(COMMON_OPTIONS));
    table.insert(table.end(), own.begin(), own.end());
    table.push_back({nullptr, 0, nullptr, 0});
    const std::string shortOptions = std::string(COMMON_SHORT) + ownShort;
    // getopt's own messages are silenced; every complaint comes back as a string instead.
    opterr = 0;
    optind = 0;  // a full reset of getopt's state, for a second parse in one process
    int c;
    // The common options are tried first; takeCommonOption reports whether c was one of them.
    while ((c = getopt_long(argc, argv, shortOptions.c_str(), table.data(), nullptr)) != -1) {
        bool known = false;
        std::string err = takeCommonOption(c, o, &known);
        if (!known)
            err = c == ':' ? missingArgument(argv) : c == '?' ? badOption(argv, table.data()) : take(c);
        if (!err.empty()) return err;
        // At --help or --version the parse stops, so later options and operands are not checked.
        if (o.help || o.version) return "";
    }
    // getopt_long by default moves operands to the end, so any element left at optind is an
    // argument that is no option.
    if (optind < argc)
        return std::string("unexpected argument '") + argv[optind] +
               "': files are given with -r, -t, -R or -T";
    return "";
}

void appendValue(std::string& s, double v, precisionMode p) {
    // The size leaves room above the 316 characters that "%f" needs for the largest double.
    char buf[400];  // "%f" of the largest double takes 316 characters
    // "%.17g" prints enough significant digits for the printed text to read back as the same
    // double.
    std::snprintf(buf, sizeof buf, p == precisionMode::full ? "%.17g" : "%f", v);
    s += buf;
}

}  // namespace programs
