// Every file of a run, each read once and kept compactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "featdist/featdist.h"
#include "options.h"
#include "summary.h"

namespace featdist {

struct loadedFile {
    std::string path;            // as given
    bool needed;                 // some pair of this run uses it; only these are read
    loadResult load;             // error none once read without fault
    fileSummary summary;         // valid when loaded
    int nframe;                  // frames loaded
    std::vector<double> values;  // nframe x dim, frame-major; kept only when dev is none
};

struct corpus {
    std::vector<loadedFile> files;  // one per distinct path, in the order first given
    std::vector<int> refs;          // the references, as indices into files, in order
    std::vector<int> tests;         // the tests, likewise
};

// The corpus of the paths given, nothing read yet; with square, the references serve as the
// tests too. A path given more than once, whatever its role, becomes one file.
corpus makeCorpus(const std::vector<givenPath>& given, bool square);

// Reads file f into its record, using scratch for the frames as the reader stores them.
void loadFile(loadedFile& f, featureSeq& scratch);

// The view an alignment reads of a file whose summary has no deviation.
seqView viewOfFile(const loadedFile& f);

}  // namespace featdist
