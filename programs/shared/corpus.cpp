// The files of a run: distinct paths, each read once.
#include "corpus.h"

#include <sys/stat.h>

#include <cstdio>

#include "featdist/audio.h"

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
    if (f.path == "-") {
        f.status = featdist_load_stream(stdin, maxframes, &f.seq, &f.line);
        return;
    }
#if FEATDIST_HAS_AUDIO
    // A regular file is opened once and its first bytes looked at: audio goes to the front
    // end, anything else to featdist's reader from its start. Anything else is read as it comes.
    struct stat st;
    if (::stat(f.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        FILE* fp = std::fopen(f.path.c_str(), "r");
        if (fp == nullptr) {
            f.status = FEATDIST_CANNOT_OPEN;
            f.line = 0;
            return;
        }
        unsigned char head[12];
        const size_t n = std::fread(head, 1, sizeof head, fp);
        if (featdist_audio_is_audio(head, n) != 0) {
            std::fclose(fp);
            f.audio = true;
            f.line = 0;
            f.status = featdist_audio_load(f.path.c_str(), maxframes, f.audioOptions, &f.seq);
            return;
        }
        std::clearerr(fp);
        if (std::fseek(fp, 0, SEEK_SET) == 0) {
            f.status = featdist_load_stream(fp, maxframes, &f.seq, &f.line);
            std::fclose(fp);
            return;
        }
        std::fclose(fp);
    }
#endif
    f.status = featdist_load_path(f.path.c_str(), maxframes, &f.seq, &f.line);
}

void setAudioOptions(corpus& c, const std::vector<int>& files, int options) {
    for (const int f : files) c.files[static_cast<size_t>(f)].audioOptions = options;
}

}  // namespace programs
