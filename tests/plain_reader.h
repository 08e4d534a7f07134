// The feature file reader in its plainest form, for the tests to hold the library's reader to:
// a character at a time with getc, strlen for the length, sscanf for the head of a data line
// and strtod for the values, each rule as the manual page states it.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"

namespace featdist {

inline bool plainReadPiece(char* buf, FILE* fp) {
    int n = 0;
    while (n < MAXLINELEN - 1) {
        int c = getc(fp);
        if (c == EOF) break;
        if (c == '\r') {
            int next = getc(fp);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                ungetc(next, fp);
        }
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n > 0 && !ferror(fp);
}

inline loadResult plainLoadFeatures(FILE* fp, featureFrame* frames) {
    char buf[MAXLINELEN];
    int count = 0;
    while (plainReadPiece(buf, fp)) {
        if (buf[0] == '#' || buf[0] == '\n') continue;
        if (std::strlen(buf) > MAXLINELEN - 2) return {loadError::lineLength, 0, count};
        if (count == MAXNFRAME) return {loadError::tooManyLines, 0, count};
        featureFrame* f = &frames[count];
        if (std::sscanf(buf, "%d pnt %lf ms %c:", &f->frame, &f->time, &f->type) < 3)
            return {loadError::format, 0, count};
        const char* colon = std::strchr(buf, ':');
        if (colon == nullptr) return {loadError::format, 0, count};
        char* pos = const_cast<char*>(colon + 1);
        int j = 0;
        for (;;) {
            char* end;
            errno = 0;
            double v = std::strtod(pos, &end);
            if (errno == ERANGE) return {loadError::range, 0, count};
            if (end == pos) break;
            pos = end;
            if (j >= MAXNVALUE) return {loadError::tooManyValues, 0, count};
            f->value[j++] = v;
        }
        f->nvalue = j;
        ++count;
    }
    if (ferror(fp)) return {loadError::readFailed, 0, count};
    if (count == 0) return {loadError::noContents, 0, 0};
    return {loadError::none, count, 0};
}

}  // namespace featdist
