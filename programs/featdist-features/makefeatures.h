// One audio file made into a feature file, in the format featdist reads.
#pragma once

#include <string>

namespace programs::features {

// What making one file gave: its status (a code of featdist.h), and where it failed to write.
struct madeFile {
    int status;
    std::string writeError;  // not empty: the output could not be written, and why
};

// Makes the features of the audio file in (featdist_audio_load with options) into the feature
// file out, written whole to a temporary file beside it and then renamed, so that a run that
// fails leaves no half file.
madeFile makeFeatures(const std::string& in, const std::string& out, int options);

// Where the features of in go: in dir (or beside in, for an empty dir), its name with its last
// extension replaced by .txt.
std::string outputFor(const std::string& in, const std::string& dir);

}  // namespace programs::features
