// featdist/audio.h: the front end's C interface, and audio files read with libsndfile.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"

namespace {

using featdist::frontend;

// The encodings of libsndfile whose samples the front end takes: 16 bits or more, or floats,
// or a compressed format that decodes to them.
bool samplesTaken(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_DPCM_8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return false;
        default:
            return true;
    }
}

// Whether fp holds a WAV file whose data chunk is shorter than its header says: a file cut
// short, whose samples libsndfile would read as far as they go. A header that leaves the length
// unknown (as a stream's does, written before its end: 0, or 2^31 - 1 and more) says nothing.
bool wavCutShort(FILE* fp) {
    unsigned char head[12];
    if (std::fread(head, 1, 12, fp) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    long at = 12;
    unsigned char chunk[8];
    while (std::fseek(fp, at, SEEK_SET) == 0 && std::fread(chunk, 1, 8, fp) == 8) {
        const unsigned long size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | static_cast<unsigned long>(chunk[7]) << 24;
        if (std::memcmp(chunk, "data", 4) != 0) {
            at += 8 + static_cast<long>(size + (size & 1));
            continue;
        }
        if (size == 0 || size >= 0x7fffffffUL) return false;
        if (std::fseek(fp, 0, SEEK_END) != 0) return false;
        const long end = std::ftell(fp);
        return end >= 0 && static_cast<unsigned long>(end - at - 8) < size;
    }
    return false;
}

// The frames of the open file into f, a block of samples at a time.
int readInto(SNDFILE* file, frontend& f) {
    float block[4096];
    for (;;) {
        const sf_count_t n = sf_readf_float(file, block, 4096);
        if (n < 0) return FEATDIST_READ_FAILED;
        if (n == 0) break;
        if (const int status = featdist::feedSamples(f, block, static_cast<size_t>(n)); status != FEATDIST_OK)
            return status;
        if (n < 4096) break;
    }
    return sf_error(file) == SF_ERR_NO_ERROR ? FEATDIST_OK : FEATDIST_READ_FAILED;
}

// The frames made, from the first to the last within the trim of the loudest where asked, into
// a new sequence.
int sequenceOf(const frontend& f, bool trim, int maxframes, featdist_seq** seq) {
    size_t first = 0, end = f.made;
    if (trim && f.made > 0) {
        double loudest = f.levels[0];
        for (size_t k = 1; k < f.made; ++k) loudest = std::max(loudest, f.levels[k]);
        const double floor = loudest - FEATDIST_AUDIO_TRIM_DB / 5.0;
        while (first < end && !(f.levels[first] > floor)) ++first;
        while (end > first && !(f.levels[end - 1] > floor)) --end;
        // Digital silence throughout: every frame is as loud as the loudest.
        if (first == end) first = 0, end = f.made;
    }
    if (end == first) return FEATDIST_NO_CONTENTS;
    if (end - first > static_cast<size_t>(maxframes)) return FEATDIST_TOO_MANY_LINES;
    auto* frames = static_cast<featdist_frame*>(std::calloc(end - first, sizeof(featdist_frame)));
    if (frames == nullptr) return FEATDIST_NO_MEMORY;
    for (size_t k = first; k < end; ++k)
        frames[k - first] = {f.times[k] - f.times[first], f.values + k * static_cast<size_t>(f.dim), f.dim, 'A'};
    const int status = featdist_seq_new(frames, static_cast<int>(end - first), seq);
    std::free(frames);
    return status;
}

}  // namespace

extern "C" {

int featdist_frontend_new(int rate, int options, featdist_frontend** fe) {
    if (fe == nullptr) return FEATDIST_NULL_ARGUMENT;
    *fe = nullptr;
    if ((options & ~FEATDIST_AUDIO_NO_LEVEL) != 0) return FEATDIST_BAD_OPTION;
    if (rate < FEATDIST_AUDIO_MIN_RATE || rate > FEATDIST_AUDIO_MAX_RATE) return FEATDIST_AUDIO_RATE;
    *fe = featdist::newFrontend(rate, options);
    return *fe != nullptr ? FEATDIST_OK : FEATDIST_NO_MEMORY;
}

int featdist_frontend_dim(const featdist_frontend* fe) { return fe != nullptr ? fe->dim : 0; }

int featdist_frontend_feed_int16(featdist_frontend* fe, const short* samples, size_t n) {
    if (fe == nullptr || (samples == nullptr && n > 0)) return FEATDIST_NULL_ARGUMENT;
    return featdist::feedSamples(*fe, samples, n);
}

int featdist_frontend_feed_float(featdist_frontend* fe, const float* samples, size_t n) {
    if (fe == nullptr || (samples == nullptr && n > 0)) return FEATDIST_NULL_ARGUMENT;
    return featdist::feedSamples(*fe, samples, n);
}

int featdist_frontend_frames(featdist_frontend* fe, double* values, double* times, size_t room,
                             size_t* count) {
    if (count != nullptr) *count = 0;
    if (fe == nullptr || (values == nullptr && room > 0)) return FEATDIST_NULL_ARGUMENT;
    if (count != nullptr) *count = fe->made;
    if (room < fe->made) return FEATDIST_BUFFER_TOO_SMALL;
    if (fe->made > 0) {
        std::memcpy(values, fe->values, fe->made * static_cast<size_t>(fe->dim) * sizeof(double));
        if (times != nullptr) std::memcpy(times, fe->times, fe->made * sizeof(double));
    }
    fe->made = 0;
    return FEATDIST_OK;
}

void featdist_frontend_free(featdist_frontend* fe) { featdist::freeFrontend(fe); }

int featdist_audio_load(const char* path, int maxframes, int options, featdist_seq** seq) {
    if (seq == nullptr) return FEATDIST_NULL_ARGUMENT;
    *seq = nullptr;
    if (path == nullptr) return FEATDIST_NULL_ARGUMENT;
    if ((options & ~(FEATDIST_AUDIO_NO_LEVEL | FEATDIST_AUDIO_TRIM)) != 0 || maxframes < 0 ||
        maxframes > FEATDIST_MAX_FRAMES)
        return FEATDIST_BAD_OPTION;
    if (maxframes == 0) maxframes = FEATDIST_MAX_FRAMES;
    // Opened once: whether it can be opened at all is told apart from whether it is audio.
    FILE* fp = std::fopen(path, "rb");
    if (fp == nullptr) return FEATDIST_CANNOT_OPEN;
    const bool cutShort = wavCutShort(fp);
    SF_INFO info{};
    // libsndfile reads the descriptor from where it stands, which stdio's buffer has left
    // anywhere: back to the start of the file first.
    SNDFILE* file = ::lseek(fileno(fp), 0, SEEK_SET) == 0 ? sf_open_fd(fileno(fp), SFM_READ, &info, SF_FALSE) : nullptr;
    if (file == nullptr) {
        std::fclose(fp);
        return FEATDIST_NOT_AUDIO;
    }
    int status = FEATDIST_OK;
    if (info.channels != 1)
        status = FEATDIST_AUDIO_CHANNELS;
    else if (!samplesTaken(info.format))
        status = FEATDIST_AUDIO_SAMPLES;
    else if (info.samplerate < FEATDIST_AUDIO_MIN_RATE || info.samplerate > FEATDIST_AUDIO_MAX_RATE)
        status = FEATDIST_AUDIO_RATE;
    frontend* f = nullptr;
    if (status == FEATDIST_OK) {
        // A front end keeps every frame's level beside its values, with them or not: a trim
        // goes by it.
        f = featdist::newFrontend(info.samplerate, options & FEATDIST_AUDIO_NO_LEVEL);
        if (f == nullptr) status = FEATDIST_NO_MEMORY;
    }
    if (status == FEATDIST_OK && cutShort) status = FEATDIST_READ_FAILED;
    if (status == FEATDIST_OK) status = readInto(file, *f);
    sf_close(file);
    std::fclose(fp);
    if (status == FEATDIST_OK) status = sequenceOf(*f, (options & FEATDIST_AUDIO_TRIM) != 0, maxframes, seq);
    featdist::freeFrontend(f);
    return status;
}

int featdist_audio_is_audio(const void* head, size_t size) {
    const auto* b = static_cast<const unsigned char*>(head);
    if (b == nullptr || size < 12) return 0;
    const auto is = [b](size_t at, const char* tag) { return std::memcmp(b + at, tag, std::strlen(tag)) == 0; };
    return (is(0, "RIFF") && is(8, "WAVE")) || (is(0, "RIFX") && is(8, "WAVE")) || is(0, "fLaC") ||
           is(0, "OggS") || (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) || is(0, ".snd");
}

}  // extern "C"
