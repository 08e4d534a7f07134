// The front end's record and its steps, behind featdist/audio.h.
#pragma once

#include <cstddef>

#include "featdist/audio.h"

namespace featdist {

// A mel filter: its weights of the power bins first .. first + count - 1.
struct filter {
    int first;
    int count;
    double* weights;
};

}  // namespace featdist

struct featdist_frontend {
    int status;          // FEATDIST_OK, or FEATDIST_NO_MEMORY once a buffer could not grow
    int rate;            // samples a second
    int dim;             // values a frame
    int hop;             // samples from one frame's start to the next
    int window;          // samples a frame
    int nfft;            // the FFT's length: the window's, to the next power of two
    double* hamming;     // the window, and the sum of its squares
    double windowEnergy;
    void* fft;           // kissfft's state, and its input and output
    float* fftIn;
    void* fftOut;
    double* power;       // per bin, 0..nfft / 2
    featdist::filter* filters;
    double* dct;         // cos(pi i (m + 0.5) / 24), row i - 1 for cepstrum i
    double last;         // the last sample fed, for the pre-emphasis of the next
    double* samples;     // pre-emphasised, from the next frame's first sample on
    size_t waiting, samplesRoom;
    long long next;      // the next frame's index
    double* values;      // the frames made and not yet taken: values, times and levels
    double* times;
    double* levels;
    size_t made, valuesRoom, timesRoom, levelsRoom;
};

namespace featdist {

using frontend = featdist_frontend;

// A front end for samples at rate Hz (checked by the caller), or nullptr without memory.
frontend* newFrontend(int rate, int options);
void freeFrontend(frontend* f);

// Passes n samples on: 16-bit integers of full scale 32768, or floats of full scale 1 (one that
// is not finite taken as 0). The codes of featdist_frontend_feed_*.
int feedSamples(frontend& f, const short* samples, size_t n);
int feedSamples(frontend& f, const float* samples, size_t n);

}  // namespace featdist
