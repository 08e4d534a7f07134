// A recording transcribed as it arrives: its complete lines are read as they come, loaded a
// block at a time with featdist's reader, and fed to a stream, which decides each word once
// no later frame can change it; each word's line is written at once.
#include "stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "featdist/audio.h"

#include "loading.h"
#include "spot_report.h"

namespace programs::spot {

bool readsAsItArrives(const std::string& path, const spotOptions& o) {
    if (o.transcribe != transcription::words) return false;
    if (path == "-") return true;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

namespace {

// The frames read so far, and what the reader said of them.
struct arrival {
    int fd;
    std::string pending;      // bytes read after the last complete line
    bool ended = false;       // the end of the input was read
    int frames = 0;           // frames loaded so far
    featdist_seq* first = nullptr;  // the first block, which the templates were held against
    // The time stamps of frames timesFrom on: those of frames decided go once they are many.
    std::vector<double> times;
    long long timesFrom = 0;
};

// The time stamp of frame f.
double timeOf(const arrival& a, long long f) { return a.times[static_cast<size_t>(f - a.timesFrom)]; }

// Forgets the time stamps of the frames that the stream has decided, whose words are out, once
// they outnumber those kept: a stream's memory holds nothing per frame decided.
void forgetTimes(arrival& a, featdist_stream* stream) {
    long long decided = 0;
    featdist_stream_progress(stream, nullptr, nullptr, &decided);
    const long long drop = decided - a.timesFrom;
    if (drop <= 0 || drop < static_cast<long long>(a.times.size()) - drop) return;
    a.times.erase(a.times.begin(), a.times.begin() + drop);
    a.timesFrom = decided;
}

// Reads what has arrived, or the end, onto the bytes pending: 0, or errno when reading failed.
int readMore(arrival& a) {
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(a.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) a.ended = true;
        a.pending.append(buf, static_cast<size_t>(n));
        return 0;
    }
}

// Reads on until at least n bytes are pending or the input has ended. false on a read error.
bool fill(arrival& a, size_t n) {
    while (a.pending.size() < n && !a.ended)
        if (readMore(a) != 0) return false;
    return true;
}

// Reads on until at least one complete line has arrived, or the end; returns the complete
// lines (the last one without its line end at the end of the input), or "" at the end. errno
// in *error when reading failed.
std::string nextLines(arrival& a, int* error) {
    for (;;) {
        const size_t end = a.pending.rfind('\n');
        if (end != std::string::npos) {
            std::string lines = a.pending.substr(0, end + 1);
            a.pending.erase(0, end + 1);
            return lines;
        }
        if (a.ended) {
            std::string rest;
            rest.swap(a.pending);
            return rest;
        }
        if ((*error = readMore(a)) != 0) return "";
    }
}

// The reader's message for a rejected block, its line counted from the recording's start.
std::string readerMessage(const loadedFile& rec, int status, int line) {
    return unreadableMessage(loadedFile{rec.path, false, status, line, nullptr}, "featdist-spot");
}

// Takes the stream's decided words into lines of output.
std::string decidedLines(featdist_stream* stream, const searchPlan& plan, const loadedFile& rec,
                         const arrival& a) {
    size_t n = 0;
    featdist_stream_words(stream, nullptr, 0, &n);
    std::vector<featdist_match> words(n);
    featdist_stream_words(stream, words.data(), n, &n);
    std::string text;
    const corpus& c = *plan.files;
    for (const featdist_match& m : words)
        appendMatch(text, rec.path, c.files[c.refs[static_cast<size_t>(m.ref)]].path, m,
                    timeOf(a, m.start), timeOf(a, m.end), plan.options->precision);
    return text;
}

// The line that says the stream of rec failed with status: the word that reached the bound, or
// the status's message.
std::string failureMessage(featdist_stream* stream, const searchPlan& plan, const loadedFile& rec,
                           int status) {
    if (status != FEATDIST_BOUND) return statusMessage(rec, status);
    featdist_words_result r{};
    featdist_stream_result(stream, &r);
    return boundMessage(plan, rec, r.bound);
}

}  // namespace

namespace {

// A stream of one recording under way: what it has fed and what it has come to.
struct streamRun {
    const searchPlan& plan;
    loadedFile& rec;
    const lineWriter& write;
    arrival& a;
    featdist_stream* stream = nullptr;
    bool complete = true;  // every template could be used
    bool failed = false;   // the recording or the stream failed: it is over
    bool written = true;   // every line was written
};

void say(const std::string& text) { std::fputs(text.c_str(), stderr); }

// Feeds the frames of block to the stream, making the stream at the first block, whose frames
// the templates are held against as against a whole recording; writes the words decided. Takes
// block. false when the stream cannot go on.
bool feedBlock(streamRun& r, featdist_seq* block) {
    arrival& a = r.a;
    featdist_view view{};
    bool usable = featdist_seq_view(block, &view) == FEATDIST_OK;
    if (r.stream == nullptr) {
        a.first = block;
        r.rec.seq = block;
        searchResult told{{}, "", true};
        const std::vector<unsigned char> use = rolesIn(r.plan, r.rec, told);
        say(told.messages);
        r.complete = told.complete;
        const spotOptions& o = *r.plan.options;
        const int made = featdist_stream_new_v2(r.plan.refset, use.data(), featdist_seq_dim(block), &o.costs,
                                                o.longestWait, &r.stream);
        if (made != FEATDIST_OK) {
            say(statusMessage(r.rec, made));
            r.failed = true;
            return false;
        }
    } else {
        // Every later frame of the recording as its first: one type, one number of values.
        usable = usable && featdist_check_frames(a.first, block) == FEATDIST_OK;
    }
    if (!usable) {
        say("featdist-spot: " + r.rec.path + ": its frames differ in vector type or number of values\n");
        r.failed = true;
        if (block != a.first) featdist_seq_free(block);
        return false;
    }
    forgetTimes(a, r.stream);
    const size_t at = a.times.size();
    a.times.resize(at + static_cast<size_t>(view.nframe));
    featdist_seq_times(block, a.times.data() + at, static_cast<size_t>(view.nframe), nullptr);
    a.frames += view.nframe;
    const int fed = featdist_stream_feed(r.stream, &view);
    if (block != a.first) featdist_seq_free(block);
    const std::string out = decidedLines(r.stream, r.plan, r.rec, a);
    if (!out.empty() && !r.write(out)) {
        r.written = false;
        return false;
    }
    if (fed != FEATDIST_OK) {
        say(failureMessage(r.stream, r.plan, r.rec, fed));
        r.failed = true;
        return false;
    }
    return true;
}

// A recording of feature lines: each block of complete lines read with featdist's reader.
void streamLines(streamRun& r) {
    arrival& a = r.a;
    for (;;) {
        int error = 0;
        const std::string lines = nextLines(a, &error);
        if (error != 0) {
            say(readerMessage(r.rec, FEATDIST_READ_FAILED, a.frames));
            r.failed = true;
            return;
        }
        if (lines.empty() && a.ended) return;
        featdist_seq* block = nullptr;
        int line = 0;
        const int status = featdist_load_memory(lines.data(), lines.size(), FEATDIST_MAX_FRAMES - a.frames, &block, &line);
        // A block of comments and empty lines holds no frame, and that is no fault.
        if (status == FEATDIST_NO_CONTENTS) continue;
        if (status != FEATDIST_OK) {
            say(readerMessage(r.rec, status, a.frames + line));
            r.failed = true;
            return;
        }
        if (!feedBlock(r, block)) return;
    }
}

#if FEATDIST_HAS_AUDIO
// The little-endian numbers of a WAV header.
uint32_t le16(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) | static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// The WAV header of a stream, its length unknown or not (as arecord and sox write one to a
// pipe): the samples' rate and kind; the header's bytes are let go, up to the first sample.
// FEATDIST_OK or the front end's code for what it cannot take; FEATDIST_READ_FAILED.
int wavHeader(arrival& a, int* rate, bool* floats) {
    if (!fill(a, 12)) return FEATDIST_READ_FAILED;
    a.pending.erase(0, 12);
    bool format = false;
    for (;;) {
        if (!fill(a, 8)) return FEATDIST_READ_FAILED;
        if (a.pending.size() < 8) return FEATDIST_NOT_AUDIO;
        const std::string id = a.pending.substr(0, 4);
        const uint32_t size = le32(a.pending, 4);
        if (id == "data") {
            a.pending.erase(0, 8);
            return format ? FEATDIST_OK : FEATDIST_NOT_AUDIO;
        }
        const size_t whole = 8 + size + (size & 1);
        if (whole > (1u << 20)) return FEATDIST_NOT_AUDIO;
        if (!fill(a, whole)) return FEATDIST_READ_FAILED;
        if (a.pending.size() < whole) return FEATDIST_NOT_AUDIO;
        if (id == "fmt " && size >= 16) {
            uint32_t tag = le16(a.pending, 8);
            if (tag == 0xfffe && size >= 40) tag = le16(a.pending, 8 + 24);  // WAVE_FORMAT_EXTENSIBLE: its subformat
            const uint32_t channels = le16(a.pending, 10), bits = le16(a.pending, 22);
            *rate = static_cast<int>(le32(a.pending, 12));
            if (channels != 1) return FEATDIST_AUDIO_CHANNELS;
            if (!((tag == 1 && bits == 16) || (tag == 3 && bits == 32))) return FEATDIST_AUDIO_SAMPLES;
            if (*rate < FEATDIST_AUDIO_MIN_RATE || *rate > FEATDIST_AUDIO_MAX_RATE) return FEATDIST_AUDIO_RATE;
            *floats = tag == 3;
            format = true;
        }
        a.pending.erase(0, whole);
    }
}

// A recording of WAV samples, 16-bit or float: made into frames by the front end as they arrive.
void streamWav(streamRun& r) {
    arrival& a = r.a;
    int rate = 0;
    bool floats = false;
    const auto refuse = [&r](int status) {
        say("featdist-spot: " + r.rec.path + ": " + featdist_status_message(status) + "\n");
        r.failed = true;
    };
    if (const int status = wavHeader(a, &rate, &floats); status != FEATDIST_OK) return refuse(status);
    featdist_frontend* fe = nullptr;
    if (const int status = featdist_frontend_new(rate, r.plan.options->audio & FEATDIST_AUDIO_NO_LEVEL, &fe); status != FEATDIST_OK)
        return refuse(status);
    const size_t width = floats ? 4 : 2;
    const auto dim = static_cast<size_t>(featdist_frontend_dim(fe));
    std::vector<short> shorts;
    std::vector<float> fl;
    std::vector<double> values, times;
    std::vector<featdist_frame> frames;
    while (!r.failed && r.written) {
        if (!fill(a, a.pending.size() + 1)) {
            refuse(FEATDIST_READ_FAILED);
            break;
        }
        const size_t n = a.pending.size() / width;
        if (n == 0 && a.ended) break;
        int fed = FEATDIST_OK;
        if (floats) {
            fl.resize(n);
            std::memcpy(fl.data(), a.pending.data(), n * 4);
            fed = featdist_frontend_feed_float(fe, fl.data(), n);
        } else {
            shorts.resize(n);
            std::memcpy(shorts.data(), a.pending.data(), n * 2);
            fed = featdist_frontend_feed_int16(fe, shorts.data(), n);
        }
        a.pending.erase(0, n * width);
        if (fed != FEATDIST_OK) {
            refuse(fed);
            break;
        }
        size_t made = 0;
        featdist_frontend_frames(fe, nullptr, nullptr, 0, &made);
        if (made > 0) {
            values.resize(made * dim);
            times.resize(made);
            featdist_frontend_frames(fe, values.data(), times.data(), made, &made);
            frames.resize(made);
            for (size_t f = 0; f < made; ++f) frames[f] = {times[f], values.data() + f * dim, static_cast<int>(dim), 'A'};
            featdist_seq* block = nullptr;
            if (const int status = featdist_seq_new(frames.data(), static_cast<int>(made), &block); status != FEATDIST_OK) {
                refuse(status);
                break;
            }
            if (!feedBlock(r, block)) break;
        }
        if (a.ended && a.pending.size() < width) break;
    }
    featdist_frontend_free(fe);
}

// Whether the input begins as a WAV file rather than feature lines. A read error is the
// reader's to say, as it reads on.
bool beginsAsWav(arrival& a) {
    return fill(a, 12) && featdist_audio_is_audio(a.pending.data(), a.pending.size()) != 0 &&
           a.pending.compare(0, 4, "RIFF") == 0;
}
#endif

}  // namespace

bool streamRecording(const searchPlan& plan, int64_t k, const lineWriter& write) {
    const corpus& c = *plan.files;
    const loadedFile& file = c.files[c.tests[static_cast<size_t>(k)]];
    loadedFile rec{file.path, true, FEATDIST_OK, 0, nullptr};
    arrival a;
    a.fd = rec.path == "-" ? 0 : ::open(rec.path.c_str(), O_RDONLY);
    if (a.fd < 0) {
        say(readerMessage(rec, FEATDIST_CANNOT_OPEN, 0));
        return false;
    }
    // A template that cannot be used leaves the run incomplete, yet the stream gives every
    // word of the recording; a failure of the recording or of the stream ends it.
    streamRun r{plan, rec, write, a};
#if FEATDIST_HAS_AUDIO
    if (beginsAsWav(a)) {
        rec.audio = true;
        streamWav(r);
    } else {
        streamLines(r);
    }
#else
    streamLines(r);
#endif
    if (!r.failed && r.written) {
        if (r.stream == nullptr) {
            say(rec.audio ? "featdist-spot: " + rec.path + ": " + featdist_status_message(FEATDIST_NO_CONTENTS) + "\n"
                          : readerMessage(rec, FEATDIST_NO_CONTENTS, 0));
            r.failed = true;
        } else {
            const int finished = featdist_stream_finish(r.stream);
            const std::string out = decidedLines(r.stream, plan, rec, a);
            if (!out.empty() && !write(out)) r.written = false;
            if (finished != FEATDIST_OK) {
                say(failureMessage(r.stream, plan, rec, finished));
                r.failed = true;
            } else {
                featdist_words_result_v2 res{};
                featdist_stream_result_v2(r.stream, &res);
                say(waitMessage(plan, rec, res.waited));
            }
        }
    }
    featdist_stream_free(r.stream);
    featdist_seq_free(a.first);
    if (a.fd > 0) ::close(a.fd);
    return r.complete && !r.failed && r.written;
}

}  // namespace programs::spot
