// The files of a run: distinct paths, each read once.
#include "corpus.h"

#include <unordered_map>

namespace programs {

namespace {

// Appends the index of path in c.files to roles, adding the file at its first appearance.
void addPath(corpus& c, std::unordered_map<std::string, int>& index, const std::string& path,
             std::vector<int>& roles) {
    const auto [it, added] = index.try_emplace(path, static_cast<int>(c.files.size()));
    if (added) c.files.push_back(loadedFile{path, false, FEATDIST_OK, 0, nullptr});
    roles.push_back(it->second);
}

}  // namespace

corpus makeCorpus(const std::vector<givenPath>& given, bool square) {
    corpus c;
    std::unordered_map<std::string, int> index;
    for (const givenPath& g : given)
        addPath(c, index, g.path,
                g.role == pathRole::test ? c.tests : g.role == pathRole::pause ? c.pauses : c.refs);
    if (square) c.tests = c.refs;
    return c;
}

corpus::~corpus() {
    for (loadedFile& f : files) featdist_seq_free(f.seq);
}

featdist_refset* refsetOf(const corpus& c, const std::vector<int>& files) {
    std::vector<featdist_view> views;
    for (int f : files) {
        featdist_view v{nullptr, 0, 0, 0};
        if (c.files[f].status == FEATDIST_OK && featdist_seq_view(c.files[f].seq, &v) != FEATDIST_OK)
            v = {nullptr, 0, 0, 0};
        views.push_back(v);
    }
    featdist_refset* set = nullptr;
    featdist_refset_new(views.data(), static_cast<int>(views.size()), &set);
    return set;
}

void loadFile(loadedFile& f, int maxframes) {
    f.status = f.path == "-" ? featdist_load_stream(stdin, maxframes, &f.seq, &f.line)
                             : featdist_load_path(f.path.c_str(), maxframes, &f.seq, &f.line);
}

}  // namespace programs
