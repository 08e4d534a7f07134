// Feature file reader: one forward pass over the stream, one line buffer, no allocation.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "featdist/featdist.h"
#include "parsehead.h"
#include "parsevalue.h"

namespace featdist {

// Reads the next piece of the stream into buf: the rest of the current line up to and
// including its LF, but never more than MAXLINELEN - 1 characters. CR LF is folded into LF
// here, before the cut, so a CR never counts toward a length, even when the pair straddles
// the end of the buffer. Returns false at the end of the stream or after a read error.
static bool readPiece(char* buf, FILE* fp) {
    int n = 0;
    while (n < MAXLINELEN - 1) {
        int c = getc_unlocked(fp);
        if (c == EOF) break;
        if (c == '\r') {
            int next = getc_unlocked(fp);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                ungetc(next, fp);
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    // Like fgets: a read error loses the piece, and the caller finds the error afterwards.
    return n > 0 && !ferror(fp);
}

static loadResult failed(loadError error, int line) { return {error, 0, line}; }

loadResult loadFeatures(FILE* fp, featureFrame* frames) {
    char buf[MAXLINELEN];
    int count = 0;

    while (readPiece(buf, fp)) {
        if (buf[0] == '#' || buf[0] == '\n') continue;

        if (std::strlen(buf) > MAXLINELEN - 2) return failed(loadError::lineLength, count);
        // Before parsing: once the store is full, any further data line ends the load.
        if (count == MAXNFRAME) return failed(loadError::tooManyLines, count);

        featureFrame* f = &frames[count];
        if (scanHead(buf, &f->frame, &f->time, &f->type) < 3) return failed(loadError::format, count);
        const char* colon = std::strchr(buf, ':');
        if (colon == nullptr) return failed(loadError::format, count);

        char* pos = const_cast<char*>(colon + 1);
        int j = 0;
        for (;;) {
            char* end;
            errno = 0;
            double v = parseValue(pos, &end);
            // Tested before the empty conversion: strtod reports ERANGE only for a number.
            if (errno == ERANGE) return failed(loadError::range, count);
            if (end == pos) break;
            pos = end;
            if (j >= MAXNVALUE) return failed(loadError::tooManyValues, count);
            f->value[j++] = v;
        }
        f->nvalue = j;
        ++count;
    }

    // A read error wins over everything else, however many frames came before it.
    if (ferror(fp)) return failed(loadError::readFailed, count);
    if (count == 0) return failed(loadError::noContents, 0);
    return {loadError::none, count, 0};
}

int readdata(featureFrame* frames, FILE* fp) {
    const loadResult r = loadFeatures(fp, frames);
    if (r.error == loadError::none) return r.nframe;
    char message[96];
    loadMessage(message, sizeof message, r, "");
    std::fputs(message, stderr);
    return r.error == loadError::noContents ? 0 : -1;
}

loadResult loadFeatureFile(const char* path, featureSeq& seq) {
    seq.path = path;
    seq.nframe = 0;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) return failed(loadError::cannotOpen, 0);
    const loadResult r = loadFeatures(fp, seq.frames);
    std::fclose(fp);
    seq.nframe = r.nframe;
    return r;
}

int loadMessage(char* buf, size_t size, const loadResult& r, const char* path) {
    switch (r.error) {
        case loadError::none:
            if (size > 0) buf[0] = '\0';
            return 0;
        case loadError::cannotOpen: return std::snprintf(buf, size, "cannot open %s.\n", path);
        case loadError::lineLength:
            return std::snprintf(buf, size, "error: readdata(): line length overflow at line %d.\n",
                                 r.line);
        case loadError::tooManyLines:
            return std::snprintf(buf, size, "error: readdata(): too many lines\n");
        case loadError::format:
            return std::snprintf(buf, size, "error: readdata(): illegal file format\n");
        case loadError::range:
            return std::snprintf(buf, size, "readdata(): strtod overflow at line %d.\n", r.line);
        case loadError::tooManyValues:
            return std::snprintf(buf, size,
                                 "readdata(): Number of value exceed MAXNVALUE at line %d\n", r.line);
        case loadError::readFailed:
            return std::snprintf(buf, size, "error: readdata(): fail to read file\n");
        case loadError::noContents:
            return std::snprintf(buf, size, "error: readdata(): no valid contents in file\n");
    }
    return 0;
}

}  // namespace featdist
