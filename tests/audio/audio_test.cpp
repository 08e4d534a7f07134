// The audio front end held to its definition: frames equal to a plain computation of it in
// doubles (a DFT by its sum, the filters, the logs and the DCT written out) within 1e-4 on a
// table of signals; the same frames bit for bit whatever pieces the samples come in; and every
// kind of bad audio file named by its status, through the library and through
// featdist-features.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/audio.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

// The frames of samples at rate by the definition, in doubles throughout.
std::vector<std::vector<double>> referenceFrames(const std::vector<double>& x, int rate) {
    const double pi = std::acos(-1.0);
    const int hop = static_cast<int>(std::lround(rate / 100.0)), window = static_cast<int>(std::lround(rate / 40.0));
    int nfft = 1;
    while (nfft < window) nfft *= 2;
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) y[n] = x[n] - 0.97 * (n > 0 ? x[n - 1] : 0.0);
    auto mel = [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); };
    std::vector<double> edges(26);
    for (int e = 0; e < 26; ++e) {
        const double m = mel(100.0) + (mel(8000.0) - mel(100.0)) * e / 25;
        edges[e] = 700.0 * (std::pow(10.0, m / 2595.0) - 1.0);
    }
    std::vector<std::vector<double>> frames;
    for (size_t k = 0; k * hop + window <= x.size(); ++k) {
        std::vector<double> w(static_cast<size_t>(window));
        double energy = 0, windowEnergy = 0;
        for (int n = 0; n < window; ++n) {
            const double h = 0.54 - 0.46 * std::cos(2 * pi * n / (window - 1));
            w[n] = y[k * hop + n] * h;
            energy += w[n] * w[n];
            windowEnergy += h * h;
        }
        std::vector<double> power(static_cast<size_t>(nfft / 2 + 1));
        for (int b = 0; b <= nfft / 2; ++b) {
            double re = 0, im = 0;
            for (int n = 0; n < window; ++n) {
                re += w[n] * std::cos(2 * pi * b * n / nfft);
                im -= w[n] * std::sin(2 * pi * b * n / nfft);
            }
            power[b] = re * re + im * im;
        }
        std::vector<double> logs(24), frame;
        for (int m = 0; m < 24; ++m) {
            double sum = 0;
            for (int b = 0; b <= nfft / 2; ++b) {
                const double hz = static_cast<double>(b) * rate / nfft;
                const double v = std::min((hz - edges[m]) / (edges[m + 1] - edges[m]),
                                          (edges[m + 2] - hz) / (edges[m + 2] - edges[m + 1]));
                if (v > 0) sum += v * power[b];
            }
            logs[m] = std::log(sum + 1e-10);
        }
        for (int i = 1; i <= 12; ++i) {
            double c = 0;
            for (int m = 0; m < 24; ++m) c += logs[m] * std::cos(pi / 24 * (m + 0.5) * i);
            frame.push_back(c / 10);
        }
        frame.push_back(10 * std::log10(energy / windowEnergy / 0.5 + 1e-12) / 5);
        frames.push_back(frame);
    }
    return frames;
}

// The frames and times of samples fed to a front end in pieces of the sizes pieces gives.
struct made {
    std::vector<double> values, times;
};

made framesOf(const std::vector<short>& samples, int rate, const std::vector<size_t>& pieces, int options = 0) {
    featdist_frontend* fe = nullptr;
    EXPECT_EQ(featdist_frontend_new(rate, options, &fe), FEATDIST_OK);
    made out;
    const auto take = [&] {
        size_t n = 0;
        featdist_frontend_frames(fe, nullptr, nullptr, 0, &n);
        const size_t dim = static_cast<size_t>(featdist_frontend_dim(fe)), at = out.times.size();
        out.values.resize((at + n) * dim);
        out.times.resize(at + n);
        EXPECT_EQ(featdist_frontend_frames(fe, out.values.data() + at * dim, out.times.data() + at, n, &n), FEATDIST_OK);
    };
    for (size_t at = 0, k = 0; at < samples.size(); ++k) {
        const size_t m = std::min(pieces[k % pieces.size()], samples.size() - at);
        EXPECT_EQ(featdist_frontend_feed_int16(fe, samples.data() + at, m), FEATDIST_OK);
        take();
        at += m;
    }
    featdist_frontend_free(fe);
    return out;
}

// A signal of a kind, n samples at rate, as 16-bit samples.
std::vector<short> signalOf(const std::string& kind, size_t n, int rate) {
    std::vector<short> s(n);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 3000.0);
    for (size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / rate;
        double v = 0;
        if (kind == "tone") v = 16000 * std::sin(2 * std::acos(-1.0) * 440 * t);
        if (kind == "noise") v = noise(rng);
        if (kind == "clipped") v = std::clamp(90000 * std::sin(2 * std::acos(-1.0) * 300 * t), -32768.0, 32767.0);
        s[k] = static_cast<short>(std::lround(v));
    }
    return s;
}

TEST(Audio, FramesAreThoseOfThePlainDefinition) {
    for (const int rate : {16000, 44100})
        for (const std::string kind : {"silence", "tone", "noise", "clipped"}) {
            const std::vector<short> s = signalOf(kind, static_cast<size_t>(rate) / 8, rate);
            std::vector<double> x(s.size());
            for (size_t k = 0; k < s.size(); ++k) x[k] = s[k] / 32768.0;
            const auto want = referenceFrames(x, rate);
            const made got = framesOf(s, rate, {s.size()});
            ASSERT_EQ(got.times.size(), want.size()) << kind << " at " << rate;
            ASSERT_GT(want.size(), 5u);
            for (size_t k = 0; k < want.size(); ++k) {
                EXPECT_DOUBLE_EQ(got.times[k], std::round(static_cast<double>(k) * std::lround(rate / 100.0) * 1e6 / rate) / 1000);
                for (size_t i = 0; i < 13; ++i)
                    EXPECT_NEAR(got.values[k * 13 + i], want[k][i], 1e-4) << kind << " at " << rate << ", frame " << k << ", value " << i;
            }
        }
    // Shorter than a window: no frame yet.
    const made none = framesOf(signalOf("tone", 399, 16000), 16000, {399});
    EXPECT_TRUE(none.times.empty());
}

TEST(Audio, ThePiecesGiveTheFramesOfTheWholeBitForBit) {
    const std::vector<short> s = signalOf("noise", 16000 * 3 / 2, 16000);
    const made whole = framesOf(s, 16000, {s.size()});
    std::mt19937 rng(3);
    for (int round = 0; round < 6; ++round) {
        std::vector<size_t> pieces;
        for (int k = 0; k < 8; ++k) pieces.push_back(1 + rng() % (round < 3 ? 50 : 5000));
        const made got = framesOf(s, 16000, pieces);
        ASSERT_EQ(got.values.size(), whole.values.size());
        EXPECT_EQ(std::memcmp(got.values.data(), whole.values.data(), whole.values.size() * sizeof(double)), 0);
        EXPECT_EQ(got.times, whole.times);
    }
    // Floats of the same values give the same frames; without the level, the cepstra alone.
    std::vector<float> f(s.size());
    for (size_t k = 0; k < s.size(); ++k) f[k] = static_cast<float>(s[k] / 32768.0);
    featdist_frontend* fe = nullptr;
    ASSERT_EQ(featdist_frontend_new(16000, FEATDIST_AUDIO_NO_LEVEL, &fe), FEATDIST_OK);
    EXPECT_EQ(featdist_frontend_dim(fe), 12);
    ASSERT_EQ(featdist_frontend_feed_float(fe, f.data(), f.size()), FEATDIST_OK);
    const size_t n = whole.times.size();
    std::vector<double> v(n * 12);
    size_t count = 0;
    EXPECT_EQ(featdist_frontend_frames(fe, v.data(), nullptr, n - 1, &count), FEATDIST_BUFFER_TOO_SMALL);
    ASSERT_EQ(featdist_frontend_frames(fe, v.data(), nullptr, n, &count), FEATDIST_OK);
    ASSERT_EQ(count, n);
    for (size_t k = 0; k < n; ++k)
        EXPECT_EQ(std::memcmp(v.data() + k * 12, whole.values.data() + k * 13, 12 * sizeof(double)), 0);
    featdist_frontend_free(fe);
    // What the front end cannot take.
    EXPECT_EQ(featdist_frontend_new(8000, 0, &fe), FEATDIST_AUDIO_RATE);
    EXPECT_EQ(fe, nullptr);
    EXPECT_EQ(featdist_frontend_new(16000, FEATDIST_AUDIO_TRIM, &fe), FEATDIST_BAD_OPTION);
    EXPECT_EQ(featdist_frontend_feed_int16(nullptr, nullptr, 0), FEATDIST_NULL_ARGUMENT);
}

// A WAV file: its header (as a file would say it) and its sample bytes.
std::string wavOf(int rate, int channels, int bits, const std::string& data, int format = 1) {
    std::string h;
    const auto u32 = [&h](uint32_t v) { for (int b = 0; b < 4; ++b) h += static_cast<char>(v >> (8 * b)); };
    const auto u16 = [&h](uint16_t v) { for (int b = 0; b < 2; ++b) h += static_cast<char>(v >> (8 * b)); };
    h += "RIFF";
    u32(static_cast<uint32_t>(36 + data.size()));
    h += "WAVEfmt ";
    u32(16);
    u16(static_cast<uint16_t>(format));
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * bits / 8));
    u16(static_cast<uint16_t>(channels * bits / 8));
    u16(static_cast<uint16_t>(bits));
    h += "data";
    u32(static_cast<uint32_t>(data.size()));
    return h + data;
}

std::string bytesOf(const std::vector<short>& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

class AudioFiles : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "featdist-audio-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    }
};

TEST_F(AudioFiles, BadAudioIsNamedByItsStatus) {
    const std::string tone = bytesOf(signalOf("tone", 8000, 16000));
    const std::string good = wavOf(16000, 1, 16, tone);
    const struct {
        const char* name;
        std::string bytes;
        int status;
        const char* message;
    } cases[] = {
        {"good.wav", good, FEATDIST_OK, ""},
        {"text.wav", "1 pnt 0 ms A: 1 2 3\n", FEATDIST_NOT_AUDIO, "the file is no audio file that can be read"},
        {"empty.wav", "", FEATDIST_NOT_AUDIO, "the file is no audio file that can be read"},
        {"stereo.wav", wavOf(16000, 2, 16, tone), FEATDIST_AUDIO_CHANNELS, "the audio has more than one channel: mono is needed"},
        {"eight.wav", wavOf(16000, 1, 8, tone), FEATDIST_AUDIO_SAMPLES,
         "the audio's samples are of 8 bits or of an encoding that cannot be taken: 16 bits or more, or floats, are needed"},
        {"slow.wav", wavOf(8000, 1, 16, tone), FEATDIST_AUDIO_RATE, "the audio's sample rate is outside 16000 to 192000 Hz"},
        {"short.wav", wavOf(16000, 1, 16, tone.substr(0, 600)), FEATDIST_NO_CONTENTS, "the file holds no data line"},
        {"header.wav", good.substr(0, 30), FEATDIST_NOT_AUDIO, "the file is no audio file that can be read"},
        {"cut.wav", good.substr(0, good.size() - 1000), FEATDIST_READ_FAILED, "reading the file failed"},
    };
    std::vector<std::string> args{"featdist-features", "-o", dir.string()};
    std::string wantErr;
    for (const auto& c : cases) {
        const std::string path = write(c.name, c.bytes);
        featdist_seq* seq = nullptr;
        EXPECT_EQ(featdist_audio_load(path.c_str(), 0, 0, &seq), c.status) << c.name;
        EXPECT_EQ(seq == nullptr, c.status != FEATDIST_OK) << c.name;
        if (seq != nullptr) {
            EXPECT_EQ(featdist_seq_dim(seq), 13);
        }
        featdist_seq_free(seq);
        args.push_back(path);
        if (c.status != FEATDIST_OK) wantErr += "featdist-features: " + path + ": " + c.message + "\n";
    }
    featdist_seq* seq = nullptr;
    EXPECT_EQ(featdist_audio_load((dir / "gone.wav").c_str(), 0, 0, &seq), FEATDIST_CANNOT_OPEN);
    // The program makes the good file, names every other in order, and ends with status 1.
    runRequest how;
    how.program = FEATDIST_FEATURES_BIN;
    how.argv = args;
    const runResult r = runProgram(how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, wantErr);
    featdist_seq* made = nullptr;
    int line = 0;
    ASSERT_EQ(featdist_load_path((dir / "good.txt").c_str(), 0, &made, &line), FEATDIST_OK);
    EXPECT_EQ(featdist_seq_nframe(made), 48);
    featdist_seq_free(made);
}

// A word between stretches of silence: the trim keeps the frames within 35 dB of the loudest,
// and the file's frames are those of its samples.
TEST_F(AudioFiles, TheTrimKeepsTheWord) {
    std::vector<short> s(16000, 0);
    const std::vector<short> tone = signalOf("tone", 4800, 16000);
    std::copy(tone.begin(), tone.end(), s.begin() + 6000);
    const std::string path = write("word.wav", wavOf(16000, 1, 16, bytesOf(s)));
    featdist_seq *whole = nullptr, *trimmed = nullptr;
    ASSERT_EQ(featdist_audio_load(path.c_str(), 0, 0, &whole), FEATDIST_OK);
    ASSERT_EQ(featdist_audio_load(path.c_str(), 0, FEATDIST_AUDIO_TRIM | FEATDIST_AUDIO_NO_LEVEL, &trimmed), FEATDIST_OK);
    EXPECT_EQ(featdist_seq_nframe(whole), 98);
    // The frames whose window holds some of the tone: from the 36th to the 65th.
    EXPECT_EQ(featdist_seq_nframe(trimmed), 32);
    EXPECT_EQ(featdist_seq_dim(trimmed), 12);
    const made direct = framesOf(s, 16000, {s.size()});
    featdist_frame f{};
    ASSERT_EQ(featdist_seq_frame(whole, 40, &f), FEATDIST_OK);
    EXPECT_EQ(std::memcmp(f.values, direct.values.data() + 40 * 13, 13 * sizeof(double)), 0);
    EXPECT_EQ(f.time, 400.0);
    featdist_seq_free(whole);
    featdist_seq_free(trimmed);
}

// featdist-matrix and featdist-spot take audio files where they take feature files, told apart
// by their content, with the front end's options: a D equals featdist's for the frames that
// featdist_audio_load makes, and a bad audio file is named in the front end's words.
TEST_F(AudioFiles, TheProgramsReadAudioAsFeatures) {
    std::vector<short> word = signalOf("noise", 16000, 16000), take = signalOf("tone", 16000, 16000);
    for (size_t k = 0; k < 4000; ++k) word[k] = take[k] = 0;  // silence first, for the trim
    const std::string a = write("a.wav", wavOf(16000, 1, 16, bytesOf(word)));
    const std::string b = write("b.wav", wavOf(16000, 1, 16, bytesOf(take)));
    const std::string stereo = write("stereo.wav", wavOf(16000, 2, 16, bytesOf(take)));
    featdist_seq *sa = nullptr, *sb = nullptr;
    ASSERT_EQ(featdist_audio_load(a.c_str(), 0, FEATDIST_AUDIO_TRIM, &sa), FEATDIST_OK);
    ASSERT_EQ(featdist_audio_load(b.c_str(), 0, FEATDIST_AUDIO_TRIM, &sb), FEATDIST_OK);
    featdist_view va{}, vb{};
    featdist_seq_view(sa, &va);
    featdist_seq_view(sb, &vb);
    featdist_workspace* ws = featdist_workspace_new();
    featdist_result r{};
    ASSERT_EQ(featdist_align(ws, &va, &vb, FEATDIST_KEEP_D, &r), FEATDIST_OK);
    char d[64];
    std::snprintf(d, sizeof d, "%f", r.D);
    featdist_workspace_free(ws);
    featdist_seq_free(sa);
    featdist_seq_free(sb);
    runRequest how;
    how.program = FEATDIST_MATRIX_BIN;
    how.argv = {"featdist-matrix", "--trim", "-r", a, "-t", b, "-t", stereo};
    const runResult m = runProgram(how);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.out, "ref\ttest\tD\tstatus\n" + a + "\t" + b + "\t" + d + "\tok\n" + a + "\t" + stereo + "\t\tunreadable\n");
    EXPECT_EQ(m.err, "featdist-matrix: " + stereo + ": the audio has more than one channel: mono is needed\n");
    // featdist-spot trims the template, never the recording: its one segment spans the trimmed
    // frames of the recording, which hold no silence to leave out.
    how.program = FEATDIST_SPOT_BIN;
    how.argv = {"featdist-spot", "--trim", "--no-level", "-r", a, "-t", b};
    const runResult s = runProgram(how);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out.rfind("recording\ttemplate\tstart\tend\tstart_ms\tend_ms\tD\n" + b + "\t" + a + "\t", 0), 0u) << s.out;
}

// A WAV stream (a header whose length is unknown, as arecord writes one to a pipe), read as it
// arrives in small pieces through a FIFO: featdist-spot's transcription prints the lines of the
// whole file; a stream the front end cannot take is named.
TEST_F(AudioFiles, AWavStreamIsTranscribedAsItArrives) {
    std::vector<short> s(16000 * 3, 0), w1 = signalOf("tone", 4000, 16000), w2 = signalOf("noise", 4000, 16000);
    std::copy(w1.begin(), w1.end(), s.begin() + 4000);
    std::copy(w2.begin(), w2.end(), s.begin() + 20000);
    std::copy(w1.begin(), w1.end(), s.begin() + 36000);
    const std::string rec = write("rec.wav", wavOf(16000, 1, 16, bytesOf(s)));
    write("w1.wav", wavOf(16000, 1, 16, bytesOf(w1)));
    write("w2.wav", wavOf(16000, 1, 16, bytesOf(w2)));
    std::string stream = wavOf(16000, 1, 16, bytesOf(s));
    for (int b = 40; b < 44; ++b) stream[static_cast<size_t>(b)] = '\xff';  // the data's length unknown
    runRequest how;
    how.program = FEATDIST_SPOT_BIN;
    how.dir = dir.string();
    how.argv = {"featdist-spot", "--transcribe", "-r", "w1.wav", "-r", "w2.wav", "-t", "rec.wav"};
    const runResult whole = runProgram(how);
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 4) << whole.out;
    const fs::path fifo = dir / "rec.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        std::jthread writer([&fifo, &stream] {
            std::ofstream out(fifo, std::ios::binary);
            for (size_t at = 0; at < stream.size(); at += 997) {
                out.write(stream.data() + at, static_cast<std::streamsize>(std::min<size_t>(997, stream.size() - at)));
                out.flush();
            }
        });
        how.argv.back() = "rec.fifo";
        const runResult arrived = runProgram(how);
        std::string want = whole.out;
        for (size_t at; (at = want.find("rec.wav\t")) != std::string::npos;) want.replace(at, 7, "rec.fifo");
        EXPECT_EQ(arrived.out, want);
        EXPECT_EQ(arrived.err, "");
        EXPECT_EQ(arrived.status, 0);
    }
    write("stereo.wav", wavOf(16000, 2, 16, bytesOf(s)));
    how.argv.back() = "-";
    how.stdinFrom = (dir / "stereo.wav").string();
    const runResult stereo = runProgram(how);
    EXPECT_EQ(stereo.status, 1);
    EXPECT_EQ(stereo.out, "recording\ttemplate\tstart\tend\tstart_ms\tend_ms\tD\n");
    EXPECT_EQ(stereo.err, "featdist-spot: -: the audio has more than one channel: mono is needed\n");
}

}  // namespace
