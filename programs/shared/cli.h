// What the command lines of featdist-matrix and featdist-spot have in common: files given one
// by one or in lists, numbers, shares, precision, and getopt's complaints in words.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "progress.h"
#include "workers.h"

namespace programs {

// What a path is given as: a reference or template (-r, -R), a test or recording (-t, -T), or
// a pause template (featdist-spot's --pause, --pauses).
enum class pathRole { reference, test, pause };

struct givenPath {
    std::string path;
    pathRole role;
};

// The paths given so far, in command-line order, and the lists that held none.
struct givenPaths {
    std::vector<givenPath> paths;
    std::vector<givenPath> emptyLists;  // as named, and their role
    bool testsGiven = false;            // some -t or -T appeared, even one that listed nothing
    bool stdinUsed = false;             // a list was read from standard input
};

enum class precisionMode { featdist, full };  // "%f" as featdist prints, or "%.17g"

// Parses all of text as a decimal integer into *v: no sign, no blanks, nothing after it.
bool wholeNumber(const char* begin, const char* end, int64_t* v);

// Adds path, given with option, in role. Returns the usage error, or "".
std::string addPath(const char* path, const char* option, pathRole role, givenPaths& given);

// Adds the paths listed in the file list ("-": standard input) in role. Returns the usage
// error, or "".
std::string readList(const char* list, pathRole role, givenPaths& given);

// -j's argument, 1..batch::MAX_THREADS, into *jobs; --shard's "K/N" into *k and *n; --precision's MODE.
// Each returns the usage error, or "".
std::string parseJobs(const char* arg, int* jobs);
std::string parseShare(const char* arg, int64_t* k, int64_t* n);
std::string parsePrecision(const char* arg, precisionMode* mode);

// What both command lines hold beside each program's own options, which extend it.
struct commonOptions {
    givenPaths given;  // -r, -t, -R, -T, in command-line order
    int jobs = 0;      // -j: worker threads; 0 until the default is chosen
    int64_t shareK = 1;  // --shard K/N: share K of N, 1-based; 1/1 without it
    int64_t shareN = 1;
    precisionMode precision = precisionMode::featdist;
    progressMode progress = progressMode::automatic;
    int audio = 0;         // --trim, --no-level: FEATDIST_AUDIO_* for the audio files read
    bool help = false;     // --help: print the usage and do nothing else
    bool version = false;  // --version
};

// getopt_long's values for a program's own long options without a short form begin here,
// above every character and the values of the options both programs take.
constexpr int OPT_OWN = 300;

// Parses argv: the options both programs take into o, and each of the program's own (own:
// getopt_long's entries for them, without the end; ownShort: their short letters, with a ':'
// after a letter that takes an argument) through take, which returns the usage error or "".
// Returns the first usage error (an unknown option or an argument that is no option
// included), or "" once all is parsed or at --help or --version.
std::string parseOptions(int argc, char** argv, const std::vector<option>& own,
                         const char* ownShort, const std::function<std::string(int c)>& take,
                         commonOptions& o);

// The lines of --help on the options both programs take after -j and --shard, and the empty
// line after them.
extern const char COMMON_OPTIONS_HELP[];

// The message for getopt_long's '?' (an unknown short option, an unknown or ambiguous long one,
// or a long option that takes no argument given one) and for its ':' (a missing argument),
// with the option table given.
std::string badOption(char** argv, const option* table);
std::string missingArgument(char** argv);

// The value printed: "%f" as featdist prints it, or with every digit a double needs.
void appendValue(std::string& s, double v, precisionMode p);

}  // namespace programs
