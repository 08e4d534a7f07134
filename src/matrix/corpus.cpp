// The files of a run: distinct paths, and each file's values without the reader's 50-slot
// frame records.
#include "corpus.h"

#include <unordered_map>

namespace featdist {

namespace {

// Appends the index of path in c.files to roles, adding the file at its first appearance.
void addPath(corpus& c, std::unordered_map<std::string, int>& index, const std::string& path,
             std::vector<int>& roles) {
    const auto [it, added] = index.try_emplace(path, static_cast<int>(c.files.size()));
    if (added) c.files.push_back(loadedFile{path, false, {}, {}, 0, {}});
    roles.push_back(it->second);
}

}  // namespace

corpus makeCorpus(const std::vector<givenPath>& given, bool square) {
    corpus c;
    std::unordered_map<std::string, int> index;
    for (const givenPath& g : given) addPath(c, index, g.path, g.test ? c.tests : c.refs);
    if (square) c.tests = c.refs;
    return c;
}

void loadFile(loadedFile& f, featureSeq& scratch) {
    f.load = loadFeatureFile(f.path.c_str(), scratch);
    if (f.load.error != loadError::none) return;
    f.nframe = scratch.nframe;
    f.summary = summarize(scratch);
    // A file that departs from its own first frame fails every pair's check, so its values
    // are never read.
    if (f.summary.dev != deviation::none) return;
    const int dim = f.summary.dim;
    f.values.resize(static_cast<size_t>(f.nframe) * static_cast<size_t>(dim));
    for (int i = 0; i < f.nframe; ++i)
        for (int k = 0; k < dim; ++k)
            f.values[static_cast<size_t>(i) * dim + k] = scratch.frames[i].value[k];
}

seqView viewOfFile(const loadedFile& f) {
    // Frames without values are never read, but a view still needs somewhere to point.
    static const double none = 0.0;
    const double* values = f.values.empty() ? &none : f.values.data();
    return {values, f.summary.dim, f.nframe, f.summary.dim};
}

}  // namespace featdist
