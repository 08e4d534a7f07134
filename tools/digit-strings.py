#!/usr/bin/python3
"""Recordings of spoken digit strings, for spotting and transcription, with their truth.

Usage: digit-strings.py [--features PROGRAM] [--without-energy] DIR

Writes, from espeak-ng and the features of wav2feat.py with its energy value (without it,
pauses would be nearer to many a word than its other takes are):
  DIR/strings-templates/WORD-RATE.txt
                                    the templates: each word alone by en-gb at 110, 140 and
                                    170 words a minute, as tools/make-digits.sh makes them
  DIR/strings-refs.lst              their paths
  DIR/strings-pauses/pause-RATE.txt pause templates: 300 ms of the same faint noise before a
                                    word said by en-gb at each of those rates, the frames
                                    before the word; DIR/strings-pauses.lst their paths
  DIR/strings/sNNN-VOICE-RATE.txt   100 strings of 3 to 7 digit words, each word synthesised
                                    apart, its silence cut off, and the words joined with pauses
                                    of 50 to 300 ms (and as much before the first and after the
                                    last), so that every word's frames are known
  DIR/strings.lst, DIR/strings-truth.tsv
                                    their paths, and per word: recording, word, first and last
                                    frame (from 1, as featdist-spot counts)
  DIR/breath/bNNN-VOICE-RATE.txt    40 strings spoken in one breath, whose words run together
  DIR/breath.lst, DIR/breath-truth.tsv
                                    their paths, and per recording its words
With --without-energy the features are the 12 coefficients alone, as tools/wav2feat.py makes
them without --energy: the same strings, for comparing what the level adds. The voices and
rates are those of the tests of tools/make-digits.sh, never the templates' (en-gb). A faint noise (60 dB below full scale) lies under every string, as under any real
recording. The same espeak-ng and seed give the same files. Needs espeak-ng and numpy.
With --features, the features are made by PROGRAM (featdist-features, featdist's own front end)
from the same samples, written as WAV files: the templates trimmed, the rest whole.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ of wav2feat's in the checkout
import numpy as np  # noqa: E402

import wav2feat  # noqa: E402
import wave  # noqa: E402

# --features: featdist-features, which makes every file's features from its samples.
FEATURES = None


def _write_wav(path, x, rate):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.clip(np.round(x * 32768), -32768, 32767).astype("<i2").tobytes())


def made_by_front_end(path, x, rate, energy, trim):
    """The features of samples x into the feature file path, by featdist's front end."""
    wav = path[:-4] + ".wav"
    _write_wav(wav, x, rate)
    subprocess.run([FEATURES] + (["--trim"] if trim else []) + ([] if energy else ["--no-level"]) +
                   ["-o", os.path.dirname(path), wav], check=True)
    os.remove(wav)

WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "oh"]
VOICES = ["en-us", "en-us+f3", "en-gb-scotland", "en-gb-x-rp", "en-gb-x-gbclan", "en-029",
          "en-us-nyc", "en-gb+m3"]
RATES = [120, 160, 200]
TEMPLATE_RATES = [110, 140, 170]
JOINED, BREATH = 100, 40
NOISE = 10 ** (-60 / 20)  # the noise floor's amplitude, 60 dB below full scale


def speak(text, voice, rate, wav):
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(rate), "-w", wav, text], check=True)
    return wav2feat.read_wav(wav)


def frames_of(a, b, rate):
    """The frames whose window's centre lies in samples a..b - 1."""
    hop = int(round(rate * wav2feat.FRAME_MS / 1000.0))
    half = int(round(rate * wav2feat.WINDOW_MS / 1000.0)) / 2
    return math.ceil((a - half) / hop), math.floor((b - 1 - half) / hop)


def main():
    global FEATURES
    args = sys.argv[1:]
    if len(args) > 1 and args[0] == "--features":
        FEATURES = os.path.abspath(args[1])
        args = args[2:]
    energy = "--without-energy" not in args
    args = [a for a in args if a != "--without-energy"]
    if len(args) != 1:
        sys.exit("usage: digit-strings.py [--without-energy] DIR")
    out = args[0]
    rng = random.Random(2026)
    noise = np.random.default_rng(2026)
    for sub in ("strings-templates", "strings-pauses", "strings", "breath"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp, \
            open(os.path.join(out, "strings-refs.lst"), "w") as lst:
        wav = os.path.join(tmp, "word.wav")
        for word in WORDS:
            for rate in TEMPLATE_RATES:
                x, srate = speak(word, "en-gb", rate, wav)
                name = f"strings-templates/{word}-{rate}.txt"
                if FEATURES:
                    made_by_front_end(os.path.join(out, name), x, srate, energy, trim=True)
                else:
                    wav2feat.write_features(os.path.join(out, name),
                                            wav2feat.cepstra(x, srate, energy=energy),
                                            [f'"{word}" spoken by espeak-ng -v en-gb -s {rate}'])
                lst.write(name + "\n")
    # A noise of its own, so that the strings' noise stays what it was before pauses were made.
    quiet = np.random.default_rng(2027)
    with tempfile.TemporaryDirectory() as tmp, \
            open(os.path.join(out, "strings-pauses.lst"), "w") as lst:
        wav = os.path.join(tmp, "word.wav")
        for rate in TEMPLATE_RATES:
            x, srate = speak("zero", "en-gb", rate, wav)
            a, b = wav2feat.loud_span(x, srate)
            pause = int(srate * 0.3)
            x = np.concatenate([np.zeros(pause), x[a:b], np.zeros(pause)])
            y = x + NOISE * quiet.standard_normal(x.size)
            first, _ = frames_of(pause, pause + 1, srate)
            name = f"strings-pauses/pause-{rate}.txt"
            if FEATURES:
                # The samples of the frames before the word, and no more.
                hop = int(round(srate * wav2feat.FRAME_MS / 1000.0))
                win = int(round(srate * wav2feat.WINDOW_MS / 1000.0))
                made_by_front_end(os.path.join(out, name), y[:(max(first - 1, 1) - 1) * hop + win], srate,
                                  energy, trim=False)
            else:
                c = wav2feat.cepstra(y, srate, trim=False, energy=energy)
                wav2feat.write_features(os.path.join(out, name), c[:max(first - 1, 1)],
                                        [f'300 ms of noise before "zero" by espeak-ng -v en-gb -s {rate}'])
            lst.write(name + "\n")
    with tempfile.TemporaryDirectory() as tmp, \
            open(os.path.join(out, "strings.lst"), "w") as lst, \
            open(os.path.join(out, "strings-truth.tsv"), "w") as truth:
        wav = os.path.join(tmp, "word.wav")
        for k in range(JOINED):
            words = [rng.choice(WORDS) for _ in range(rng.randint(3, 7))]
            voice, rate = rng.choice(VOICES), rng.choice(RATES)
            pieces, spans, at, srate = [], [], 0, None
            for word in words:
                x, srate = speak(word, voice, rate, wav)
                pause = np.zeros(int(srate * rng.randint(5, 30) / 100))
                a, b = wav2feat.loud_span(x, srate)
                pieces += [pause, x[a:b]]
                at += pause.size
                spans.append((at, at + (b - a)))
                at += b - a
            pieces.append(np.zeros(int(srate * rng.randint(5, 30) / 100)))
            x = np.concatenate(pieces)
            y = x + NOISE * noise.standard_normal(x.size)
            name = f"strings/s{k:03d}-{voice.replace('+', '_')}-{rate}.txt"
            if FEATURES:
                made_by_front_end(os.path.join(out, name), y, srate, energy, trim=False)
                hop = int(round(srate * wav2feat.FRAME_MS / 1000.0))
                win = int(round(srate * wav2feat.WINDOW_MS / 1000.0))
                c = np.zeros(1 + max(0, (y.size - win) // hop))
            else:
                c = wav2feat.cepstra(y, srate, trim=False, energy=energy)
                wav2feat.write_features(os.path.join(out, name), c,
                                        [f'"{" ".join(words)}" by espeak-ng -v {voice} -s {rate}, '
                                         f'each word apart, joined with pauses'])
            lst.write(name + "\n")
            for word, (a, b) in zip(words, spans):
                first, last = frames_of(a, b, srate)
                truth.write(f"{name}\t{word}\t{max(first, 0) + 1}\t{min(last, len(c) - 1) + 1}\n")
    with tempfile.TemporaryDirectory() as tmp, \
            open(os.path.join(out, "breath.lst"), "w") as lst, \
            open(os.path.join(out, "breath-truth.tsv"), "w") as truth:
        wav = os.path.join(tmp, "string.wav")
        for k in range(BREATH):
            words = [rng.choice(WORDS) for _ in range(rng.randint(3, 7))]
            voice, rate = rng.choice(VOICES), rng.choice(RATES)
            x, srate = speak(" ".join(words), voice, rate, wav)
            x = x + NOISE * noise.standard_normal(x.size)
            name = f"breath/b{k:03d}-{voice.replace('+', '_')}-{rate}.txt"
            if FEATURES:
                # Said in one breath, trimmed as a word is: the frames within its loudest's reach.
                made_by_front_end(os.path.join(out, name), x, srate, energy, trim=True)
            else:
                wav2feat.write_features(os.path.join(out, name),
                                        wav2feat.cepstra(x, srate, energy=energy),
                                        [f'"{" ".join(words)}" by espeak-ng -v {voice} -s {rate}, '
                                         f'in one breath'])
            lst.write(name + "\n")
            truth.write(f"{name}\t{' '.join(words)}\n")


if __name__ == "__main__":
    main()
