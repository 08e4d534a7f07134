// One audio file made into a feature file.
#include "makefeatures.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "featdist/audio.h"

namespace programs::features {

namespace {

// v in four decimals, and a negative zero as zero.
void appendValue(std::string& line, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %.4f", v);
    // A value that rounds to zero from below, such as -0.00003, prints as " -0.0000" and is
    // written as " 0.0000", so no negative zero reaches the file.
    line += std::strcmp(buf, " -0.0000") == 0 ? " 0.0000" : buf;
}

std::string textOf(const featdist_seq* seq, int options) {
    const int n = featdist_seq_nframe(seq);
    // Comment lines as short as data lines, whatever the path: a reader takes neither longer.
    std::string text = "# featdist-features: 12 mel-cepstral coefficients / 10";
    // The level column is announced only when FEATDIST_AUDIO_NO_LEVEL is clear, so the header
    // matches the number of values each frame carries.
    if ((options & FEATDIST_AUDIO_NO_LEVEL) == 0) text += " and the level in dB of full scale / 5";
    text += "\n# one frame every 10 ms";
    if ((options & FEATDIST_AUDIO_TRIM) != 0) text += ", the silence around the word cut off";
    text += "\n";
    for (int i = 0; i < n; ++i) {
        featdist_frame f{};
        featdist_seq_frame(seq, i, &f);
        char head[96];
        // Frames are numbered from 1, so frame index 0 prints as "1 pnt".
        std::snprintf(head, sizeof head, "%d pnt %.3f ms %c:", i + 1, f.time, f.type);
        std::string line = head;
        for (int k = 0; k < f.nvalue; ++k) appendValue(line, f.values[k]);
        text += line + "\n";
    }
    return text;
}

}  // namespace

// For example, in "a/b/word.wav" gives "a/b/word.txt" with an empty dir and "out/word.txt" with
// dir "out". A name like ".profile", whose only dot is its first character, keeps it and becomes
// ".profile.txt".
std::string outputFor(const std::string& in, const std::string& dir) {
    const size_t slash = in.rfind('/');
    std::string name = slash == std::string::npos ? in : in.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    name += ".txt";
    if (!dir.empty()) return dir + (dir.back() == '/' ? "" : "/") + name;
    return slash == std::string::npos ? name : in.substr(0, slash + 1) + name;
}

madeFile makeFeatures(const std::string& in, const std::string& out, int options) {
    featdist_seq* seq = nullptr;
    const int status = featdist_audio_load(in.c_str(), 0, options, &seq);
    // When loading fails, only the load's status is returned, with no write error, and nothing is
    // created on disk.
    if (status != FEATDIST_OK) return {status, ""};
    const std::string text = textOf(seq, options);
    // The sequence is freed as soon as its text is built, before any file work, so no early return
    // below can leak it.
    featdist_seq_free(seq);
    const std::string part = out + ".part";
    FILE* fp = std::fopen(part.c_str(), "w");
    // Here the audio loaded fine, so the status stays FEATDIST_OK; only writeError tells the
    // caller that the output was not made.
    if (fp == nullptr) return {FEATDIST_OK, std::strerror(errno)};
    const bool written = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    // errno is saved now because fclose below may change it.
    const int writeErrno = errno;
    if (std::fclose(fp) != 0 || !written) {
        // If the write succeeded, the failure came from fclose and its errno is current. Otherwise
        // the saved write errno is the one that explains it.
        const std::string why = std::strerror(written ? errno : writeErrno);
        ::unlink(part.c_str());
        return {FEATDIST_OK, why};
    }
    // The rename puts the finished text at out in one step; on failure the temporary file is
    // removed and out is left as it was.
    if (std::rename(part.c_str(), out.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(part.c_str());
        return {FEATDIST_OK, why};
    }
    return {FEATDIST_OK, ""};
}

}  // namespace programs::features
