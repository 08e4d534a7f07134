// A recording transcribed as it arrives: its complete lines are read as they come, loaded a
// block at a time with featdist's reader, and fed to a stream, which decides each word once
// no later frame can change it; each word's line is written at once.
#include "stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

// Reads on until at least one complete line has arrived, or the end; returns the complete
// lines (the last one without its line end at the end of the input), or "" at the end. errno
// in *error when reading failed.
std::string nextLines(arrival& a, int* error) {
    char buf[1 << 16];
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
        const ssize_t n = ::read(a.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = errno;
            return "";
        }
        if (n == 0) a.ended = true;
        a.pending.append(buf, static_cast<size_t>(n));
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

bool streamRecording(const searchPlan& plan, int64_t k, const lineWriter& write) {
    const corpus& c = *plan.files;
    const loadedFile& file = c.files[c.tests[static_cast<size_t>(k)]];
    loadedFile rec{file.path, true, FEATDIST_OK, 0, nullptr};
    bool written = true;
    auto say = [](const std::string& text) { std::fputs(text.c_str(), stderr); };
    arrival a;
    a.fd = rec.path == "-" ? 0 : ::open(rec.path.c_str(), O_RDONLY);
    if (a.fd < 0) {
        say(readerMessage(rec, FEATDIST_CANNOT_OPEN, 0));
        return false;
    }
    featdist_stream* stream = nullptr;
    // A template that cannot be used leaves the run incomplete, yet the stream gives every
    // word of the recording; a failure of the recording or of the stream ends it.
    bool complete = true, failed = false;
    for (;;) {
        int error = 0;
        const std::string lines = nextLines(a, &error);
        if (error != 0) {
            say(readerMessage(rec, FEATDIST_READ_FAILED, a.frames));
            failed = true;
            break;
        }
        if (lines.empty() && a.ended) break;
        featdist_seq* block = nullptr;
        int line = 0;
        const int status = featdist_load_memory(lines.data(), lines.size(),
                                                FEATDIST_MAX_FRAMES - a.frames, &block, &line);
        // A block of comments and empty lines holds no frame, and that is no fault.
        if (status == FEATDIST_NO_CONTENTS) continue;
        if (status != FEATDIST_OK) {
            say(readerMessage(rec, status, a.frames + line));
            failed = true;
            break;
        }
        featdist_view view{};
        bool usable = featdist_seq_view(block, &view) == FEATDIST_OK;
        if (stream == nullptr) {
            // The templates are held against the first frames, as against a whole recording.
            a.first = block;
            rec.seq = block;
            searchResult told{{}, "", true};
            const std::vector<unsigned char> use = rolesIn(plan, rec, told);
            say(told.messages);
            complete = told.complete;
            const int made = featdist_stream_new_v2(plan.refset, use.data(), featdist_seq_dim(block),
                                                    &plan.options->costs, plan.options->longestWait, &stream);
            if (made != FEATDIST_OK) {
                say(statusMessage(rec, made));
                failed = true;
                break;
            }
        } else {
            // Every later frame of the recording as its first: one type, one number of values.
            usable = usable && featdist_check_frames(a.first, block) == FEATDIST_OK;
        }
        if (!usable) {
            say("featdist-spot: " + rec.path + ": its frames differ in vector type or number of values\n");
            failed = true;
            if (block != a.first) featdist_seq_free(block);
            break;
        }
        forgetTimes(a, stream);
        const size_t at = a.times.size();
        a.times.resize(at + static_cast<size_t>(view.nframe));
        featdist_seq_times(block, a.times.data() + at, static_cast<size_t>(view.nframe), nullptr);
        a.frames += view.nframe;
        const int fed = featdist_stream_feed(stream, &view);
        if (block != a.first) featdist_seq_free(block);
        const std::string out = decidedLines(stream, plan, rec, a);
        if (!out.empty() && !write(out)) {
            written = false;
            break;
        }
        if (fed != FEATDIST_OK) {
            say(failureMessage(stream, plan, rec, fed));
            failed = true;
            break;
        }
    }
    if (!failed && written) {
        if (stream == nullptr) {
            say(readerMessage(rec, FEATDIST_NO_CONTENTS, 0));
            failed = true;
        } else {
            const int finished = featdist_stream_finish(stream);
            const std::string out = decidedLines(stream, plan, rec, a);
            if (!out.empty() && !write(out)) written = false;
            if (finished != FEATDIST_OK) {
                say(failureMessage(stream, plan, rec, finished));
                failed = true;
            } else {
                featdist_words_result_v2 r{};
                featdist_stream_result_v2(stream, &r);
                say(waitMessage(plan, rec, r.waited));
            }
        }
    }
    featdist_stream_free(stream);
    featdist_seq_free(a.first);
    if (a.fd > 0) ::close(a.fd);
    return complete && !failed && written;
}

}  // namespace programs::spot
