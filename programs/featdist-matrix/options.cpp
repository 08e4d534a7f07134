// Parsing featdist-matrix's command line, GNU style.
#include "options.h"

#include <getopt.h>

#include <cstring>

namespace featdist {

namespace {

// Values of the program's own options that have no short form.
enum longOnly : int {
    // These codes are numbered on from OPT_OWN, so they are distinct from each other and can share
    // one switch with the common codes.
    OPT_NODP = OPT_OWN,
    OPT_NEAREST,
    OPT_EXHAUSTIVE,
};

// getopt_long needs the all-null entry at the end to find where the table stops. The short letters
// here must agree with SHORT_OPTIONS below.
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

}  // namespace

std::string parseCommandLine(int argc, char** argv, matrixOptions& o) {
    // With opterr cleared, getopt prints no messages of its own. An unknown option or a missing
    // argument comes back as a code, and the caller words the error.
    opterr = 0;
    optind = 0;  // a full reset of getopt's state, for a second parse in one process
    int c;
    // The null last argument means the index of the matched long option is not needed, because
    // each entry's code is enough to tell which one it was.
    while ((c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1) {
        std::string err;
        switch (c) {
            case OPT_NODP: o.linear = true; break;
            case OPT_NEAREST: o.nearest = true; break;
            case OPT_EXHAUSTIVE: o.exhaustive = true; break;
            // Every code that is not one of the three flags goes to takeCommonOption. That
            // includes the short letters, the shared long options, and the '?' or ':' that getopt
            // returns for an error.
            default: err = takeCommonOption(c, argv, LONG_OPTIONS, o); break;
        }
        // The first error ends the parse, so later arguments, and the lists they name, are not
        // read.
        if (!err.empty()) return err;
        // --help or --version stops parsing at once, so a later bad argument or a missing
        // reference does not turn the request into an error.
        if (o.help || o.version) return "";
    }
    // GNU getopt_long moves operands after the options, so any argument left at optind is a bare
    // word given without -r, -t, -R or -T.
    if (optind < argc)
        return std::string("unexpected argument '") + argv[optind] +
               "': files are given with -r, -t, -R or -T";
    // --exhaustive only affects the nearest search, so it is refused on its own rather than
    // ignored.
    if (o.exhaustive && !o.nearest) return "--exhaustive goes with --nearest";
    bool anyRef = false;
    // At least one reference path is required. Test paths alone do not make a run.
    for (const givenPath& p : o.given.paths) anyRef = anyRef || p.role == pathRole::reference;
    if (!anyRef) {
        // If -R lists were given but all were empty, the message names the first such list, which
        // explains why no reference exists.
        for (const givenPath& l : o.given.emptyLists)
            if (l.role == pathRole::reference) return "no reference files: list '" + l.path + "' holds no path";
        return "no reference files: give at least one with -r FILE or -R LIST";
    }
    // An empty string tells the caller that parsing succeeded.
    return "";
}

// The whole help text, common options included, is a single literal, so it needs no allocation and
// cannot fail.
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
