// Feature file reader: one forward pass over the stream or the bytes, a block and a line buffer
// on the stack.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core.h"
#include "features.h"
#include "parsehead.h"
#include "parsevalue.h"
#include "sequence.h"

namespace featdist {

// The stream, read a block at a time. A block of 4096 bytes asks the FILE for as much as one
// refill of a getc loop would: on a regular file fread reads it straight into the block with
// the same read(2) calls, and on streams with a larger buffer it refills that buffer as getc
// does, so the reads, and where a failing one falls, stay what they were.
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
// including its LF, but never more than MAXLINELEN - 1 characters. CR LF is folded into LF
// here, before the cut, so a CR never counts toward a length, even when the pair straddles
// the end of a block or the cut. Returns the piece's length, 0 at the end of the stream; and 0
// when the stream failed while the piece was read: like fgets, a read error loses the piece,
// and the caller finds the error afterwards.
static int readPiece(char* buf, blockStream& s) {
    int n = 0;
    while (n < MAXLINELEN - 1 && refill(s)) {
        const char* from = s.block + s.pos;
        const size_t room = std::min(s.len - s.pos, static_cast<size_t>(MAXLINELEN - 1 - n));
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

static loadResult failed(loadError error, int line) { return {error, 0, line}; }

// Where the fields of the data line with index count go, and what keeps them once the line
// has passed every test: a featureFrame record each, or the packed frames of a sequence.
struct recordSink {
    featureFrame* frames;
    featureFrame* slot(int count) { return &frames[count]; }
    bool keep(int) { return true; }
};

struct packedSink {
    packedFrames& out;
    featureFrame line;  // the fields of the line being read
    featureFrame* slot(int) { return &line; }
    bool keep(int) { return appendFrame(out, line.time, line.type, line.value, line.nvalue); }
};

template <class Sink>
static loadResult loadInto(blockStream& s, Sink& sink) {
    char buf[MAXLINELEN];
    int count = 0;

    for (int n; (n = readPiece(buf, s)) > 0;) {
        if (buf[0] == '#' || buf[0] == '\n') continue;

        // As strlen would count it: up to a NUL, if the piece holds one.
        if (n > MAXLINELEN - 2 && std::memchr(buf, '\0', static_cast<size_t>(n)) == nullptr)
            return failed(loadError::lineLength, count);
        // Before parsing: once the store is full, any further data line ends the load.
        if (count == MAXNFRAME) return failed(loadError::tooManyLines, count);

        featureFrame* f = sink.slot(count);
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
        if (!sink.keep(count)) return failed(loadError::noMemory, 0);
        ++count;
    }

    // A read error wins over everything else, however many frames came before it.
    if (s.fp != nullptr && std::ferror(s.fp)) return failed(loadError::readFailed, count);
    if (count == 0) return failed(loadError::noContents, 0);
    return {loadError::none, count, 0};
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

loadResult loadFeatures(FILE* fp, featureFrame* frames) {
    blockStream s;
    startStream(s, fp);
    recordSink sink{frames};
    return loadInto(s, sink);
}

// The packed frames go to a buffer on the stack first, which holds a short word whole, and
// beyond it to the block that the sequence keeps. A frame takes at least as many bytes of text
// as doubles, so the input's size bounds the block that a large file needs.
static loadResult loadSeqFrom(blockStream& s, size_t expected, fd_seq** seq) {
    *seq = nullptr;
    double first[PACKED_ON_STACK];
    packedFrames packed{first, PACKED_ON_STACK, 0, 0, nullptr, 0, expected};
    packedSink sink{packed, {}};
    loadResult r = loadInto(s, sink);
    if (r.error == loadError::none) {
        *seq = makeSeq(packed);
        if (*seq == nullptr) r = failed(loadError::noMemory, 0);
    }
    releasePacked(packed);
    return r;
}

loadResult loadSeqStream(FILE* fp, fd_seq** seq) {
    blockStream s;
    startStream(s, fp);
    struct stat st;
    const bool regular = fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    return loadSeqFrom(s, regular ? static_cast<size_t>(st.st_size) : 0, seq);
}

loadResult loadSeqBytes(const char* data, size_t size, fd_seq** seq) {
    blockStream s;
    startBytes(s, data, size);
    return loadSeqFrom(s, size, seq);
}

int loadMessage(char* buf, size_t size, loadError error, int line, const char* path) {
    switch (error) {
        case loadError::none:
        case loadError::noMemory:
            if (size > 0) buf[0] = '\0';
            return 0;
        case loadError::cannotOpen:
            return std::snprintf(buf, size, "cannot open %s.\n", path != nullptr ? path : "");
        case loadError::lineLength:
            return std::snprintf(buf, size, "error: readdata(): line length overflow at line %d.\n",
                                 line);
        case loadError::tooManyLines:
            return std::snprintf(buf, size, "error: readdata(): too many lines\n");
        case loadError::format:
            return std::snprintf(buf, size, "error: readdata(): illegal file format\n");
        case loadError::range:
            return std::snprintf(buf, size, "readdata(): strtod overflow at line %d.\n", line);
        case loadError::tooManyValues:
            return std::snprintf(buf, size,
                                 "readdata(): Number of value exceed MAXNVALUE at line %d\n", line);
        case loadError::readFailed:
            return std::snprintf(buf, size, "error: readdata(): fail to read file\n");
        case loadError::noContents:
            return std::snprintf(buf, size, "error: readdata(): no valid contents in file\n");
    }
    if (size > 0) buf[0] = '\0';
    return 0;
}

}  // namespace featdist
