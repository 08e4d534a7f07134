// What the command lines of featdist-matrix and featdist-spot have in common: files given one
// by one or in lists, numbers, shares, precision, and getopt's complaints in words.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <string>
#include <vector>

namespace featdist {

struct givenPath {
    std::string path;
    bool test;  // given as a test (-t, -T), else as a reference (-r, -R)
};

// The paths given so far, in command-line order, and the lists that held none.
struct givenPaths {
    std::vector<givenPath> paths;
    std::vector<givenPath> emptyLists;  // as named, and their role
    bool testsGiven = false;            // some -t or -T appeared, even one that listed nothing
    bool stdinUsed = false;             // a list was read from standard input
};

enum class precisionMode { featdist, full };  // "%f" as featdist prints, or "%.17g"

// Most worker threads -j accepts.
constexpr int MAXJOBS = 1024;

// Parses all of text as a decimal integer into *v: no sign, no blanks, nothing after it.
bool wholeNumber(const char* begin, const char* end, int64_t* v);

// Adds path, given with option, in the role test. Returns the usage error, or "".
std::string addPath(const char* path, const char* option, bool test, givenPaths& given);

// Adds the paths listed in the file list ("-": standard input) in the role test. Returns the
// usage error, or "".
std::string readList(const char* list, bool test, givenPaths& given);

// -j's argument, 1..MAXJOBS, into *jobs; --shard's "K/N" into *k and *n; --precision's MODE.
// Each returns the usage error, or "".
std::string parseJobs(const char* arg, int* jobs);
std::string parseShard(const char* arg, int64_t* k, int64_t* n);
std::string parsePrecision(const char* arg, precisionMode* mode);

// The message for getopt_long's '?' (an unknown short option, an unknown or ambiguous long one,
// or a long option that takes no argument given one) and for its ':' (a missing argument),
// with the option table given.
std::string badOption(char** argv, const option* table);
std::string missingArgument(char** argv);

// The value printed: "%f" as featdist prints it, or with every digit a double needs.
void appendValue(std::string& s, double v, precisionMode p);

}  // namespace featdist
