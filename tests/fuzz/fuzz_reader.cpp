// Feeds arbitrary bytes to the feature file reader through a memory stream and checks what
// every load must satisfy, whatever the input: the result is a frame count, 0 or -1; a failure
// writes exactly one known message to stderr and a success none; nothing goes to stdout;
// every returned frame has 0..MAXNVALUE values; the record after the last one is untouched.
// Then loads the bytes again, from a stream and from memory, and holds the library's loader to
// the plain reader: the same result, the same message, the same frames, and the same check of
// the sequence against itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/plain_reader.h"
#include "../support/records.h"
#include "featdist/featdist.h"

using namespace featdist;

namespace {

featureFrame frames[MAXNFRAME];
featureFrame plainFrames[MAXNFRAME];

FILE* openBytes(const uint8_t* data, size_t size) {
    // fmemopen refuses a zero size; an empty file reads the same from /dev/null.
    FILE* fp = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "r")
                        : std::fopen("/dev/null", "r");
    if (fp == nullptr) std::abort();
    return fp;
}

// The messages the reader may write, each with its "%d" (if any) cut off.
bool knownMessage(const std::string& m) {
    static const char* const fixed[] = {
        "error: readdata(): too many lines\n",
        "error: readdata(): illegal file format\n",
        "error: readdata(): fail to read file\n",
        "error: readdata(): no valid contents in file\n",
    };
    for (const char* f : fixed)
        if (m == f) return true;
    static const struct {
        const char* head;
        const char* tail;
    } numbered[] = {
        {"error: readdata(): line length overflow at line ", ".\n"},
        {"readdata(): strtod overflow at line ", ".\n"},
        {"readdata(): Number of value exceed MAXNVALUE at line ", "\n"},
    };
    for (auto& n : numbered) {
        size_t h = std::strlen(n.head), t = std::strlen(n.tail);
        if (m.size() <= h + t || m.compare(0, h, n.head) != 0 ||
            m.compare(m.size() - t, t, n.tail) != 0)
            continue;
        std::string num = m.substr(h, m.size() - h - t);
        if (num.find_first_not_of("0123456789") != std::string::npos) return false;
        return std::stol(num) < MAXNFRAME;  // the number of data lines accepted before
    }
    return false;
}

[[noreturn]] void fail(const char* what, int n, const std::string& err) {
    std::fprintf(stderr, "invariant broken: %s (result %d, stderr \"%s\")\n", what, n,
                 err.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* fp = openBytes(data, size);

    char* errBuf = nullptr;
    size_t errLen = 0;
    char* outBuf = nullptr;
    size_t outLen = 0;
    FILE* errStream = open_memstream(&errBuf, &errLen);
    FILE* outStream = open_memstream(&outBuf, &outLen);
    FILE* realErr = stderr;
    FILE* realOut = stdout;

    std::memset(frames, 0xA5, sizeof frames);
    stderr = errStream;
    stdout = outStream;
    int n = readdata(frames, fp);
    stderr = realErr;
    stdout = realOut;

    std::fclose(errStream);
    std::fclose(outStream);
    std::fclose(fp);
    std::string err(errBuf, errLen), out(outBuf, outLen);
    std::free(errBuf);
    std::free(outBuf);

    if (!out.empty()) fail("wrote to stdout", n, err);
    if (n >= 1 && n <= MAXNFRAME) {
        if (!err.empty()) fail("message after a successful load", n, err);
        for (int i = 0; i < n; ++i)
            if (frames[i].nvalue < 0 || frames[i].nvalue > MAXNVALUE) fail("nvalue out of range", n, err);
        if (n < MAXNFRAME) {
            featureFrame untouched;
            std::memset(&untouched, 0xA5, sizeof untouched);
            if (std::memcmp(&frames[n], &untouched, sizeof untouched) != 0)
                fail("record after the last frame written", n, err);
        }
    } else if (n == 0 || n == -1) {
        if (!knownMessage(err)) fail("not exactly one known message", n, err);
        if ((n == 0) != (err == "error: readdata(): no valid contents in file\n"))
            fail("result 0 and the no-contents message go together", n, err);
    } else {
        fail("result out of range", n, err);
    }

    fp = openBytes(data, size);
    const loadResult want = plainLoadFeatures(fp, plainFrames);
    std::fclose(fp);

    static featureSeq seq;
    for (int memory = 0; memory < 2; ++memory) {
        featdist_seq* loaded = nullptr;
        int line = 0, status;
        if (memory) {
            status = featdist_load_memory(data, size, 0, &loaded, &line);
        } else {
            fp = openBytes(data, size);
            status = featdist_load_stream(fp, 0, &loaded, &line);
            std::fclose(fp);
        }
        char message[128];
        featdist_load_message(message, sizeof message, status, line, "", nullptr);
        if (status != want.status || err != message || line != want.line ||
            featdist_seq_nframe(loaded) != want.nframe)
            fail("loaded sequence's result differs from the plain reader's", n, err);
        for (int i = 0; i < featdist_seq_nframe(loaded); ++i) {
            featdist_frame f;
            if (featdist_seq_frame(loaded, i, &f) != FEATDIST_OK ||
                std::memcmp(&f.time, &plainFrames[i].time, sizeof(double)) != 0 ||
                f.type != plainFrames[i].type || f.nvalue != plainFrames[i].nvalue ||
                std::memcmp(f.values, plainFrames[i].value, sizeof(double) * f.nvalue) != 0)
                fail("loaded frame differs from the plain reader's", n, err);
        }
        if (loaded != nullptr) {
            std::memcpy(seq.frames, plainFrames, sizeof(featureFrame) * want.nframe);
            seq.nframe = want.nframe;
            if (featdist_check_frames(loaded, loaded) != checkFrames(seq, seq))
                fail("sequence's check differs from the frames'", n, err);
        }
        featdist_seq_free(loaded);
    }
    return 0;
}
