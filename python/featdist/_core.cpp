// The pybind11 module over featdist's public C interface: sequences owned by the library and
// seen by numpy in place, the check and the comparisons, and whole matrices and searches on
// the programs' worker pool without the GIL, which stop within a fraction of a second of a
// signal and before the interpreter exits. Every argument is checked here, once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compare.h"
#include "featdist/audio.h"
#include "featdist/featdist.h"
#include "grid.h"
#include "pool.h"
#include "workers.h"

namespace py = pybind11;

namespace {

using doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The package's exceptions, handed over by its __init__.
py::object formatError, boundError, mismatchError;

[[noreturn]] void raise(const py::object& type, const py::tuple& args) {
    PyErr_SetObject(type.ptr(), args.ptr());
    throw py::error_already_set();
}

// A failure that is not the caller's to mend.
[[noreturn]] void raiseStatus(int status) {
    if (status == FEATDIST_NO_MEMORY || status == FEATDIST_NO_MEMORY_G ||
        status == FEATDIST_NO_MEMORY_PG)
        throw std::bad_alloc();
    throw std::runtime_error(std::string(featdist_status_name(status)) + ": " +
                             featdist_status_message(status));
}

// ==== Numbers ====
// Each number a caller gives: Python's or numpy's, never a bool. As numpy has it, anything else
// (a string, a float where a whole number is asked) is a TypeError, and a number out of range a
// ValueError; each names the argument and says what it takes.

[[noreturn]] void badNumber(const char* what, const std::string& takes) {
    throw py::value_error(std::string(what) + ": " + takes);
}

[[noreturn]] void badType(const char* what, const std::string& takes, py::handle v) {
    throw py::type_error(std::string(what) + ": " + takes + ", not " +
                         py::str(py::type::of(v).attr("__name__")).cast<std::string>());
}

bool isNumber(py::handle v) { return !PyBool_Check(v.ptr()) && PyNumber_Check(v.ptr()) != 0; }

// A whole number from least to most.
long long wholeNumber(py::handle v, const char* what, long long least, long long most,
                      const std::string& takes) {
    if (!isNumber(v) || PyIndex_Check(v.ptr()) == 0) badType(what, takes, v);
    const py::object n = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
    if (!n) throw py::error_already_set();
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    if (overflow != 0 || x < least || x > most) badNumber(what, takes);
    return x;
}

// A real number but NaN, as the nearest double (10**400 is infinite).
double realNumber(py::handle v, const char* what, const std::string& takes) {
    if (!isNumber(v)) badType(what, takes, v);
    double x = PyFloat_AsDouble(v.ptr());
    if (x == -1.0 && PyErr_Occurred() != nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
        PyErr_Clear();
        const py::int_ zero(0);
        const int negative = PyObject_RichCompareBool(v.ptr(), zero.ptr(), Py_LT);
        if (negative < 0) throw py::error_already_set();
        x = negative != 0 ? -INFINITY : INFINITY;
    }
    if (std::isnan(x)) badNumber(what, takes);
    return x;
}

// The threads to work on: by default the processors this process may run on.
int threadsOf(py::handle v) {
    if (v.is_none()) return batch::availableProcessors(batch::MAX_THREADS);
    return static_cast<int>(wholeNumber(v, "threads", 1, batch::MAX_THREADS,
                                        "a whole number from 1 to " + std::to_string(batch::MAX_THREADS) +
                                            ", or None for the CPUs this process may run on"));
}

// A feature file's limit of frames: by default the file format's.
int frameLimit(py::handle v) {
    if (v.is_none()) return FEATDIST_MAXNFRAME;
    return static_cast<int>(wholeNumber(v, "maxframes", 1, FEATDIST_MAX_FRAMES,
                                        "a whole number from 1 to " + std::to_string(FEATDIST_MAX_FRAMES) +
                                            ", or None for the file format's 1000"));
}

// A limit of D: by default none.
double limitOf(py::handle v) {
    return v.is_none() ? INFINITY : realNumber(v, "max_d", "a number, or None for no limit");
}

// The segment lengths of a search, each None for its default.
featdist_lengths lengthsOf(py::handle minLength, py::handle minRatio, py::handle maxLength,
                           py::handle maxRatio) {
    const auto frames = [](py::handle v, const char* what) {
        return v.is_none() ? 0
                           : static_cast<int>(wholeNumber(v, what, 1, FEATDIST_MAX_FRAMES,
                                                          "a whole number of frames from 1 to " +
                                                              std::to_string(FEATDIST_MAX_FRAMES)));
    };
    const auto ratio = [](py::handle v, const char* what) {
        if (v.is_none()) return 0.0;
        // 0, as the library takes it, is the default.
        const double x = realNumber(v, what, "a ratio of the template's frames, 0 or None for the default");
        if (!(x >= 0)) badNumber(what, "a ratio of the template's frames, 0 or None for the default");
        return x;
    };
    return {frames(minLength, "min_length"), ratio(minRatio, "min_ratio"),
            frames(maxLength, "max_length"), ratio(maxRatio, "max_ratio")};
}

// ==== Sequences ====

// A sequence that the library holds, owned by Python.
struct sequence {
    featdist_seq* seq = nullptr;
    sequence() = default;
    sequence(const sequence&) = delete;
    sequence& operator=(const sequence&) = delete;
    ~sequence() { featdist_seq_free(seq); }
};

// A file that could not be opened: OSError picks its subclass from errno, FileNotFoundError for
// ENOENT.
[[noreturn]] void raiseCannotOpen(const std::string& path) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
}

std::unique_ptr<sequence> loadResult(int status, int line, featdist_seq* seq,
                                     const std::string& path) {
    auto s = std::make_unique<sequence>();
    s->seq = seq;
    if (status == FEATDIST_OK) return s;
    if (status == FEATDIST_CANNOT_OPEN) raiseCannotOpen(path);
    if (status != FEATDIST_OK && (status < FEATDIST_CANNOT_OPEN || status > FEATDIST_NO_CONTENTS))
        raiseStatus(status);
    char message[160];
    featdist_load_message(message, sizeof message, status, line, path.c_str(), nullptr);
    std::string text(message);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    raise(formatError, py::make_tuple(text, line, path, std::string(featdist_status_name(status))));
}

std::unique_ptr<sequence> load(const std::string& path, const py::object& maxframes) {
    // As open() does: a NUL would end the path early and name another file.
    if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    const int limit = frameLimit(maxframes);
    featdist_seq* seq = nullptr;
    int line = 0;
    errno = 0;
    const int status = featdist_load_path(path.c_str(), limit, &seq, &line);
    return loadResult(status, line, seq, path);
}

std::unique_ptr<sequence> loads(const py::bytes& data, const std::string& path,
                                const py::object& maxframes) {
    const int limit = frameLimit(maxframes);
    const std::string_view bytes = data;
    featdist_seq* seq = nullptr;
    int line = 0;
    const int status = featdist_load_memory(bytes.data(), bytes.size(), limit, &seq, &line);
    return loadResult(status, line, seq, path);
}

// ==== Audio ====
// The front end where the package was built with it (kissfft and libsndfile found); else every
// call says what to install.

[[noreturn]] void noAudio() {
    throw std::runtime_error("featdist was built without its audio front end: build it where pkg-config finds "
                             "kissfft-float and sndfile (apt-get install libkissfft-dev libsndfile1-dev)");
}

// The options of the front end: the level kept or left out, and a trim.
int audioOptionsOf(bool level, bool trim) {
    return (level ? 0 : FEATDIST_AUDIO_NO_LEVEL) | (trim ? FEATDIST_AUDIO_TRIM : 0);
}

int rateOf(const py::object& rate) {
    return static_cast<int>(wholeNumber(rate, "rate", FEATDIST_AUDIO_MIN_RATE, FEATDIST_AUDIO_MAX_RATE,
                                        "a sample rate from 16000 to 192000 Hz"));
}

#if FEATDIST_HAS_AUDIO
constexpr bool HAS_AUDIO = true;

// An audio file's frames, or FormatError with the front end's reason (FileNotFoundError and
// the like for a file that cannot be opened).
std::unique_ptr<sequence> loadAudio(const std::string& path, const py::object& maxframes, bool level, bool trim) {
    if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    auto s = std::make_unique<sequence>();
    errno = 0;
    const int status = featdist_audio_load(path.c_str(), maxframes.is_none() ? 0 : frameLimit(maxframes),
                                           audioOptionsOf(level, trim), &s->seq);
    if (status == FEATDIST_OK) return s;
    if (status == FEATDIST_CANNOT_OPEN) raiseCannotOpen(path);
    if (status == FEATDIST_NO_MEMORY) throw std::bad_alloc();
    raise(formatError, py::make_tuple(std::string(featdist_status_message(status)), 0, path,
                                      std::string(featdist_status_name(status))));
}

// A front end fed samples: each feed gives the frames it completes, values (n, dim) and times.
struct frontEnd {
    featdist_frontend* fe = nullptr;
    frontEnd() = default;
    frontEnd(const frontEnd&) = delete;
    frontEnd& operator=(const frontEnd&) = delete;
    ~frontEnd() { featdist_frontend_free(fe); }
};

std::unique_ptr<frontEnd> newFrontEnd(const py::object& rate, bool level) {
    auto f = std::make_unique<frontEnd>();
    const int status = featdist_frontend_new(rateOf(rate), audioOptionsOf(level, false), &f->fe);
    if (status != FEATDIST_OK) raiseStatus(status);
    return f;
}

// The frames that samples (1-D: 16-bit integers, or floats of full scale 1) complete.
py::tuple feedFrontEnd(frontEnd& f, py::handle samples) {
    py::array a = py::array::ensure(samples);
    if (!a || a.ndim() != 1)
        throw py::type_error("samples: a 1-D array of 16-bit integers or of floats is needed");
    int status = FEATDIST_OK;
    if (a.dtype().kind() == 'i' && a.dtype().itemsize() == 2) {
        const auto s = py::array_t<short, py::array::c_style | py::array::forcecast>::ensure(a);
        status = featdist_frontend_feed_int16(f.fe, s.data(), static_cast<size_t>(s.size()));
    } else if (a.dtype().kind() == 'f') {
        const auto s = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(a);
        status = featdist_frontend_feed_float(f.fe, s.data(), static_cast<size_t>(s.size()));
    } else {
        throw py::type_error("samples: 16-bit integers or floats are needed, not " + py::str(a.dtype()).cast<std::string>());
    }
    if (status != FEATDIST_OK) raiseStatus(status);
    size_t n = 0;
    featdist_frontend_frames(f.fe, nullptr, nullptr, 0, &n);
    py::array_t<double> values({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(featdist_frontend_dim(f.fe))});
    py::array_t<double> times(static_cast<py::ssize_t>(n));
    featdist_frontend_frames(f.fe, values.mutable_data(), times.mutable_data(), n, &n);
    return py::make_tuple(values, times);
}
#else
constexpr bool HAS_AUDIO = false;

std::unique_ptr<sequence> loadAudio(const std::string&, const py::object&, bool, bool) { noAudio(); }

struct frontEnd {};

std::unique_ptr<frontEnd> newFrontEnd(const py::object& rate, bool) {
    rateOf(rate);
    noAudio();
}

py::tuple feedFrontEnd(frontEnd&, py::handle) { noAudio(); }
#endif

// The values of s where the library keeps them, as a read-only (frames, dim) array that keeps
// s alive; None when its frames differ in dimension.
py::object valuesOf(py::object owner) {
    const sequence& s = owner.cast<const sequence&>();
    featdist_view v{};
    if (featdist_seq_view(s.seq, &v) != FEATDIST_OK) return py::none();
    const auto bytes = static_cast<py::ssize_t>(sizeof(double));
    py::array a(py::dtype::of<double>(), {static_cast<py::ssize_t>(v.nframe), static_cast<py::ssize_t>(v.dim)},
                {bytes * v.stride, bytes}, v.values, owner);
    a.attr("setflags")(py::arg("write") = false);
    return a;
}

py::array_t<double> timesOf(const sequence& s) {
    py::array_t<double> t(featdist_seq_nframe(s.seq));
    featdist_seq_times(s.seq, t.mutable_data(), static_cast<size_t>(t.size()), nullptr);
    return t;
}

// How the frames of s depart from its first: "", "type" or "dimension".
std::string deviationOf(const sequence& s) {
    const int self = featdist_check_frames(s.seq, s.seq);
    return self == FEATDIST_REF_TYPE ? "type" : self == FEATDIST_REF_DIMENSION ? "dimension" : "";
}

// Everything that makes s again: times, types (a byte each), value counts and all values.
py::tuple stateOf(const sequence& s) {
    const int n = featdist_seq_nframe(s.seq);
    py::array_t<double> times = timesOf(s);
    std::string types(static_cast<size_t>(n), '\0');
    py::array_t<int32_t> counts(n);
    size_t total = 0;
    featdist_seq_values(s.seq, nullptr, 0, &total);
    py::array_t<double> values(static_cast<py::ssize_t>(total));
    featdist_seq_values(s.seq, values.mutable_data(), total, nullptr);
    for (int i = 0; i < n; ++i) {
        featdist_frame f;
        featdist_seq_frame(s.seq, i, &f);
        types[static_cast<size_t>(i)] = f.type;
        counts.mutable_at(i) = f.nvalue;
    }
    return py::make_tuple(times, py::bytes(types), counts, values);
}

std::unique_ptr<sequence> fromState(const py::array_t<double, py::array::c_style | py::array::forcecast>& times,
                                    const py::bytes& typeBytes,
                                    const py::array_t<int32_t, py::array::c_style | py::array::forcecast>& counts,
                                    const doubles& values) {
    const std::string_view types = typeBytes;
    const auto n = static_cast<size_t>(times.size());
    if (types.size() != n || static_cast<size_t>(counts.size()) != n || n == 0 ||
        n > static_cast<size_t>(FEATDIST_MAX_FRAMES))
        throw py::value_error("not the state of a sequence");
    std::vector<featdist_frame> frames(n);
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        const int nvalue = counts.at(static_cast<py::ssize_t>(i));
        if (nvalue < 0 || at + static_cast<size_t>(nvalue) > static_cast<size_t>(values.size()))
            throw py::value_error("not the state of a sequence");
        frames[i] = {times.at(static_cast<py::ssize_t>(i)), values.data() + at, nvalue, types[i]};
        at += static_cast<size_t>(nvalue);
    }
    auto s = std::make_unique<sequence>();
    const int status = featdist_seq_new(frames.data(), static_cast<int>(n), &s->seq);
    if (status == FEATDIST_BAD_DIMENSION || status == FEATDIST_BAD_NFRAME)
        throw py::value_error("not the state of a sequence");
    if (status != FEATDIST_OK) raiseStatus(status);
    return s;
}

// ==== Sides of a comparison ====

// One side: a sequence of the library (its view when its frames share a dimension), or bare
// values of the caller's, float64, C-contiguous, kept alive here.
struct side {
    const featdist_seq* seq = nullptr;
    featdist_view view{};
    bool hasView = false;
    py::object keep;
};

// The frames of x: a sequence, or any array-like of real numbers, one row per frame (a 1-D
// array is one value per frame). Every narrowing to the interface's int is checked first, and
// so are the type and shape, before any copy is made.
side sideOf(py::handle x, const char* what) {
    side s;
    if (py::isinstance<sequence>(x)) {
        s.seq = x.cast<const sequence&>().seq;
        s.hasView = featdist_seq_view(s.seq, &s.view) == FEATDIST_OK;
        s.keep = py::reinterpret_borrow<py::object>(x);
        return s;
    }
    py::array a = py::array::ensure(x);
    if (!a) throw py::type_error(std::string(what) + ": not an array of numbers");
    const char kind = a.dtype().kind();
    if (kind == 'c') throw py::type_error(std::string(what) + ": complex values have no frame distance");
    if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
        throw py::type_error(std::string(what) + ": an array of numbers is needed, not of " +
                             py::str(a.dtype()).cast<std::string>());
    if (a.ndim() == 1) a = a.reshape({a.shape(0), py::ssize_t{1}});
    if (a.ndim() != 2)
        throw py::value_error(std::string(what) + ": frames are rows of a 2-D array (or values of "
                              "a 1-D one), not a " + std::to_string(a.ndim()) + "-D array");
    if (a.shape(0) == 0) throw py::value_error(std::string(what) + ": no frames");
    if (a.shape(0) > FEATDIST_MAX_FRAMES)
        throw py::value_error(std::string(what) + ": " + std::to_string(a.shape(0)) +
                              " frames; at most " + std::to_string(FEATDIST_MAX_FRAMES));
    if (a.shape(1) > INT_MAX)
        throw py::value_error(std::string(what) + ": a dimension of " + std::to_string(a.shape(1)) +
                              " values a frame; at most " + std::to_string(INT_MAX));
    doubles d = doubles::ensure(a);
    if (!d) throw py::error_already_set();
    s.view = {d.data(), static_cast<ptrdiff_t>(d.shape(1)), static_cast<int>(d.shape(0)),
              static_cast<int>(d.shape(1))};
    s.hasView = true;
    s.keep = std::move(d);
    return s;
}

std::vector<side> sidesOf(const py::list& items, const char* what) {
    std::vector<side> sides;
    sides.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k)
        sides.push_back(sideOf(items[k], (std::string(what) + "[" + std::to_string(k) + "]").c_str()));
    return sides;
}

// Whether featdist would compare the pair at all: FEATDIST_OK, or the check's code.
int checkOf(const side& r, const side& t) {
    return featdist_check_pair(r.seq, r.hasView ? &r.view : nullptr, t.seq,
                               t.hasView ? &t.view : nullptr);
}

// A pair that cannot be compared, named by its code.
[[noreturn]] void raiseMismatch(int code) {
    raise(mismatchError, py::make_tuple(code, std::string(featdist_status_name(code)),
                                        std::string(featdist_status_message(code))));
}

// Where a NaN lies in v, for the message of a bound that it reached: "" when it holds none.
std::string nanIn(const featdist_view& v, const char* what) {
    for (int i = 0; i < v.nframe; ++i)
        for (int k = 0; k < v.dim; ++k)
            if (std::isnan(v.values[i * v.stride + k]))
                return std::string("the ") + what + " holds NaN (frame " + std::to_string(i) +
                       ", value " + std::to_string(k) + ")";
    return "";
}

// ==== Work on threads ====

// The calls at work without the GIL. The interpreter's exit stops them and waits until each
// has its GIL back: a daemon thread must not be in one when the interpreter ends it.
struct callsAtWork {
    std::mutex m;
    std::condition_variable none;
    int count = 0;
};
callsAtWork& calls() {
    static auto* c = new callsAtWork;  // never freed: a thread may outlive the module's teardown
    return *c;
}
std::atomic<bool> exiting{false};

// A call stopped for the interpreter's exit ends its thread quietly: SystemExit, which a
// thread's end passes over in silence.
[[noreturn]] void raiseExiting() {
    PyErr_SetString(PyExc_SystemExit, "featdist: the interpreter is exiting");
    throw py::error_already_set();
}

// One of the calls at work, from its first call back into Python to its last: the
// interpreter's exit waits until it is over. Made and ended with the GIL.
struct atWork {
    atWork() {
        if (exiting) raiseExiting();
        std::lock_guard lk(calls().m);
        ++calls().count;
    }
    atWork(const atWork&) = delete;
    atWork& operator=(const atWork&) = delete;
    ~atWork() {
        std::lock_guard lk(calls().m);
        if (--calls().count == 0) calls().none.notify_all();
    }
};

// Runs f without the GIL, as one of the calls at work.
template <class F>
void withoutGil(F&& f) {
    const atWork counted;
    py::gil_scoped_release unlocked;  // taken back before counted ends
    f();
}

// At the interpreter's exit: every call at work asked to stop, and waited for.
void stopForExit() {
    exiting = true;
    py::gil_scoped_release unlocked;
    callsAtWork& c = calls();
    std::unique_lock lk(c.m);
    c.none.wait(lk, [&c] { return c.count == 0; });
}

// What progress(done, total) counts: the items of the pool, or, for one long search, the
// search's own work as its workspace tells it.
enum class measure { items, search };

// Runs work(ws, k) for k in [0, n) on up to threads threads of the pool, a workspace each,
// while the calling thread waits without the GIL, taking it every POOL_POLL_MS to look for a
// signal and to report progress when it is not None. A signal, an exception from progress or
// the interpreter's exit asks the work under way to stop; every thread is joined before the
// call returns or raises.
template <class Work>
void runWorkers(int64_t n, int threads, const py::object& progress, measure counted, Work work) {
    const batch::workerSpaces spaces(std::min<int64_t>(threads, std::max<int64_t>(n, 1)));
    for (featdist_workspace* ws : spaces.spaces)
        if (ws == nullptr) throw std::bad_alloc();
    const auto report = [&](int64_t handed, bool over) {
        if (progress.is_none()) return;
        if (counted == measure::items) {
            progress(handed, n);
            return;
        }
        long long d = 0, t = 0;
        featdist_workspace_progress(spaces.spaces[0], &d, &t);
        if (t > 0) progress(over ? t : d, t);
    };
    batch::poolRun run{};
    run.count = n;
    run.chunk = std::clamp<int64_t>(n / (int64_t{threads} * 64), 1, 256);
    // The results go where they belong at once: nothing waits to be handed over.
    run.window = std::max<int64_t>(1, (n + run.chunk - 1) / run.chunk) * run.chunk;
    run.work = [&](int w, int64_t a, int64_t b) {
        for (int64_t k = a; k < b; ++k) work(spaces.spaces[static_cast<size_t>(w)], k);
    };
    run.handOver = [](int64_t, int64_t) { return true; };
    std::optional<py::error_already_set> raised;
    bool exited = false;
    run.waiting = [&](int64_t handed) {
        if (exiting) {
            exited = true;
            return false;
        }
        py::gil_scoped_acquire locked;
        try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            report(handed, false);
        } catch (py::error_already_set& e) {
            raised.emplace(std::move(e));
            return false;
        }
        return true;
    };
    run.interrupt = [&spaces] {
        for (featdist_workspace* ws : spaces.spaces) featdist_workspace_stop(ws, 1);
    };
    // Counted from the first call of progress to the last, which may let another thread run.
    const atWork working;
    report(0, false);
    {
        py::gil_scoped_release unlocked;
        batch::runPool(run, threads, nullptr);
    }
    if (raised) throw std::move(*raised);
    if (exited) raiseExiting();
    report(n, true);
}

// Runs one piece of work on a thread of the pool while the calling thread looks for a signal,
// when it is large enough to take long; inline otherwise.
template <class Work>
void runLong(double cells, Work work) {
    if (cells < 1e6) {
        // A thread costs more than the whole of a small alignment.
        static thread_local std::unique_ptr<featdist_workspace, decltype(&featdist_workspace_free)>
            reused(featdist_workspace_new(), featdist_workspace_free);
        if (!reused) throw std::bad_alloc();
        work(reused.get());
        return;
    }
    runWorkers(1, 1, py::none(), measure::items, [&](featdist_workspace* ws, int64_t) { work(ws); });
}

// ==== Comparisons ====

// D, and on request the path (k x 2) and the tables g and pg (p x q).
py::tuple align(py::handle refItem, py::handle testItem, bool wantPath, bool wantTables) {
    const side r = sideOf(refItem, "ref"), t = sideOf(testItem, "test");
    if (const int c = checkOf(r, t); c != FEATDIST_OK) raiseMismatch(c);
    const int keep = wantTables ? FEATDIST_KEEP_ALL : wantPath ? FEATDIST_KEEP_PATH : FEATDIST_KEEP_D;
    const double cells = static_cast<double>(r.view.nframe) * t.view.nframe;
    featdist_result res{};
    py::object path = py::none(), g = py::none(), pg = py::none();
    std::vector<featdist_step> steps;
    size_t nstep = 0;
    py::array_t<double> gt;
    py::array_t<uint8_t> pt;
    if (wantTables) {
        gt = py::array_t<double>({static_cast<py::ssize_t>(r.view.nframe), static_cast<py::ssize_t>(t.view.nframe)});
        pt = py::array_t<uint8_t>({static_cast<py::ssize_t>(r.view.nframe), static_cast<py::ssize_t>(t.view.nframe)});
    }
    double* gData = wantTables ? gt.mutable_data() : nullptr;
    uint8_t* pgData = wantTables ? pt.mutable_data() : nullptr;
    runLong(cells, [&](featdist_workspace* ws) {
        featdist_align(ws, &r.view, &t.view, keep, &res);
        if (res.status != FEATDIST_OK) return;
        if (wantPath) {
            steps.resize(static_cast<size_t>(r.view.nframe) + static_cast<size_t>(t.view.nframe) - 1);
            featdist_path(ws, steps.data(), steps.size(), &nstep);
        }
        if (wantTables) {
            const size_t n = static_cast<size_t>(r.view.nframe) * static_cast<size_t>(t.view.nframe);
            featdist_tables(ws, gData, n, pgData, n);
        }
    });
    if (res.status == FEATDIST_BOUND) {
        std::string where = nanIn(r.view, "reference");
        if (where.empty()) where = nanIn(t.view, "test");
        raise(boundError, py::make_tuple(res.i, res.j, res.value, where));
    }
    if (res.status != FEATDIST_OK) raiseStatus(res.status);
    if (wantPath) {
        py::array_t<int64_t> p({static_cast<py::ssize_t>(nstep), py::ssize_t{2}});
        int64_t* out = p.mutable_data();
        for (size_t k = 0; k < nstep; ++k) {
            out[2 * k] = steps[k].i;
            out[2 * k + 1] = steps[k].j;
        }
        path = std::move(p);
    }
    if (wantTables) {
        g = std::move(gt);
        pg = std::move(pt);
    }
    return py::make_tuple(res.D, path, g, pg);
}

py::tuple linear(py::handle refItem, py::handle testItem) {
    const side r = sideOf(refItem, "ref"), t = sideOf(testItem, "test");
    if (const int c = checkOf(r, t); c != FEATDIST_OK) raiseMismatch(c);
    featdist_linear_result res{};
    const int status = featdist_linear(&r.view, &t.view, nullptr, 0, &res);
    if (status != FEATDIST_OK) raiseStatus(status);
    return py::make_tuple(res.total, res.average, res.n);
}

// Every reference against every test: values (D or -nodp averages; NaN where there is none)
// and status codes, refs x tests, as featdist-matrix gives each pair.
py::tuple matrix(const py::list& refItems, const py::list& testItems, bool linear,
                 const py::object& threads, const py::object& progress) {
    const int nthreads = threadsOf(threads);
    const std::vector<side> refs = sidesOf(refItems, "refs"), tests = sidesOf(testItems, "tests");
    const auto nr = static_cast<py::ssize_t>(refs.size());
    const auto nt = static_cast<py::ssize_t>(tests.size());
    py::array_t<double> values({nr, nt});
    py::array_t<uint8_t> statuses({nr, nt});
    double* v = values.mutable_data();
    uint8_t* s = statuses.mutable_data();
    runWorkers(int64_t{nr} * nt, nthreads, progress, measure::items, [&](featdist_workspace* ws, int64_t k) {
        const batch::gridCell pair = batch::cellOf(k, nt);
        const side& r = refs[static_cast<size_t>(pair.row)];
        const side& t = tests[static_cast<size_t>(pair.col)];
        const batch::pairResult res = batch::comparePair(ws, checkOf(r, t), r.view, t.view, linear);
        v[k] = res.status == FEATDIST_OK ? res.value : NAN;
        s[k] = static_cast<uint8_t>(res.status);
    });
    return py::make_tuple(values, statuses);
}

// The sides as a reference set: each with a view, the others absent from it.
std::unique_ptr<featdist_refset, decltype(&featdist_refset_free)> refsetOf(const std::vector<side>& sides) {
    std::vector<featdist_view> views;
    for (const side& r : sides) views.push_back(r.hasView ? r.view : featdist_view{nullptr, 0, 0, 0});
    featdist_refset* set = nullptr;
    if (featdist_refset_new(views.data(), static_cast<int>(views.size()), &set) != FEATDIST_OK)
        throw std::bad_alloc();
    return {set, featdist_refset_free};
}

// At most INT_MAX of them, as a set holds.
void checkCount(size_t n, const char* what) {
    if (n > static_cast<size_t>(INT_MAX))
        throw py::value_error(std::string(what) + ": at most " + std::to_string(INT_MAX));
}

// For each test, the nearest reference (-1 for none), its value (NaN for none), and the status
// of the test's line, as featdist-matrix --nearest gives them.
py::tuple nearest(const py::list& refItems, const py::list& testItems, bool linear,
                  const py::object& threads, bool exhaustive, const py::object& progress) {
    const int nthreads = threadsOf(threads);
    const std::vector<side> refs = sidesOf(refItems, "refs"), tests = sidesOf(testItems, "tests");
    if (refs.empty()) throw py::value_error("refs: no references to be nearest");
    checkCount(refs.size(), "refs");
    const auto nr = static_cast<int>(refs.size());
    const auto nt = static_cast<py::ssize_t>(tests.size());
    py::array_t<int64_t> index(nt);
    py::array_t<double> values(nt);
    py::array_t<uint8_t> statuses(nt);
    int64_t* ix = index.mutable_data();
    double* v = values.mutable_data();
    uint8_t* s = statuses.mutable_data();
    const auto set = refsetOf(refs);
    runWorkers(nt, nthreads, progress, measure::items, [&](featdist_workspace* ws, int64_t t) {
        const side& test = tests[static_cast<size_t>(t)];
        std::vector<int> checked(static_cast<size_t>(nr));
        for (int r = 0; r < nr; ++r) checked[static_cast<size_t>(r)] = checkOf(refs[static_cast<size_t>(r)], test);
        const batch::nearestLine line =
            batch::nearestLineOf(ws, set.get(), nr, checked.data(), test.view, exhaustive, linear);
        ix[t] = line.index;
        v[t] = line.index >= 0 ? line.value : NAN;
        s[t] = static_cast<uint8_t>(line.status);
    });
    return py::make_tuple(index, values, statuses);
}

// Matches as arrays: template, start, end (0-based, inclusive), D.
py::tuple matchArrays(const std::vector<featdist_match>& m) {
    const auto n = static_cast<py::ssize_t>(m.size());
    py::array_t<int32_t> ref(n);
    py::array_t<int64_t> start(n), end(n);
    py::array_t<double> D(n);
    for (py::ssize_t k = 0; k < n; ++k) {
        ref.mutable_at(k) = m[static_cast<size_t>(k)].ref;
        start.mutable_at(k) = m[static_cast<size_t>(k)].start;
        end.mutable_at(k) = m[static_cast<size_t>(k)].end;
        D.mutable_at(k) = m[static_cast<size_t>(k)].D;
    }
    return py::make_tuple(ref, start, end, D);
}

// The matches (or words) of the last search in ws, on a thread without the GIL.
std::vector<featdist_match> matchesOf(featdist_workspace* ws) {
    size_t n = 0;
    featdist_matches(ws, nullptr, 0, &n);
    std::vector<featdist_match> out(n);
    featdist_matches(ws, out.data(), n, nullptr);
    return out;
}

// Runs one search on a thread of the pool, its progress the search's own; its matches.
template <class Search>
std::vector<featdist_match> searched(const py::object& progress, int* status, Search search) {
    std::vector<featdist_match> found;
    runWorkers(1, 1, progress, measure::search, [&](featdist_workspace* ws, int64_t) {
        *status = search(ws);
        if (*status == FEATDIST_OK) found = matchesOf(ws);
    });
    return found;
}

// Where ref occurs in the recording: its matches as matchArrays gives them. k None keeps the
// best match, or every match under a limit.
py::tuple spot(py::handle refItem, py::handle recItem, const py::object& k, const py::object& maxD,
               const py::object& minLength, const py::object& minRatio, const py::object& maxLength,
               const py::object& maxRatio, bool exhaustive, const py::object& progress) {
    const side r = sideOf(refItem, "template"), t = sideOf(recItem, "recording");
    const double limit = limitOf(maxD);
    const int matches = k.is_none() ? featdist_spot_default_k(!maxD.is_none())
                                    : static_cast<int>(wholeNumber(k, "k", 0, INT_MAX, "a whole number, 0 for every match"));
    const featdist_lengths l = lengthsOf(minLength, minRatio, maxLength, maxRatio);
    if (const int c = checkOf(r, t); c != FEATDIST_OK) raiseMismatch(c);
    int status = FEATDIST_OK;
    const std::vector<featdist_match> found = searched(progress, &status, [&](featdist_workspace* ws) {
        featdist_spot_result res{};
        return featdist_spot(ws, &r.view, &t.view, &l, matches, limit,
                             exhaustive ? FEATDIST_SPOT_EXHAUSTIVE : 0, &res);
    });
    if (status != FEATDIST_OK) raiseStatus(status);
    return matchArrays(found);
}

// The roles of templates (then pause templates) in a transcription of rec: each that can be
// compared with it in its role, the others none. With no template to use as a word, the pair
// of the first with rec is a mismatch.
std::vector<unsigned char> rolesIn(const std::vector<side>& refs, const std::vector<side>& pauses,
                                   const side& rec) {
    const std::vector<unsigned char> use = batch::rolesOf(refs.size(), pauses.size(), [&](size_t r) {
        return checkOf(r < refs.size() ? refs[r] : pauses[r - refs.size()], rec) == FEATDIST_OK;
    });
    if (std::find(use.begin(), use.end(), FEATDIST_USE_WORD) == use.end()) raiseMismatch(checkOf(refs.front(), rec));
    return use;
}

// The templates of a transcription: some, and no more than a set holds.
std::vector<side> templatesOf(const py::list& items, const py::list& pauseItems, std::vector<side>* pauses) {
    std::vector<side> refs = sidesOf(items, "templates");
    if (refs.empty()) throw py::value_error("templates: none to transcribe with");
    *pauses = sidesOf(pauseItems, "pauses");
    checkCount(refs.size() + pauses->size(), "templates and pause templates");
    return refs;
}

// The recording's transcription by the templates that can be compared with it, as matchArrays
// gives it, in time order.
py::tuple transcribe(const py::list& refItems, py::handle recItem, const py::object& maxD,
                     const py::object& minLength, const py::object& minRatio,
                     const py::object& maxLength, const py::object& maxRatio, bool exhaustive,
                     const py::object& progress) {
    std::vector<side> none;
    const std::vector<side> refs = templatesOf(refItems, py::list(), &none);
    const side t = sideOf(recItem, "recording");
    const double limit = limitOf(maxD);
    const featdist_lengths l = lengthsOf(minLength, minRatio, maxLength, maxRatio);
    const std::vector<unsigned char> use = rolesIn(refs, none, t);
    const auto set = refsetOf(refs);
    int status = FEATDIST_OK;
    const std::vector<featdist_match> found = searched(progress, &status, [&](featdist_workspace* ws) {
        featdist_spot_result res{};
        return featdist_transcribe(ws, set.get(), use.data(), &t.view, &l, limit,
                                   exhaustive ? FEATDIST_SPOT_EXHAUSTIVE : 0, &res);
    });
    if (status != FEATDIST_OK) raiseStatus(status);
    return matchArrays(found);
}

// The costs of a transcription into words by set in the roles of use: each None for the
// library's default.
featdist_word_costs costsOf(const featdist_refset* set, const unsigned char* use,
                            const py::object& pause, const py::object& word) {
    featdist_word_costs c{};
    featdist_word_costs_default(set, use, &c);
    if (!pause.is_none()) {
        c.pause = realNumber(pause, "pause_cost", "a number from 0 to 10000");
        if (!(c.pause >= 0 && c.pause <= FEATDIST_MAX_G)) badNumber("pause_cost", "a number from 0 to 10000");
    }
    if (!word.is_none()) {
        c.word = realNumber(word, "word_cost", "a number from -10000 to 10000");
        if (!(c.word >= -FEATDIST_MAX_G && c.word <= FEATDIST_MAX_G))
            badNumber("word_cost", "a number from -10000 to 10000");
    }
    return c;
}

// The longest wait of a transcription into words: None for the library's default.
long long longestWaitOf(const py::object& wait) {
    if (wait.is_none()) return FEATDIST_LONGEST_WAIT;
    return wholeNumber(wait, "longest_wait", 0, FEATDIST_MAX_FRAMES, "a whole number of frames, 0 for none");
}

// A word whose fill stops at the bound: the cell where featdist's fill of its template against
// its segment alone stops, and which word it is.
[[noreturn]] void raiseBound(const featdist_words_result_v2& r) {
    raise(boundError, py::make_tuple(r.bound_i, r.bound_j, r.bound_value,
                                     "the word of template " + std::to_string(r.bound.ref) + " on frames " +
                                         std::to_string(r.bound.start) + " to " + std::to_string(r.bound.end)));
}

// The recording's transcription into words by the templates and pause templates that can be
// compared with it, as matchArrays gives it (templates by position among templates), and the
// cost of its cover. A word whose fill stops at the bound raises BoundError.
py::tuple transcribeWords(const py::list& refItems, const py::list& pauseItems, py::handle recItem,
                          const py::object& pauseCost, const py::object& wordCost,
                          const py::object& longestWait, const py::object& progress) {
    std::vector<side> pauses;
    const std::vector<side> refs = templatesOf(refItems, pauseItems, &pauses);
    const side t = sideOf(recItem, "recording");
    std::vector<side> all = refs;
    all.insert(all.end(), pauses.begin(), pauses.end());
    const auto set = refsetOf(all);
    const std::vector<unsigned char> use = rolesIn(refs, pauses, t);
    const featdist_word_costs costs = costsOf(set.get(), use.data(), pauseCost, wordCost);
    const long long wait = longestWaitOf(longestWait);
    featdist_words_result_v2 res{};
    int status = FEATDIST_OK;
    const std::vector<featdist_match> found = searched(progress, &status, [&](featdist_workspace* ws) {
        return featdist_transcribe_words_v2(ws, set.get(), use.data(), &t.view, &costs, wait, &res);
    });
    if (status == FEATDIST_BOUND) raiseBound(res);
    if (status != FEATDIST_OK) raiseStatus(status);
    return py::make_tuple(matchArrays(found), res.cost, res.waited);
}

// A transcription into words whose frames come in pieces: the templates' sides kept alive, the
// library's stream, made at the first feed, when the roles of the templates are known as
// transcribe_words knows them, and its words taken as they are decided. One feed at a time:
// busy serialises the calls of several threads.
struct wordsStream {
    std::vector<side> refs, pauses;
    std::unique_ptr<featdist_refset, decltype(&featdist_refset_free)> set{nullptr, featdist_refset_free};
    featdist_stream* stream = nullptr;
    int dim = 0;
    py::object pauseCost, wordCost;
    long long wait = FEATDIST_LONGEST_WAIT;
    std::vector<unsigned char> use;
    std::timed_mutex busy;
    wordsStream() = default;
    wordsStream(const wordsStream&) = delete;
    wordsStream& operator=(const wordsStream&) = delete;
    ~wordsStream() { featdist_stream_free(stream); }
};

// A stream by the templates and pause templates of frames of dim values (None: the first
// template's); the others take no part. Its arguments are checked here, before any frame.
std::unique_ptr<wordsStream> newWordsStream(const py::list& refItems, const py::list& pauseItems,
                                            const py::object& dim, const py::object& pauseCost,
                                            const py::object& wordCost, const py::object& longestWait) {
    auto s = std::make_unique<wordsStream>();
    s->refs = templatesOf(refItems, pauseItems, &s->pauses);
    if (dim.is_none() && !s->refs.front().hasView)
        badNumber("dim", "the number of values of a frame, which the first template's frames differ in");
    s->dim = dim.is_none() ? s->refs.front().view.dim
                           : static_cast<int>(wholeNumber(dim, "dim", 0, INT_MAX, "the number of values of a frame"));
    std::vector<side> all = s->refs;
    all.insert(all.end(), s->pauses.begin(), s->pauses.end());
    bool anyWord = false;
    for (size_t r = 0; r < s->refs.size(); ++r) anyWord = anyWord || (s->refs[r].hasView && s->refs[r].view.dim == s->dim);
    if (!anyWord) badNumber("dim", "the number of values of a frame of some template, not " + std::to_string(s->dim));
    s->set = refsetOf(all);
    costsOf(s->set.get(), nullptr, pauseCost, wordCost);
    s->pauseCost = pauseCost;
    s->wordCost = wordCost;
    s->wait = longestWaitOf(longestWait);
    return s;
}

// Takes s for the calling thread, waiting without the GIL while another feeds it, and looking
// for a signal now and then.
std::unique_lock<std::timed_mutex> takeStream(wordsStream& s) {
    std::unique_lock<std::timed_mutex> lk(s.busy, std::defer_lock);
    for (;;) {
        bool taken = false;
        {
            py::gil_scoped_release unlocked;
            taken = lk.try_lock_for(std::chrono::milliseconds(batch::POOL_POLL_MS));
        }
        if (taken) return lk;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
}

// Runs work on a thread of its own while the calling thread waits without the GIL, taking it
// every POOL_POLL_MS to look for a signal; a signal, or the interpreter's exit, calls stop.
// The thread is joined before the call returns or raises.
template <class Work, class Stop>
void runStoppable(Work work, Stop stop) {
    const atWork counted;
    std::optional<py::error_already_set> raised;
    bool exited = false;
    {
        py::gil_scoped_release unlocked;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::jthread worker([&] {
            work();
            std::lock_guard lk(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lk(m);
        bool stopped = false;
        while (!cv.wait_for(lk, std::chrono::milliseconds(batch::POOL_POLL_MS), [&] { return done; })) {
            if (stopped) continue;
            lk.unlock();
            if (exiting) {
                exited = stopped = true;
            } else {
                py::gil_scoped_acquire locked;
                if (PyErr_CheckSignals() != 0) {
                    raised.emplace();
                    stopped = true;
                }
            }
            if (stopped) stop();
            lk.lock();
        }
    }
    if (raised) throw std::move(*raised);
    if (exited) raiseExiting();
}

// Runs one call of the stream, on a thread of its own where it may be long; a stop it meets
// is withdrawn after it, so that the next call goes on where this one stopped.
template <class Call>
int streamCall(wordsStream& s, double cells, Call call) {
    int status = FEATDIST_OK;
    if (cells < 1e6) {
        withoutGil([&] { status = call(); });
        return status;
    }
    try {
        runStoppable([&] { status = call(); }, [&s] { featdist_stream_stop(s.stream, 1); });
    } catch (...) {
        featdist_stream_stop(s.stream, 0);
        throw;
    }
    featdist_stream_stop(s.stream, 0);
    return status;
}

// The words decided so far, as matchArrays gives them, and the frames decided.
py::tuple streamWords(wordsStream& s, int status) {
    size_t n = 0;
    featdist_stream_words(s.stream, nullptr, 0, &n);
    std::vector<featdist_match> words(n);
    featdist_stream_words(s.stream, words.data(), n, nullptr);
    if (status == FEATDIST_BOUND) {
        featdist_words_result_v2 r{};
        featdist_stream_result_v2(s.stream, &r);
        raiseBound(r);
    }
    if (status != FEATDIST_OK) raiseStatus(status);
    long long decided = 0;
    featdist_stream_progress(s.stream, nullptr, nullptr, &decided);
    return py::make_tuple(matchArrays(words), decided);
}

// The cells of a stream's pass over n frames.
double cellsOf(const wordsStream& s, double n) {
    double rows = 0;
    for (size_t r = 0; r < s.use.size(); ++r)
        if (s.use[r] != FEATDIST_USE_NONE)
            rows += (r < s.refs.size() ? s.refs[r] : s.pauses[r - s.refs.size()]).view.nframe;
    return rows * n;
}

py::tuple feedStream(wordsStream& s, py::handle frames) {
    const side f = sideOf(frames, "frames");
    const auto lk = takeStream(s);
    if (s.stream == nullptr) {
        // The roles as transcribe_words gives them for these frames: their type and dimension.
        if (f.view.dim != s.dim)
            throw py::value_error("frames: " + std::to_string(f.view.dim) + " values a frame, where the transcription takes " +
                                  std::to_string(s.dim));
        s.use = rolesIn(s.refs, s.pauses, f);
        const featdist_word_costs costs = costsOf(s.set.get(), s.use.data(), s.pauseCost, s.wordCost);
        const int status = featdist_stream_new_v2(s.set.get(), s.use.data(), s.dim, &costs, s.wait, &s.stream);
        if (status != FEATDIST_OK) raiseStatus(status);
    } else {
        // Later frames as the first: against every template used, in type too.
        if (f.view.dim != s.dim)
            throw py::value_error("frames: " + std::to_string(f.view.dim) + " values a frame, where the transcription takes " +
                                  std::to_string(s.dim));
        for (size_t r = 0; r < s.use.size(); ++r) {
            if (s.use[r] == FEATDIST_USE_NONE) continue;
            const side& t = r < s.refs.size() ? s.refs[r] : s.pauses[r - s.refs.size()];
            if (const int c = checkOf(t, f); c != FEATDIST_OK) raiseMismatch(c);
        }
    }
    const int status = streamCall(s, cellsOf(s, f.view.nframe), [&] { return featdist_stream_feed(s.stream, &f.view); });
    if (status == FEATDIST_BAD_NFRAME) throw py::value_error("frames: the stream holds at most 2**28 frames");
    return streamWords(s, status);
}

py::tuple finishStream(wordsStream& s) {
    const auto lk = takeStream(s);
    if (s.stream == nullptr) return py::make_tuple(matchArrays({}), 0);
    long long passed = 0, taken = 0;
    featdist_stream_progress(s.stream, &passed, &taken, nullptr);
    const int status = streamCall(s, cellsOf(s, static_cast<double>(taken - passed)),
                                  [&] { return featdist_stream_finish(s.stream); });
    return streamWords(s, status);
}

// Every status code, with its name and message: (code, name, message) for each.
py::list statusCodes() {
    py::list out;
    for (int code = 0; code < 256; ++code)
        if (std::strcmp(featdist_status_name(code), "FEATDIST_UNKNOWN") != 0)
            out.append(py::make_tuple(code, std::string(featdist_status_name(code)),
                                      std::string(featdist_status_message(code))));
    return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "featdist's C library, as the featdist package calls it; use the package instead.";
    py::class_<sequence>(m, "Sequence", "A sequence of frames that the library holds.")
        .def("values", [](py::object self) { return valuesOf(std::move(self)); })
        .def("times", &timesOf)
        .def("type", [](const sequence& s) { return std::string(1, featdist_seq_type(s.seq)); })
        .def("deviation", &deviationOf)
        .def("nframe", [](const sequence& s) { return featdist_seq_nframe(s.seq); })
        .def("state", &stateOf);
    m.def("set_errors", [](py::object format, py::object bound, py::object mismatch) {
        formatError = std::move(format);
        boundError = std::move(bound);
        mismatchError = std::move(mismatch);
    });
    m.def("load", &load, "A feature file's sequence.");
    m.def("loads", &loads, "The sequence of a feature file's bytes.");
    m.def("load_audio", &loadAudio, "The sequence of an audio file's frames.");
    py::class_<frontEnd>(m, "FrontEnd", "Samples in, frames out, as they arrive.")
        .def(py::init(&newFrontEnd))
        .def("feed", &feedFrontEnd);
    m.attr("HAS_AUDIO") = HAS_AUDIO;
    m.def("from_state", &fromState, "The sequence of Sequence.state().");
    m.def("align", &align, "D, and on request the path and the tables.");
    m.def("linear", &linear, "total, average and n of the -nodp comparison.");
    m.def("matrix", &matrix, "values and status codes of every pair.");
    m.def("nearest", &nearest, "index, value and status code of each test's nearest reference.");
    m.def("spot", &spot, "template, start, end and D of the matches of a template.");
    m.def("transcribe", &transcribe, "template, start, end and D of a transcription's matches.");
    m.def("transcribe_words", &transcribeWords, "the words of a transcription into words, and its cost.");
    py::class_<wordsStream>(m, "WordsStream", "A transcription into words whose frames come in pieces.")
        .def(py::init(&newWordsStream))
        .def("feed", &feedStream)
        .def("finish", &finishStream);
    m.def("status_codes", &statusCodes, "(code, name, message) of every status code.");
    m.def("version", [] { return std::string(featdist_version()); });
    m.attr("MAX_G") = FEATDIST_MAX_G;
    m.attr("MAXNFRAME") = FEATDIST_MAXNFRAME;
    m.attr("MAX_FRAMES") = FEATDIST_MAX_FRAMES;
    m.attr("PAUSE_COST") = FEATDIST_PAUSE_COST;
    m.attr("PAUSE_COST_WITH_PAUSES") = FEATDIST_PAUSE_COST_WITH_PAUSES;
    m.attr("WORD_COST") = FEATDIST_WORD_COST;
    m.attr("LONGEST_WAIT") = FEATDIST_LONGEST_WAIT;
    m.attr("TRANSCRIBE_MAX_D") = FEATDIST_TRANSCRIBE_MAX_D;
    m.def("default_threads", [] { return threadsOf(py::none()); },
          "The threads a call works on by default: the processors this process may run on.");
    // Before the interpreter ends its threads, every call at work is stopped and waited for.
    py::module_::import("atexit").attr("register")(py::cpp_function(&stopForExit));
}
