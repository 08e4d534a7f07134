#!/usr/bin/python3
"""Turn a 16-bit mono WAV file into a featdist feature file of mel-cepstral frames.

Usage: wav2feat.py [--energy] IN.wav OUT.txt [COMMENT]

The WAV file must be sampled at 16 kHz or more; lower rates are refused rather than turned
into features whose upper filters hold nothing.

One frame every 10 ms: a 25 ms Hamming window of the pre-emphasised signal, the power of
its FFT, 24 triangular mel filters from 100 Hz to 8 kHz, the natural log of each filter's
energy, and the DCT-II of those logs. Coefficients 1 to 12 are kept (c0, the loudness, is
dropped) and divided by SCALE, so that a frame distance between two words is a few units
and no accumulated distance comes near featdist's bound of 10000. Silence before and after
the word is cut off. With --energy a 13th value follows: the frame's energy in dB below that of
the file's loudest frame, over 5 (0 at the loudest, -12 at 60 dB below). Without it, silence
has cepstra near zero, nearer to many a word than another voice saying it; spotting words in
recordings with pauses needs it. Needs numpy (Debian: python3-numpy).
"""
import sys
import wave

import numpy as np

FRAME_MS = 10.0
WINDOW_MS = 25.0
NFILTERS = 24
NCEPS = 12
FMIN, FMAX = 100.0, 8000.0
MIN_RATE = int(2 * FMAX)  # below it the upper filters would lie beyond the Nyquist frequency
SCALE = 10.0          # cepstra of speech span a few tens; after this, a few units
SILENCE_DB = 35.0     # frames this far below the loudest one count as silence
ENERGY_DB = 5.0       # with --energy, dB below the loudest frame per unit of the energy value


def read_wav(path):
    try:
        w = wave.open(path, "rb")
    except FileNotFoundError:
        sys.exit(f"{path}: no such file")
    except (OSError, EOFError, wave.Error) as e:
        reason = str(e) or "too short"
        sys.exit(f"{path}: not a WAV file that can be read ({reason}); convert it first, for "
                 f"example with sox IN -b 16 -c 1 -r 16000 OUT.wav")
    with w:
        if w.getnchannels() != 1:
            sys.exit(f"{path}: {w.getnchannels()} channels; need mono: sox {path} -c 1 OUT.wav")
        if w.getsampwidth() != 2:
            sys.exit(f"{path}: {8 * w.getsampwidth()}-bit samples; need 16-bit: "
                     f"sox {path} -b 16 OUT.wav")
        rate = w.getframerate()
        if rate < MIN_RATE:
            sys.exit(f"{path}: sample rate {rate} Hz is below {MIN_RATE} Hz: the mel filters "
                     f"reach {FMAX / 1000:g} kHz, which needs at least {MIN_RATE} samples a "
                     f"second; resample first (sox IN.wav -r 16000 OUT.wav)")
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    return x / 32768.0, rate


def mel(f):
    return 2595.0 * np.log10(1.0 + f / 700.0)


def mel_filters(rate, nfft):
    edges_mel = np.linspace(mel(FMIN), mel(FMAX), NFILTERS + 2)
    edges_hz = 700.0 * (10.0 ** (edges_mel / 2595.0) - 1.0)
    bins = np.fft.rfftfreq(nfft, 1.0 / rate)
    fb = np.zeros((NFILTERS, bins.size))
    for m in range(NFILTERS):
        lo, mid, hi = edges_hz[m], edges_hz[m + 1], edges_hz[m + 2]
        fb[m] = np.clip(np.minimum((bins - lo) / (mid - lo), (hi - bins) / (hi - mid)), 0, None)
    return fb


def cepstra(x, rate, trim=True, energy=False):
    hop = int(round(rate * FRAME_MS / 1000.0))
    win = int(round(rate * WINDOW_MS / 1000.0))
    nfft = 1 << (win - 1).bit_length()
    x = np.append(x[0], x[1:] - 0.97 * x[:-1])
    nframes = 1 + max(0, (x.size - win) // hop)
    frames = np.stack([x[k * hop:k * hop + win] for k in range(nframes)]) * np.hamming(win)
    power = np.abs(np.fft.rfft(frames, nfft)) ** 2
    energy_db = 10.0 * np.log10(power.sum(axis=1) + 1e-12)
    logmel = np.log(power @ mel_filters(rate, nfft).T + 1e-10)
    n = np.arange(NFILTERS)
    dct = np.cos(np.pi / NFILTERS * (n + 0.5)[None, :] * np.arange(NCEPS + 1)[:, None])
    c = logmel @ dct.T / SCALE
    if energy:
        c[:, 0] = (energy_db - energy_db.max()) / ENERGY_DB
        c = np.roll(c, -1, axis=1)
    else:
        c = c[:, 1:]
    if not trim:
        return c
    loud = np.nonzero(energy_db > energy_db.max() - SILENCE_DB)[0]
    return c[loud[0]:loud[-1] + 1]


def loud_span(x, rate):
    """The samples from the first to the last frame of x within SILENCE_DB of its loudest."""
    hop = int(round(rate * FRAME_MS / 1000.0))
    win = int(round(rate * WINDOW_MS / 1000.0))
    nframes = 1 + max(0, (x.size - win) // hop)
    energy_db = np.array([10.0 * np.log10(np.sum(x[k * hop:k * hop + win] ** 2) + 1e-12)
                          for k in range(nframes)])
    loud = np.nonzero(energy_db > energy_db.max() - SILENCE_DB)[0]
    return loud[0] * hop, loud[-1] * hop + win


def write_features(path, c, comments=()):
    """Writes the frames of c as a feature file, one every FRAME_MS, after the comments."""
    with open(path, "w") as out:
        for comment in comments:
            out.write(f"# {comment}\n")
        energy = (f", and the energy in dB below the loudest frame's / {ENERGY_DB:g}"
                  if c.shape[1] > NCEPS else "")
        out.write(f"# {NCEPS} mel-cepstral coefficients (c1..c{NCEPS}) / {SCALE:g}{energy}, "
                  f"one frame every {FRAME_MS:g} ms\n")
        for k, row in enumerate(c):
            values = " ".join(number(v) for v in row)
            line = f"{k + 1} pnt {k * FRAME_MS:.1f} ms A: {values}"
            assert len(line) <= 253, line
            out.write(line + "\n")


def number(v):
    """v in four decimals, a negative zero written as zero: whether a value that rounds to zero
    keeps its sign depends on the processor numpy's kernels run on."""
    text = f"{v:.4f}"
    return "0.0000" if text == "-0.0000" else text


def main():
    args = sys.argv[1:]
    energy = bool(args) and args[0] == "--energy"
    args = args[1:] if energy else args
    # --each LIST: one conversion a line of LIST, IN.wav, OUT.txt and COMMENT tab-separated, in
    # one process, which starts once.
    if len(args) == 2 and args[0] == "--each":
        with open(args[1]) as f:
            for line in f:
                wav, out, comment = line.rstrip("\n").split("\t")
                x, rate = read_wav(wav)
                write_features(out, cepstra(x, rate, energy=energy), [comment])
        return
    if len(args) not in (2, 3):
        sys.exit("usage: wav2feat.py [--energy] IN.wav OUT.txt [COMMENT]\n"
                 "       wav2feat.py [--energy] --each LIST")
    x, rate = read_wav(args[0])
    write_features(args[1], cepstra(x, rate, energy=energy), args[2:3])


if __name__ == "__main__":
    main()
