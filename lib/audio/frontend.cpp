// The front end: samples in, frames of mel cepstra and the level out, as they arrive. The
// definition is in featdist/audio.h; here, how it is made cheap: the window, the filters and
// the DCT are worked out once, the samples still needed wait in one buffer that only grows to
// a stream's largest piece, and a frame allocates nothing.
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "frontend.h"

namespace featdist {

namespace {

constexpr int FILTERS = 24;
constexpr double LOW_HZ = 100.0, HIGH_HZ = 8000.0;
constexpr double PRE_EMPHASIS = 0.97;
constexpr double SCALE = 10.0;       // cepstra of speech span a few tens; after this, a few units
constexpr double LEVEL_DB = 5.0;     // dB of level per unit of the level value
constexpr double FULL_SCALE = 0.5;   // the mean square of a sine at full scale

double melOf(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double hzOf(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

template <class T>
T* allocate(size_t n) {
    return static_cast<T*>(std::calloc(n > 0 ? n : 1, sizeof(T)));
}

// Grows a buffer of n T to hold at least need, keeping its contents; false without memory.
template <class T>
bool reserve(T*& data, size_t& room, size_t need) {
    if (need <= room) return true;
    const size_t grown = std::max(need, 2 * room);
    auto* more = static_cast<T*>(std::realloc(data, grown * sizeof(T)));
    if (more == nullptr) return false;
    data = more;
    room = grown;
    return true;
}

// One frame of the samples at from (window of them, pre-emphasised): its cepstra into out,
// then its level, where the front end keeps it.
void makeFrame(frontend& f, const double* from, double* out, double* levelOut) {
    double energy = 0.0;
    for (int n = 0; n < f.window; ++n) {
        const double x = from[n] * f.hamming[n];
        energy += x * x;
        f.fftIn[n] = static_cast<float>(x);
    }
    kiss_fftr(static_cast<kiss_fftr_cfg>(f.fft), f.fftIn, static_cast<kiss_fft_cpx*>(f.fftOut));
    const auto* bins = static_cast<const kiss_fft_cpx*>(f.fftOut);
    for (int b = 0; b <= f.nfft / 2; ++b) {
        const double re = bins[b].r, im = bins[b].i;
        f.power[b] = re * re + im * im;
    }
    double logs[FILTERS];
    for (int m = 0; m < FILTERS; ++m) {
        double sum = 0.0;
        const filter& fl = f.filters[m];
        for (int b = 0; b < fl.count; ++b) sum += fl.weights[b] * f.power[fl.first + b];
        logs[m] = std::log(sum + 1e-10);
    }
    for (int i = 1; i <= FEATDIST_AUDIO_CEPSTRA; ++i) {
        double c = 0.0;
        for (int m = 0; m < FILTERS; ++m) c += logs[m] * f.dct[(i - 1) * FILTERS + m];
        out[i - 1] = c / SCALE;
    }
    const double level = 10.0 * std::log10(energy / f.windowEnergy / FULL_SCALE + 1e-12) / LEVEL_DB;
    if (f.dim > FEATDIST_AUDIO_CEPSTRA) out[FEATDIST_AUDIO_CEPSTRA] = level;
    *levelOut = level;
}

// Makes every frame whose window the samples waiting complete, and lets the samples before the
// next frame's window go.
int makeFrames(frontend& f) {
    size_t at = 0;
    while (f.waiting - at >= static_cast<size_t>(f.window)) {
        if (!reserve(f.values, f.valuesRoom, (f.made + 1) * static_cast<size_t>(f.dim)) ||
            !reserve(f.times, f.timesRoom, f.made + 1) || !reserve(f.levels, f.levelsRoom, f.made + 1))
            return f.status = FEATDIST_NO_MEMORY;
        makeFrame(f, f.samples + at, f.values + f.made * static_cast<size_t>(f.dim), f.levels + f.made);
        // To the microsecond, so that a time prints as the feature files write it.
        f.times[f.made] = std::round(static_cast<double>(f.next) * f.hop * 1e6 / f.rate) / 1000.0;
        ++f.made;
        ++f.next;
        at += static_cast<size_t>(f.hop);
    }
    if (at > 0) {
        f.waiting -= at;
        std::memmove(f.samples, f.samples + at, f.waiting * sizeof(double));
    }
    return FEATDIST_OK;
}

}  // namespace

frontend* newFrontend(int rate, int options) {
    auto* f = allocate<frontend>(1);
    if (f == nullptr) return nullptr;
    f->rate = rate;
    f->dim = (options & FEATDIST_AUDIO_NO_LEVEL) != 0 ? FEATDIST_AUDIO_CEPSTRA : FEATDIST_AUDIO_CEPSTRA + 1;
    f->hop = static_cast<int>(std::lround(rate / 100.0));
    f->window = static_cast<int>(std::lround(rate / 40.0));
    f->nfft = 1;
    while (f->nfft < f->window) f->nfft *= 2;
    f->hamming = allocate<double>(static_cast<size_t>(f->window));
    f->fftIn = allocate<float>(static_cast<size_t>(f->nfft));
    f->fftOut = allocate<kiss_fft_cpx>(static_cast<size_t>(f->nfft / 2 + 1));
    f->power = allocate<double>(static_cast<size_t>(f->nfft / 2 + 1));
    f->filters = allocate<filter>(FILTERS);
    f->dct = allocate<double>(static_cast<size_t>(FEATDIST_AUDIO_CEPSTRA) * FILTERS);
    f->fft = kiss_fftr_alloc(f->nfft, 0, nullptr, nullptr);
    if (f->hamming == nullptr || f->fftIn == nullptr || f->fftOut == nullptr || f->power == nullptr ||
        f->filters == nullptr || f->dct == nullptr || f->fft == nullptr) {
        freeFrontend(f);
        return nullptr;
    }
    const double pi = std::acos(-1.0);
    for (int n = 0; n < f->window; ++n) {
        f->hamming[n] = 0.54 - 0.46 * std::cos(2.0 * pi * n / (f->window - 1));
        f->windowEnergy += f->hamming[n] * f->hamming[n];
    }
    // The filters' edges, evenly spread on the mel scale; each weighs the bins it spans.
    double edges[FILTERS + 2];
    const double low = melOf(LOW_HZ), high = melOf(HIGH_HZ);
    for (int e = 0; e < FILTERS + 2; ++e) edges[e] = hzOf(low + (high - low) * e / (FILTERS + 1));
    for (int m = 0; m < FILTERS; ++m) {
        filter& fl = f->filters[m];
        const double lo = edges[m], mid = edges[m + 1], hi = edges[m + 2];
        fl.first = -1;
        double weights[8192];
        int count = 0;
        for (int b = 0; b <= f->nfft / 2 && count < 8192; ++b) {
            const double hz = static_cast<double>(b) * rate / f->nfft;
            const double w = std::min((hz - lo) / (mid - lo), (hi - hz) / (hi - mid));
            if (w <= 0) {
                if (fl.first >= 0) break;
                continue;
            }
            if (fl.first < 0) fl.first = b;
            weights[count++] = w;
        }
        if (fl.first < 0) fl.first = 0;
        fl.count = count;
        fl.weights = allocate<double>(static_cast<size_t>(count));
        if (fl.weights == nullptr) {
            freeFrontend(f);
            return nullptr;
        }
        std::copy(weights, weights + count, fl.weights);
    }
    for (int i = 1; i <= FEATDIST_AUDIO_CEPSTRA; ++i)
        for (int m = 0; m < FILTERS; ++m)
            f->dct[(i - 1) * FILTERS + m] = std::cos(pi / FILTERS * (m + 0.5) * i);
    f->status = FEATDIST_OK;
    return f;
}

void freeFrontend(frontend* f) {
    if (f == nullptr) return;
    if (f->filters != nullptr)
        for (int m = 0; m < FILTERS; ++m) std::free(f->filters[m].weights);
    std::free(f->filters);
    kiss_fftr_free(f->fft);
    for (void* p : {static_cast<void*>(f->hamming), static_cast<void*>(f->fftIn), f->fftOut,
                    static_cast<void*>(f->power), static_cast<void*>(f->dct), static_cast<void*>(f->samples),
                    static_cast<void*>(f->values), static_cast<void*>(f->times), static_cast<void*>(f->levels)})
        std::free(p);
    std::free(f);
}

namespace {

double fullScale(short x) { return x / 32768.0; }
double fullScale(float x) { return std::isfinite(x) ? static_cast<double>(x) : 0.0; }

template <class Sample>
int feedAny(frontend& f, const Sample* samples, size_t n) {
    if (f.status != FEATDIST_OK) return f.status;
    // The samples go in pieces of at most a second, so that the buffer holds a second and a
    // window at most, however large a piece.
    const auto most = static_cast<size_t>(f.rate);
    for (size_t done = 0; done < n;) {
        const size_t take = std::min(most, n - done);
        if (!reserve(f.samples, f.samplesRoom, f.waiting + take)) return f.status = FEATDIST_NO_MEMORY;
        for (size_t k = 0; k < take; ++k) {
            const double x = fullScale(samples[done + k]);
            f.samples[f.waiting + k] = x - PRE_EMPHASIS * f.last;
            f.last = x;
        }
        f.waiting += take;
        done += take;
        if (const int status = makeFrames(f); status != FEATDIST_OK) return status;
    }
    return FEATDIST_OK;
}

}  // namespace

int feedSamples(frontend& f, const short* samples, size_t n) { return feedAny(f, samples, n); }
int feedSamples(frontend& f, const float* samples, size_t n) { return feedAny(f, samples, n); }

}  // namespace featdist
