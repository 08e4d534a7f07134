// Parsing featdist-matrix's command line, GNU style.
#include "matrix_options.h"

#include <getopt.h>

namespace programs::matrix {

namespace {

// Values of the program's own options that have no short form.
enum longOnly : int {
    // The program's own codes are numbered on from OPT_OWN, so each one is distinct and the switch
    // in parseCommandLine can tell them apart.
    OPT_NODP = OPT_OWN,
    OPT_NEAREST,
    OPT_EXHAUSTIVE,
};

// Only the three long-only flags are listed here. The short string passed with them is empty, so
// none of these options has a short form.
const std::vector<option> OWN_OPTIONS = {
    {"nodp", no_argument, nullptr, OPT_NODP},
    {"nearest", no_argument, nullptr, OPT_NEAREST},
    {"exhaustive", no_argument, nullptr, OPT_EXHAUSTIVE},
};

}  // namespace

std::string parseCommandLine(int argc, char** argv, matrixOptions& o) {
    // take sees only the codes in OWN_OPTIONS. Any code that is neither OPT_NODP nor OPT_NEAREST
    // is therefore OPT_EXHAUSTIVE. Since each case only sets a flag, the lambda returns an empty
    // string and reports no error.
    const auto take = [&o](int c) {
        switch (c) {
            case OPT_NODP: o.linear = true; break;
            case OPT_NEAREST: o.nearest = true; break;
            default: o.exhaustive = true; break;
        }
        return std::string();
    };
    // The parse returns early on a parse error, --help or --version. Because of that, the checks
    // below do not apply there, and --help works without any -r.
    if (std::string err = parseOptions(argc, argv, OWN_OPTIONS, "", take, o); !err.empty() || o.help || o.version)
        return err;
    // --exhaustive only changes how the nearest search gives up pairs, so without --nearest it is
    // rejected as a usage error.
    if (o.exhaustive && !o.nearest) return "--exhaustive goes with --nearest";
    // At least one path must have the reference role. Tests alone are not enough, because without
    // tests the references are compared with each other.
    bool anyRef = false;
    for (const givenPath& p : o.given.paths) anyRef = anyRef || p.role == pathRole::reference;
    if (!anyRef) {
        // If reference lists were given but all were empty, the error names the first such list,
        // which points at the real cause better than the generic message.
        for (const givenPath& l : o.given.emptyLists)
            if (l.role == pathRole::reference) return "no reference files: list '" + l.path + "' holds no path";
        return "no reference files: give at least one with -r FILE or -R LIST";
    }
    return "";
}

// The text is built as a std::string so that the shared COMMON_OPTIONS_HELP can sit between the
// program's own options and the closing lines.
std::string usageText() {
    return std::string("Usage: featdist-matrix [OPTION]... -r FILE|-R LIST [-t FILE|-T LIST]...\n"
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
           "      --shard K/N        only the K-th of N near-equal shares of the output lines\n") +
           COMMON_OPTIONS_HELP +
           "Statuses: ok, unreadable, type, dimension, bound, memory. Exit status 0 when every\n"
           "line printed is ok, 1 when some are not or output failed, 2 on a usage error.\n"
           "See featdist-matrix(1).\n";
}

}  // namespace programs::matrix
