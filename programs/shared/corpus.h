// Every file of a run, each read once and kept compactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "featdist/featdist.h"
#include "cli.h"

namespace programs {

struct loadedFile {
    std::string path;            // as given
    bool needed;                 // some pair of this run uses it; only these are read
    int status;                  // FEATDIST_OK once read without fault, else why not
    int line;                    // for a rejected line, the data lines accepted before it
    featdist_seq* seq;           // what the file holds, once read without fault
    int audioOptions = 0;        // FEATDIST_AUDIO_*, for a file that holds audio
    bool audio = false;          // it held audio, made into frames by the front end
};

struct corpus {
    corpus() = default;
    corpus(const corpus&) = delete;
    corpus& operator=(const corpus&) = delete;
    corpus(corpus&&) = default;
    ~corpus();
    std::vector<loadedFile> files;  // one per distinct path, in the order first given
    std::vector<int> refs;          // the references, as indices into files, in order
    std::vector<int> tests;         // the tests, likewise
    std::vector<int> pauses;        // featdist-spot's pause templates, likewise
};

// The corpus of the paths given, nothing read yet; with square, the references serve as the
// tests too. A path given more than once, whatever its role, becomes one file.
corpus makeCorpus(const std::vector<givenPath>& given, bool square);

// Reads file f, of at most maxframes frames, into its record; "-" is standard input. A file
// whose content is audio is made into frames by the front end, with f's audio options, where
// the programs are built with it.
void loadFile(loadedFile& f, int maxframes);

// Sets the audio options of the files at the positions given.
void setAudioOptions(corpus& c, const std::vector<int>& files, int options);

// The files of c at the positions given, once read, as a reference set; a file that cannot be
// compared is absent from it (a view of no frames). Null without memory.
featdist_refset* refsetOf(const corpus& c, const std::vector<int>& files);

}  // namespace programs
