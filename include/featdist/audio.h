/* featdist audio: the features of speech, made from its samples, for featdist's library.
 *
 * A library of its own, libfeatdist-audio (pkg-config featdist-audio), beside libfeatdist,
 * whose sequences it makes: it reads audio files with
 * libsndfile and transforms frames with kissfft. Every function checks its arguments and
 * returns a status code of featdist.h; none prints, ends the process or keeps global state.
 * A front end serves one thread at a time; any number of front ends may work at once.
 *
 * The features. One frame every 10 ms (a hop of round(rate / 100) samples), frame k made of
 * samples k * hop .. k * hop + window - 1, a window of round(rate / 40) samples (25 ms):
 *   - the samples as numbers of full scale (16-bit: / 32768; floats as they are), their
 *     difference with 0.97 times the sample before (0 before the first);
 *   - a Hamming window, 0.54 - 0.46 cos(2 pi n / (window - 1)), and the power of the FFT of
 *     the frame padded with zeros to the next power of two (nfft);
 *   - 24 triangular filters on the mel scale, mel(f) = 2595 log10(1 + f / 700), their edges
 *     spread evenly on it from 100 Hz to 8 kHz, each weighing the power of the bins it spans;
 *   - the natural log of each filter's sum (plus 1e-10), and of those logs the DCT-II,
 *     c_i = sum_m log_m cos(pi i (m + 0.5) / 24), for i = 1..12, each divided by 10, so that a
 *     frame distance between two words is a few units;
 *   - unless left out, a 13th value, the level: 10 log10(E / 0.5 + 1e-12) / 5, where E is the
 *     mean square of the windowed frame (the sum of the squares of its windowed samples over
 *     the sum of the squares of the window): 0 for a sine at full scale, -12 at 60 dB below.
 *     It is measured against full scale, so that it looks at no frame but its own.
 * A frame depends on no sample after its window: a stream gives each frame once its last
 * sample arrives, and the frames of the samples in pieces of any size are those of the
 * samples whole, bit for bit. A frame's time is that of its first sample, k * hop * 1000 /
 * rate ms to the microsecond, and its type 'A'. Rates from FEATDIST_AUDIO_MIN_RATE to FEATDIST_AUDIO_MAX_RATE:
 * below 16 kHz the filters would reach beyond the highest frequency the samples hold. */
#ifndef FEATDIST_AUDIO_H
#define FEATDIST_AUDIO_H

#include <stddef.h>

#include "featdist/featdist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FEATDIST_AUDIO_MIN_RATE 16000
#define FEATDIST_AUDIO_MAX_RATE 192000
#define FEATDIST_AUDIO_CEPSTRA 12   /* values a frame, and one more with the level */
#define FEATDIST_AUDIO_FRAME_MS 10.0
#define FEATDIST_AUDIO_TRIM_DB 35.0 /* a trim keeps the frames from the first to the last within
                                       this many dB of the loudest */

/* Options of the front end, or-ed together. */
enum {
    FEATDIST_AUDIO_NO_LEVEL = 1,  /* 12 values a frame: the cepstra alone */
    FEATDIST_AUDIO_TRIM = 2       /* featdist_audio_load: the frames from the first to the last
                                     within FEATDIST_AUDIO_TRIM_DB of the loudest (a word's
                                     templates and isolated words; never a stream) */
};

/* A front end: samples of one recording in, frames out, as they arrive.
 * featdist_frontend_new makes one for samples at rate Hz: FEATDIST_OK, FEATDIST_NULL_ARGUMENT,
 * FEATDIST_NO_MEMORY, FEATDIST_AUDIO_RATE (a rate it cannot take) or FEATDIST_BAD_OPTION (an
 * option unknown, or FEATDIST_AUDIO_TRIM, which a stream cannot apply).
 * featdist_frontend_feed_int16 and _float take the next n samples (any number, 0 too) and make
 * every frame whose window they complete: FEATDIST_OK, FEATDIST_NULL_ARGUMENT (samples null
 * with n above 0) or FEATDIST_NO_MEMORY (the stream is then over: every call after returns it).
 * A float that is not finite is taken as 0.
 * featdist_frontend_frames takes the frames made since it was last called: their values
 * (values room for room * featdist_frontend_dim doubles, frame by frame) and times (room for
 * room, or null), their number into *count; with too little room it takes none and returns
 * FEATDIST_BUFFER_TOO_SMALL (room 0 asks for the count). Once its buffers have grown to a
 * stream's largest piece, the front end allocates nothing more. */
typedef struct featdist_frontend featdist_frontend;
FEATDIST_API int featdist_frontend_new(int rate, int options, featdist_frontend** fe);
FEATDIST_API int featdist_frontend_dim(const featdist_frontend* fe);
FEATDIST_API int featdist_frontend_feed_int16(featdist_frontend* fe, const short* samples, size_t n);
FEATDIST_API int featdist_frontend_feed_float(featdist_frontend* fe, const float* samples, size_t n);
FEATDIST_API int featdist_frontend_frames(featdist_frontend* fe, double* values, double* times,
                                          size_t room, size_t* count);
FEATDIST_API void featdist_frontend_free(featdist_frontend* fe);

/* The features of an audio file (WAV, FLAC, Ogg and the other formats libsndfile reads, told
 * apart by their content), mono, of 16 bits or more or of floats, at a rate the front end
 * takes, into a new sequence *seq (null on failure) of at most maxframes frames (0:
 * FEATDIST_MAX_FRAMES): FEATDIST_OK, FEATDIST_CANNOT_OPEN, FEATDIST_NOT_AUDIO,
 * FEATDIST_AUDIO_CHANNELS, FEATDIST_AUDIO_SAMPLES (8-bit, or another encoding it cannot
 * take), FEATDIST_AUDIO_RATE, FEATDIST_READ_FAILED (a file cut short or unreadable),
 * FEATDIST_NO_CONTENTS (too short for one frame), FEATDIST_TOO_MANY_LINES (more frames than
 * maxframes), FEATDIST_NO_MEMORY, FEATDIST_NULL_ARGUMENT or FEATDIST_BAD_OPTION. */
FEATDIST_API int featdist_audio_load(const char* path, int maxframes, int options,
                                     featdist_seq** seq);

/* Whether the first size bytes of a file (at least 12 to tell) begin as an audio file that
 * featdist_audio_load may read, rather than a feature file: 1 or 0. */
FEATDIST_API int featdist_audio_is_audio(const void* head, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* FEATDIST_AUDIO_H */
