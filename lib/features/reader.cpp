// Feature file reader: one forward pass over the stream or the bytes, a block and a line buffer
// on the stack.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reader.h"
#include "parsehead.h"
#include "parsevalue.h"
#include "sequence.h"

namespace featdist {

// The stream, read a block at a time. A block of 4096 bytes asks the FILE for as much as one
// refill of a getc loop would: on a regular file fread reads it straight into the block with
// the same read(2) calls, and on streams with a larger buffer it refills that buffer as getc
// does, so the reads, and where a failing one falls, are those of a getc loop.
// Bytes in memory are one block, the whole of the stream.
struct blockStream {
    FILE* fp;           // the stream, or nullptr for bytes in memory
    const char* block;  // the bytes at hand: storage, or the caller's bytes
    size_t pos;         // next unread byte of block
    size_t len;         // bytes in block
    bool ended;         // the stream delivered its last byte, or failed, into the block
    bool failed;        // and it failed
    bool errorSeen;     // a byte beyond those delivered was needed, and the stream had failed
    char storage[4096];
};

// Makes at least one unread byte available; false at the end of the stream, or when it failed.
static bool refill(blockStream& s) {
    if (s.pos < s.len) return true;
    if (s.ended) {
        s.errorSeen |= s.failed;
        return false;
    }
    s.pos = 0;
    s.len = std::fread(s.storage, 1, sizeof s.storage, s.fp);
    if (s.len < sizeof s.storage) {
        s.ended = true;
        s.failed = std::ferror(s.fp) != 0;
    }
    if (s.len > 0) return true;
    s.errorSeen |= s.failed;
    return false;
}

// Reads the next piece of the stream into buf: the rest of the current line up to and
// including its LF, but never more than FEATDIST_MAXLINELEN - 1 characters. CR LF is folded into LF
// here, before the cut, so a CR never counts toward a length, even when the pair straddles
// the end of a block or the cut. Returns the piece's length, 0 at the end of the stream; and 0
// when the stream failed while the piece was read: like fgets, a read error loses the piece,
// and the caller finds the error afterwards.
static int readPiece(char* buf, blockStream& s) {
    int n = 0;
    while (n < FEATDIST_MAXLINELEN - 1 && refill(s)) {
        const char* from = s.block + s.pos;
        const size_t room = std::min(s.len - s.pos, static_cast<size_t>(FEATDIST_MAXLINELEN - 1 - n));
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', room));
        const size_t span = lf != nullptr ? static_cast<size_t>(lf - from) + 1 : room;
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', span));
        if (cr == nullptr) {
            std::memcpy(buf + n, from, span);
            n += static_cast<int>(span);
            s.pos += span;
            if (lf != nullptr) break;
            continue;
        }
        // A CR folds only into an LF right after it, which may be the first byte of the next
        // block, or lie past the cut.
        const size_t before = static_cast<size_t>(cr - from);
        std::memcpy(buf + n, from, before);
        n += static_cast<int>(before);
        s.pos += before + 1;
        if (refill(s) && s.block[s.pos] == '\n') {
            ++s.pos;
            buf[n++] = '\n';
            break;
        }
        buf[n++] = '\r';
    }
    buf[n] = '\0';
    return s.errorSeen ? 0 : n;
}

// The fields of the data line being read, until it has passed every test.
struct lineFields {
    int frame;  // read by nothing, but sscanf needs a place for it
    double time;
    char type;
    double value[FEATDIST_MAXNVALUE];
};

// Reads the whole input into p, each data line's frame as it passes. Returns FEATDIST_OK or
// the code of the first failure, with *line the data lines accepted before the failing one.
static int loadInto(blockStream& s, packedFrames& p, int maxframes, int* line) {
    char buf[FEATDIST_MAXLINELEN];
    lineFields f;
    int count = 0;
    *line = 0;

    for (int n; (n = readPiece(buf, s)) > 0;) {
        if (buf[0] == '#' || buf[0] == '\n') continue;
        *line = count;

        // As strlen would count it: up to a NUL, if the piece holds one.
        if (n > FEATDIST_MAXLINELEN - 2 && std::memchr(buf, '\0', static_cast<size_t>(n)) == nullptr)
            return FEATDIST_LINE_LENGTH;
        // Before parsing: once the limit is reached, any further data line ends the load.
        if (count == maxframes) return FEATDIST_TOO_MANY_LINES;

        if (scanHead(buf, &f.frame, &f.time, &f.type) < 3) return FEATDIST_FORMAT;
        const char* colon = std::strchr(buf, ':');
        if (colon == nullptr) return FEATDIST_FORMAT;

        char* pos = const_cast<char*>(colon + 1);
        int j = 0;
        for (;;) {
            char* end;
            errno = 0;
            double v = parseValue(pos, &end);
            // Tested before the empty conversion: strtod reports ERANGE only for a number.
            if (errno == ERANGE) return FEATDIST_RANGE;
            if (end == pos) break;
            pos = end;
            if (j >= FEATDIST_MAXNVALUE) return FEATDIST_TOO_MANY_VALUES;
            f.value[j++] = v;
        }
        if (!appendFrame(p, f.time, f.type, f.value, j)) {
            *line = 0;
            return FEATDIST_NO_MEMORY;
        }
        ++count;
    }

    // A read error wins over everything else, however many frames came before it.
    *line = count;
    if (s.fp != nullptr && std::ferror(s.fp)) return FEATDIST_READ_FAILED;
    *line = 0;
    return count == 0 ? FEATDIST_NO_CONTENTS : FEATDIST_OK;
}

static void startStream(blockStream& s, FILE* fp) {
    // The block itself needs no clearing.
    s.fp = fp;
    s.block = s.storage;
    s.pos = s.len = 0;
    s.ended = s.failed = false;
    // As with ferror after each piece: on a stream that had failed before, every piece is lost.
    s.errorSeen = std::ferror(fp) != 0;
}

static void startBytes(blockStream& s, const char* data, size_t size) {
    s.fp = nullptr;
    s.block = data;
    s.pos = 0;
    s.len = size;
    s.ended = true;
    s.failed = s.errorSeen = false;
}

// The packed frames go to a buffer on the stack first, which holds a short word whole, and
// beyond it to the block that the sequence keeps. A frame of 2 + n doubles takes at least
// 2n + 7 bytes of text (the shortest lines are "1pnt0ms:" and "1pnt0ms:1-1-1"), so an input of
// size bytes needs at most size / 2 + 2 doubles: a large file's block is sized once, then shrunk
// to its frames.
static int loadSeqFrom(blockStream& s, size_t size, int maxframes, featdist_seq** seq, int* line) {
    *seq = nullptr;
    double first[PACKED_ON_STACK];
    packedFrames packed = startPacking(first, maxframes, size > 0 ? size / 2 + 2 : 0);
    int status = loadInto(s, packed, maxframes, line);
    if (status == FEATDIST_OK) {
        *seq = makeSeq(packed);
        if (*seq == nullptr) status = FEATDIST_NO_MEMORY;
    }
    releasePacked(packed);
    return status;
}

int loadSeqStream(FILE* fp, int maxframes, featdist_seq** seq, int* line) {
    blockStream s;
    startStream(s, fp);
    struct stat st;
    const bool regular = fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    return loadSeqFrom(s, regular ? static_cast<size_t>(st.st_size) : 0, maxframes, seq, line);
}

int loadSeqBytes(const char* data, size_t size, int maxframes, featdist_seq** seq, int* line) {
    blockStream s;
    startBytes(s, data, size);
    return loadSeqFrom(s, size, maxframes, seq, line);
}

int loadMessage(char* buf, size_t room, int status, int line, const char* path) {
    switch (status) {
        case FEATDIST_CANNOT_OPEN:
            return std::snprintf(buf, room, "cannot open %s.\n", path != nullptr ? path : "");
        case FEATDIST_LINE_LENGTH:
            return std::snprintf(buf, room, "error: readdata(): line length overflow at line %d.\n",
                                 line);
        case FEATDIST_TOO_MANY_LINES:
            return std::snprintf(buf, room, "error: readdata(): too many lines\n");
        case FEATDIST_FORMAT:
            return std::snprintf(buf, room, "error: readdata(): illegal file format\n");
        case FEATDIST_RANGE:
            return std::snprintf(buf, room, "readdata(): strtod overflow at line %d.\n", line);
        case FEATDIST_TOO_MANY_VALUES:
            return std::snprintf(buf, room,
                                 "readdata(): Number of value exceed MAXNVALUE at line %d\n", line);
        case FEATDIST_READ_FAILED:
            return std::snprintf(buf, room, "error: readdata(): fail to read file\n");
        case FEATDIST_NO_CONTENTS:
            return std::snprintf(buf, room, "error: readdata(): no valid contents in file\n");
        default:
            if (room > 0) buf[0] = '\0';
            return 0;
    }
}

}  // namespace featdist
