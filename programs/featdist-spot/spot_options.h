// The command line of featdist-spot.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "cli.h"
#include "featdist/featdist.h"
#include "progress.h"

namespace programs::spot {

// What --transcribe makes of each recording: nothing (the run spots each template), the words
// of its best cover by templates and pauses, or the matches of every template under a limit.
enum class transcription { none, words, threshold };

// Templates are given with -r and -R, recordings with -t and -T, pause templates with --pause
// and --pauses.
struct spotOptions : commonOptions {
    int k = -1;                   // -k: at most k matches a pair, 0 all; -1 until chosen by
                                  // featdist_spot_default_k
    double maxD = INFINITY;       // --max-d
    bool maxDGiven = false;
    featdist_lengths lengths{};   // --min-length and --max-length
    const char* lengthGiven = nullptr;  // the first of them given, for a usage error
    transcription transcribe = transcription::none;  // --transcribe[=MODE]
    bool exhaustive = false;      // --exhaustive
    featdist_word_costs costs{NAN, FEATDIST_WORD_COST};  // --pause-cost, --word-cost; NaN
                                                         // until chosen
    long long longestWait = FEATDIST_LONGEST_WAIT;  // --longest-wait, in frames; 0: none
    const char* wordsOption = nullptr;  // the first option of the transcription into words
};

// Parses argv into o, reading the lists that -R and -T name as it meets them. Returns an empty
// string, or the usage error's message (without the program's name and without a newline).
// Stops at --help or --version.
std::string parseCommandLine(int argc, char** argv, spotOptions& o);

// The text --help prints.
std::string usageText();

}  // namespace programs::spot
