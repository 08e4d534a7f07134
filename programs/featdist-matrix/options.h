// The command line of featdist-matrix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "progress.h"

namespace featdist {

struct matrixOptions {
    givenPaths given;                // every reference and test path, in command-line order
    int jobs = 0;                    // worker threads; 0 until the default is chosen
    bool linear = false;             // --nodp
    bool nearest = false;            // --nearest
    bool exhaustive = false;         // --exhaustive: with --nearest, align every pair to its end
    int64_t shardK = 1;              // --shard K/N, 1-based; 1/1 without it
    int64_t shardN = 1;
    precisionMode precision = precisionMode::featdist;
    progressMode progress = progressMode::automatic;
    bool help = false;     // --help: print the usage and do nothing else
    bool version = false;  // --version
};

// Parses argv into o, reading the lists that -R and -T name as it meets them. Returns an empty
// string, or the usage error's message (without the program's name and without a newline).
// Stops at --help or --version.
std::string parseCommandLine(int argc, char** argv, matrixOptions& o);

// The text --help prints.
const char* usageText();

}  // namespace featdist
