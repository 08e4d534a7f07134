// The feature file reader in its plainest form, for the tests to hold the library's reader to:
// a character at a time with getc, strlen for the length, sscanf for the head of a data line
// and strtod for the values, each rule as the manual page states it. On a failure the records
// before the failing line stay stored.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/records.h"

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

inline loadResult plainLoadFeatures(FILE* fp, featureFrame* frames, int maxframes = MAXNFRAME) {
    char buf[MAXLINELEN];
    int count = 0;
    while (plainReadPiece(buf, fp)) {
        if (buf[0] == '#' || buf[0] == '\n') continue;
        if (std::strlen(buf) > MAXLINELEN - 2) return {FEATDIST_LINE_LENGTH, 0, count};
        if (count == maxframes) return {FEATDIST_TOO_MANY_LINES, 0, count};
        featureFrame* f = &frames[count];
        if (std::sscanf(buf, "%d pnt %lf ms %c:", &f->frame, &f->time, &f->type) < 3)
            return {FEATDIST_FORMAT, 0, count};
        const char* colon = std::strchr(buf, ':');
        if (colon == nullptr) return {FEATDIST_FORMAT, 0, count};
        char* pos = const_cast<char*>(colon + 1);
        int j = 0;
        for (;;) {
            char* end;
            errno = 0;
            double v = std::strtod(pos, &end);
            if (errno == ERANGE) return {FEATDIST_RANGE, 0, count};
            if (end == pos) break;
            pos = end;
            if (j >= MAXNVALUE) return {FEATDIST_TOO_MANY_VALUES, 0, count};
            f->value[j++] = v;
        }
        f->nvalue = j;
        ++count;
    }
    if (ferror(fp)) return {FEATDIST_READ_FAILED, 0, count};
    if (count == 0) return {FEATDIST_NO_CONTENTS, 0, 0};
    return {FEATDIST_OK, count, 0};
}

}  // namespace featdist
