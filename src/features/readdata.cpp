// Feature file reader: one forward pass over the stream, one line buffer, no allocation.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "featdist.h"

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

int readdata(featureFrame* frames, FILE* fp) {
    char buf[MAXLINELEN];
    int count = 0;

    while (readPiece(buf, fp)) {
        if (buf[0] == '#' || buf[0] == '\n') continue;

        if (std::strlen(buf) > MAXLINELEN - 2) {
            std::fprintf(stderr, "error: readdata(): line length overflow at line %d.\n", count);
            return -1;
        }
        // Before parsing: once the store is full, any further data line ends the load.
        if (count == MAXNFRAME) {
            std::fprintf(stderr, "error: readdata(): too many lines\n");
            return -1;
        }

        featureFrame* f = &frames[count];
        if (std::sscanf(buf, "%d pnt %lf ms %c:", &f->frame, &f->time, &f->type) < 3) {
            std::fprintf(stderr, "error: readdata(): illegal file format\n");
            return -1;
        }
        const char* colon = std::strchr(buf, ':');
        if (colon == nullptr) {
            std::fprintf(stderr, "error: readdata(): illegal file format\n");
            return -1;
        }

        char* pos = const_cast<char*>(colon + 1);
        int j = 0;
        for (;;) {
            char* end;
            errno = 0;
            double v = parseValue(pos, &end);
            // Tested before the empty conversion: strtod reports ERANGE only for a number.
            if (errno == ERANGE) {
                std::fprintf(stderr, "readdata(): strtod overflow at line %d.\n", count);
                return -1;
            }
            if (end == pos) break;
            pos = end;
            if (j >= MAXNVALUE) {
                std::fprintf(stderr, "readdata(): Number of value exceed MAXNVALUE at line %d\n",
                             count);
                return -1;
            }
            f->value[j++] = v;
        }
        f->nvalue = j;
        ++count;
    }

    // A read error wins over everything else, however many frames came before it.
    if (ferror(fp)) {
        std::fprintf(stderr, "error: readdata(): fail to read file\n");
        return -1;
    }
    if (count == 0) {
        std::fprintf(stderr, "error: readdata(): no valid contents in file\n");
        return 0;
    }
    return count;
}

}  // namespace featdist
