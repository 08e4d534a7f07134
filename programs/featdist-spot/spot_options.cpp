// Parsing featdist-spot's command line, GNU style.
#include "spot_options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>


namespace programs::spot {

namespace {

// Values of the program's own options that have no short form.
enum longOnly : int {
    // The values count up from OPT_OWN and takeOwn switches on them; OPT_PAUSES has no case of its
    // own there and is taken by the default branch, so a new option needs its own case above that
    // default.
    OPT_MAX_D = OPT_OWN,
    OPT_MIN_LENGTH,
    OPT_MAX_LENGTH,
    OPT_TRANSCRIBE,
    OPT_EXHAUSTIVE,
    OPT_PAUSE_COST,
    OPT_WORD_COST,
    OPT_PAUSE,
    OPT_PAUSES,
    OPT_LONGEST_WAIT,
};

// The long forms handed to parseOptions. Only "matches" has a short letter, which matches the "k:"
// string in parseCommandLine. Because "transcribe" takes an optional argument, getopt_long gives
// it a MODE only when written as --transcribe=MODE; a bare --transcribe leaves optarg null.
const std::vector<option> OWN_OPTIONS = {
    {"matches", required_argument, nullptr, 'k'},
    {"max-d", required_argument, nullptr, OPT_MAX_D},
    {"min-length", required_argument, nullptr, OPT_MIN_LENGTH},
    {"max-length", required_argument, nullptr, OPT_MAX_LENGTH},
    {"transcribe", optional_argument, nullptr, OPT_TRANSCRIBE},
    {"exhaustive", no_argument, nullptr, OPT_EXHAUSTIVE},
    {"pause-cost", required_argument, nullptr, OPT_PAUSE_COST},
    {"word-cost", required_argument, nullptr, OPT_WORD_COST},
    {"pause", required_argument, nullptr, OPT_PAUSE},
    {"pauses", required_argument, nullptr, OPT_PAUSES},
    {"longest-wait", required_argument, nullptr, OPT_LONGEST_WAIT},
};

std::string parseMatches(const char* arg, int* k) {
    int64_t n = 0;
    // The cap of 1000000000 keeps the cast to int below from overflowing; 0 is kept as written and
    // means every match.
    if (!wholeNumber(arg, arg + std::strlen(arg), &n) || n > 1000000000)
        return std::string("invalid number of matches '") + arg +
               "': a whole number, 0 for all of them";
    *k = static_cast<int>(n);
    return "";
}

// A limit of D: any number but NaN, as the nearest double (1e-400 is 0, 1e400 no limit).
std::string parseMaxD(const char* arg, double* maxD) {
    char* end = nullptr;
    const double v = std::strtod(arg, &end);
    // Since v != v holds only for NaN, "inf" and negative numbers pass. errno is not checked, so
    // out-of-range text keeps the value strtod clamps it to.
    if (end == arg || *end != '\0' || v != v)
        return std::string("invalid D '") + arg + "': a number";
    *maxD = v;
    return "";
}

// A cost of the transcription into words: a number written alone, from least to
// FEATDIST_MAX_G, where every sum of costs stays exact. A number beyond a double's range, too
// large or too small, is refused either way.
std::string parseCost(const char* arg, double least, double* cost) {
    char* end = nullptr;
    // errno is cleared first so that ERANGE can only come from this strtod call.
    errno = 0;
    const double v = std::strtod(arg, &end);
    // strtod would skip leading blanks, so " 5" is refused here by hand to keep the number written
    // alone.
    const bool blank = std::isspace(static_cast<unsigned char>(arg[0])) != 0;
    // The negated range test also refuses NaN, because every comparison with NaN is false. With
    // least 0, "-1" fails; for --word-cost, least is -FEATDIST_MAX_G, so "-1" passes.
    if (blank || end == arg || *end != '\0' || errno == ERANGE || !(v >= least && v <= FEATDIST_MAX_G))
        return std::string("invalid cost '") + arg + "': " +
               (least < 0 ? "a number from -10000 to 10000" : "a number from 0 to 10000");
    *cost = v;
    return "";
}

// The longest wait: a whole number of frames, 0 for none.
std::string parseWait(const char* arg, long long* frames) {
    int64_t n = 0;
    // FEATDIST_MAX_FRAMES caps the wait, as it caps a length, so that no wait exceeds the frames a
    // recording can hold.
    if (!wholeNumber(arg, arg + std::strlen(arg), &n) || n > FEATDIST_MAX_FRAMES)
        return std::string("invalid longest wait '") + arg + "': a whole number of frames, 0 for none";
    *frames = n;
    return "";
}

std::string parseTranscription(const char* arg, transcription* mode) {
    // A null arg means --transcribe was given without =MODE, which selects words.
    if (arg == nullptr || std::strcmp(arg, "words") == 0)
        *mode = transcription::words;
    else if (std::strcmp(arg, "threshold") == 0)
        *mode = transcription::threshold;
    else
        return std::string("invalid transcription '") + arg + "': words or threshold";
    return "";
}

// A length: a whole number of frames, or a ratio of the template's frames written with an x.
std::string parseLength(const char* arg, int* frames, double* ratio) {
    const size_t len = std::strlen(arg);
    const std::string error = std::string("invalid length '") + arg +
                              "': a whole number of frames, or a ratio of the template's "
                              "frames such as 0.5x";
    // The len > 1 test sends a lone "x" to the whole-number branch, where it fails. For "0.5x",
    // len is 4, strtod stops at the 'x' at offset 3, and the ratio is 0.5.
    if (len > 1 && arg[len - 1] == 'x') {
        char* end = nullptr;
        const double r = std::strtod(arg, &end);
        // The number must end exactly at the x, so "0.5 x" and "0.5xx" fail. !(r > 0) refuses
        // zero, negatives and NaN.
        if (end != arg + len - 1 || !(r > 0) || r > 1e9) return error;
        *frames = 0;
        *ratio = r;
        return "";
    }
    int64_t n = 0;
    if (!wholeNumber(arg, arg + len, &n) || n < 1 || n > FEATDIST_MAX_FRAMES) return error;
    *frames = static_cast<int>(n);
    *ratio = 0;
    return "";
}

// Takes one of the program's own options, c as getopt_long gives it, into o.
std::string takeOwn(int c, spotOptions& o) {
    // lengthGiven and wordsOption keep only the first option of their group, so that a usage error
    // names the option that came first on the command line.
    std::string err;
    switch (c) {
        case 'k': err = parseMatches(optarg, &o.k); break;
        case OPT_MAX_D:
            err = parseMaxD(optarg, &o.maxD);
            o.maxDGiven = true;
            break;
        case OPT_MIN_LENGTH:
            err = parseLength(optarg, &o.lengths.min_frames, &o.lengths.min_ratio);
            if (o.lengthGiven == nullptr) o.lengthGiven = "--min-length";
            break;
        case OPT_MAX_LENGTH:
            err = parseLength(optarg, &o.lengths.max_frames, &o.lengths.max_ratio);
            if (o.lengthGiven == nullptr) o.lengthGiven = "--max-length";
            break;
        case OPT_TRANSCRIBE: err = parseTranscription(optarg, &o.transcribe); break;
        case OPT_EXHAUSTIVE: o.exhaustive = true; break;
        case OPT_PAUSE_COST:
            err = parseCost(optarg, 0.0, &o.costs.pause);
            if (o.wordsOption == nullptr) o.wordsOption = "--pause-cost";
            break;
        case OPT_WORD_COST:
            err = parseCost(optarg, -FEATDIST_MAX_G, &o.costs.word);
            if (o.wordsOption == nullptr) o.wordsOption = "--word-cost";
            break;
        case OPT_LONGEST_WAIT:
            err = parseWait(optarg, &o.longestWait);
            if (o.wordsOption == nullptr) o.wordsOption = "--longest-wait";
            break;
        case OPT_PAUSE:
            err = addPath(optarg, "--pause", pathRole::pause, o.given);
            if (o.wordsOption == nullptr) o.wordsOption = "--pause";
            break;
        default:
            // Of OWN_OPTIONS, only --pauses reaches here; its list file is read at once, and every
            // path in it gets the pause role.
            err = readList(optarg, pathRole::pause, o.given);
            if (o.wordsOption == nullptr) o.wordsOption = "--pauses";
            break;
    }
    return err;
}

}  // namespace

std::string parseCommandLine(int argc, char** argv, spotOptions& o) {
    // Adapts takeOwn to the callback shape parseOptions expects, binding o.
    const auto take = [&o](int c) { return takeOwn(c, o); };
    // On an error, --help or --version, control returns here, so none of the cross-option checks
    // or defaults below run.
    if (std::string err = parseOptions(argc, argv, OWN_OPTIONS, "k:", take, o); !err.empty() || o.help || o.version)
        return err;
    // Standard input read as a list holds nothing more to read as a recording.
    if (o.given.stdinUsed)
        for (const givenPath& p : o.given.paths)
            if (p.path == "-") return "'-' names standard input, which is read as a list: it cannot be a file too";
    // With words, the spotting options are refused. If several are given, the fixed order -k,
    // --max-d, the length options, --exhaustive decides which one is named. o.k >= 0 stands for -k
    // given, since k is -1 until then.
    if (o.transcribe == transcription::words) {
        const char* spotting = o.k >= 0           ? "-k"
                               : o.maxDGiven      ? "--max-d"
                               : o.lengthGiven    ? o.lengthGiven
                               : o.exhaustive     ? "--exhaustive"
                                                  : nullptr;
        if (spotting != nullptr)
            return std::string(spotting) + " goes with spotting and --transcribe=threshold, not with " +
                   "the transcription into words";
    } else if (o.wordsOption != nullptr) {
        return std::string(o.wordsOption) + " goes with --transcribe, the transcription into words";
    }
    // Here k is still -1 unless -k was given, so the default k is not mistaken for a user choice.
    if (o.transcribe == transcription::threshold && o.k >= 0)
        return "-k does not go with --transcribe=threshold, which keeps every match";
    // Lengths are compared only when both are frame counts; a ratio leaves its frames at 0. So
    // --min-length 0.5x --max-length 10 is not checked here.
    if (o.lengths.min_frames > 0 && o.lengths.max_frames > 0 &&
        o.lengths.min_frames > o.lengths.max_frames)
        return "--min-length is longer than --max-length";
    // Templates are checked before recordings, so when neither is given the template error is the
    // one reported. For a role without paths, an empty list given for that role is named in
    // preference to the general message.
    for (const pathRole role : {pathRole::reference, pathRole::test}) {
        bool any = false;
        for (const givenPath& p : o.given.paths) any = any || p.role == role;
        if (any) continue;
        const bool test = role == pathRole::test;
        const char* what = test ? "recordings" : "templates";
        for (const givenPath& l : o.given.emptyLists)
            if (l.role == role) return std::string("no ") + what + ": list '" + l.path + "' holds no path";
        return test ? "no recordings: give at least one with -t FILE or -T LIST"
                    : "no templates: give at least one with -r FILE or -R LIST";
    }
    // Defaults are filled only after validation, since the checks above read k == -1 and maxDGiven
    // as "not given".
    if (o.k < 0) o.k = featdist_spot_default_k(o.maxDGiven);
    // Threshold mode without --max-d takes FEATDIST_TRANSCRIBE_MAX_D in place of the default
    // INFINITY, so that not every match is kept.
    if (o.transcribe == transcription::threshold && !o.maxDGiven) o.maxD = FEATDIST_TRANSCRIBE_MAX_D;
    // NaN marks a pause cost not given. The default then depends on whether any path with the
    // pause role was given.
    if (std::isnan(o.costs.pause)) {
        bool pauses = false;
        for (const givenPath& p : o.given.paths) pauses = pauses || p.role == pathRole::pause;
        o.costs.pause = pauses ? FEATDIST_PAUSE_COST_WITH_PAUSES : FEATDIST_PAUSE_COST;
    }
    return "";
}

std::string usageText() {
    // The first literal is wrapped in std::string so that COMMON_OPTIONS_HELP and the closing text
    // join by string concatenation. The common options' help sits between the program's own
    // options and the exit status.
    return std::string("Usage: featdist-spot [OPTION]... -r FILE|-R LIST -t FILE|-T LIST\n"
           "Find where each template occurs in each recording: the segments of the recording\n"
           "with the smallest D, as featdist computes D for the template against the segment,\n"
           "none overlapping another. One tab-separated line per match: recording, template,\n"
           "start, end (frames, from 1), start_ms, end_ms and D.\n"
           "\n"
           "  -r, --ref FILE         add a template (repeatable)\n"
           "  -R, --refs LIST        add every template listed in LIST, one a line\n"
           "                         ('-': standard input)\n"
           "  -t, --test FILE        add a recording (repeatable)\n"
           "  -T, --tests LIST       add every recording listed in LIST, likewise\n"
           "  -k, --matches N        at most N matches of a template in a recording, 0 for all\n"
           "                         (default: 1, or all with --max-d)\n"
           "      --max-d D          only matches with D at most D\n"
           "      --min-length L     the shortest segment: L frames, or with an x a ratio of\n"
           "                         the template's frames (default: 0.5x, at least 1 frame)\n"
           "      --max-length L     the longest segment, likewise (default: 2x)\n"
           "      --exhaustive       fill every start to its end (the same output, slower)\n"
           "      --transcribe[=MODE]  each recording's words, one line each in time order, by\n"
           "                         all the templates at once: MODE words (the default), the\n"
           "                         sequence of templates and pauses of least cost; threshold,\n"
           "                         every template's matches with D at most --max-d (default\n"
           "                         4), each kept where it overlaps no better match\n"
           "      --pause-cost C     words: the cost of a frame that no word explains\n"
           "                         (default: 10, or 14 with pause templates)\n"
           "      --word-cost W      words: the cost of each word beside its own (default: 0)\n"
           "      --pause FILE       words: a pause template, matched like the templates and\n"
           "                         never printed (repeatable)\n"
           "      --pauses LIST      words: every pause template listed in LIST\n"
           "      --longest-wait N   words: where N frames are left undecided, take the best\n"
           "                         cover so far as decided (default: 1000, 0 for none)\n"
           "  -j, --jobs N           worker threads (default: the processors available)\n"
           "      --shard K/N        only the K-th of N near-equal shares of the searches\n") +
           COMMON_OPTIONS_HELP +
           "Exit status 0 when every search was made, 1 when a file could not be read, a pair\n"
           "could not be compared or a recording was too short, or output failed, 2 on a\n"
           "usage error. See featdist-spot(1).\n";
}

}  // namespace programs::spot
