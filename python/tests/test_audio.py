"""Speech in: the features of samples and of audio files, and a Transcriber fed samples, all by
the library's front end."""
import wave

import numpy as np
import pytest

import featdist
from featdist import _core

pytestmark = pytest.mark.skipif(not _core.HAS_AUDIO, reason="the package was built without its audio front "
                                "end: apt-get install libkissfft-dev libsndfile1-dev, and build it again")

RATE = 16000


def speech(seconds: float, seed: int) -> np.ndarray:
    """Bursts of tones and noise between silences, as 16-bit samples."""
    rng = np.random.default_rng(seed)
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    x = np.zeros(n)
    for start in np.arange(0.2, seconds - 0.4, 0.6):
        on = (t >= start) & (t < start + 0.3)
        x[on] = 8000 * np.sin(2 * np.pi * rng.uniform(200, 900) * t[on]) + rng.normal(0, 500, on.sum())
    return np.round(x).astype(np.int16)


def write_wav(path, samples, rate=RATE, channels=1):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.repeat(samples, channels).tobytes())


def test_samples_and_their_file_give_the_same_frames(tmp_path):
    s = speech(2.0, 1)
    write_wav(tmp_path / "a.wav", s)
    from_file = featdist.load(tmp_path / "a.wav")
    from_samples = featdist.features(s, RATE)
    assert from_file.values.shape == (198, 13)
    assert np.array_equal(from_file.values, from_samples.values)
    assert np.array_equal(from_file.times, from_samples.times)
    assert from_samples.times[1] == 10.0 and from_file.type == "A"
    # Floats of full scale 1 are the same samples; without the level, the cepstra alone.
    assert np.array_equal(featdist.features(s / 32768.0, RATE).values, from_samples.values)
    assert np.array_equal(featdist.features(s, RATE, level=False).values, from_samples.values[:, :12])
    trimmed = featdist.load(tmp_path / "a.wav", trim=True)
    assert 0 < len(trimmed) < len(from_file)
    # The frames of an audio file are a recording like any other.
    assert featdist.align(trimmed, from_file) >= 0


@pytest.mark.parametrize("what,make,error,words", [
    ("stereo", lambda p: write_wav(p, speech(0.5, 2), channels=2), featdist.FormatError, "one channel"),
    ("8 kHz", lambda p: write_wav(p, speech(0.5, 2), rate=8000), featdist.FormatError, "sample rate"),
    ("cut short", lambda p: p.write_bytes(_wav_bytes(speech(0.5, 2))[:-2000]), featdist.FormatError, "reading"),
    ("no samples", lambda p: write_wav(p, np.zeros(0, np.int16)), featdist.FormatError, "no data line"),
])
def test_bad_audio_is_named(tmp_path, what, make, error, words):
    path = tmp_path / "bad.wav"
    make(path)
    with pytest.raises(error) as e:
        featdist.load(path)
    assert words in str(e.value), what
    assert e.value.path == str(path)


def _wav_bytes(samples):
    import io
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())
    return buf.getvalue()


def test_bad_samples_are_refused():
    for call, error in ((lambda: featdist.features(np.zeros((2, 2), np.int16), RATE), TypeError),
                        (lambda: featdist.features(np.zeros(100, np.int32), RATE), TypeError),
                        (lambda: featdist.features(np.zeros(1000, np.int16), 8000), ValueError),
                        (lambda: featdist.features(np.zeros(100, np.int16), RATE), ValueError)):
        with pytest.raises(error):
            call()


def test_a_transcriber_fed_samples_gives_the_words_of_their_features():
    rng = np.random.default_rng(5)
    templates = [featdist.features(speech(1.0, seed), RATE) for seed in (11, 12)]
    quiet = featdist.features(np.zeros(RATE // 4, np.int16), RATE)
    s = speech(4.0, 13)
    whole = featdist.transcribe_words(templates, featdist.features(s, RATE), pauses=[quiet])
    t = featdist.Transcriber(templates, pauses=[quiet], rate=RATE)
    got, at = [], 0
    while at < len(s):
        n = int(rng.integers(1, 3000))
        got.append(t.feed(s[at:at + n]))
        at += n
    got.append(t.finish())
    streamed = np.concatenate(got)
    assert len(streamed) == len(whole) > 0
    for name in ("template", "start", "end", "start_ms", "end_ms", "D"):
        assert np.array_equal(streamed[name], whole[name]), name
