// The command line of featdist-matrix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "progress.h"

namespace programs::matrix {

// References are given with -r and -R, tests with -t and -T.
struct matrixOptions : commonOptions {
    bool linear = false;      // --nodp
    bool nearest = false;     // --nearest
    bool exhaustive = false;  // --exhaustive: with --nearest, align every pair to its end
};

// Parses argv into o, reading the lists that -R and -T name as it meets them. Returns an empty
// string, or the usage error's message (without the program's name and without a newline).
// Stops at --help or --version.
std::string parseCommandLine(int argc, char** argv, matrixOptions& o);

// The text --help prints.
std::string usageText();

}  // namespace programs::matrix
