// The pybind11 module over featdist's public C interface: sequences owned by the library and
// seen by numpy in place, the check and the comparisons, and whole matrices and nearest
// references on C++ threads without the GIL, which stop within a fraction of a second of a
// signal.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "featdist/featdist.h"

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

// ==== Sequences ====

// A sequence that the library holds, owned by Python.
struct sequence {
    featdist_seq* seq = nullptr;
    sequence() = default;
    sequence(const sequence&) = delete;
    sequence& operator=(const sequence&) = delete;
    ~sequence() { featdist_seq_free(seq); }
};

std::unique_ptr<sequence> loadResult(int status, int line, featdist_seq* seq,
                                     const std::string& path) {
    auto s = std::make_unique<sequence>();
    s->seq = seq;
    if (status == FEATDIST_OK) return s;
    if (status == FEATDIST_CANNOT_OPEN) {
        // OSError picks its subclass from errno: FileNotFoundError for ENOENT.
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    if (status != FEATDIST_OK && (status < FEATDIST_CANNOT_OPEN || status > FEATDIST_NO_CONTENTS))
        raiseStatus(status);
    char message[160];
    featdist_load_message(message, sizeof message, status, line, path.c_str(), nullptr);
    std::string text(message);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    raise(formatError, py::make_tuple(text, line, path, std::string(featdist_status_name(status))));
}

int frameLimit(long long maxframes) {
    if (maxframes < 1 || maxframes > FEATDIST_MAX_FRAMES)
        throw py::value_error("maxframes: a whole number from 1 to " +
                              std::to_string(FEATDIST_MAX_FRAMES));
    return static_cast<int>(maxframes);
}

std::unique_ptr<sequence> load(const std::string& path, long long maxframes) {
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
                                long long maxframes) {
    const int limit = frameLimit(maxframes);
    const std::string_view bytes = data;
    featdist_seq* seq = nullptr;
    int line = 0;
    const int status = featdist_load_memory(bytes.data(), bytes.size(), limit, &seq, &line);
    return loadResult(status, line, seq, path);
}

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
    return std::move(a);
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

// Polls between waits: often enough that a signal is answered within a fraction of a second.
constexpr auto POLL = std::chrono::milliseconds(50);

int threadsFor(long long threads) {
    if (threads < 1 || threads > 4096)
        throw py::value_error("threads: a whole number from 1 to 4096, or None for the CPUs "
                              "this process may run on");
    return static_cast<int>(threads);
}

// What progress(done, total) counts: the items of the pool, or, for one long search, the
// search's own work as its workspace tells it.
enum class measure { items, search };

// Runs work(ws, k) for k in [0, n) on up to threads threads, a workspace each, while the
// calling thread waits without the GIL, taking it every POLL to look for a signal and to report
// progress when it is not None. On a signal (or an exception from progress) it asks every
// workspace to stop, joins the threads and raises it; nothing outlives the call.
template <class Work>
void runPool(int64_t n, int threads, const py::object& progress, measure counted, Work work) {
    struct pool {
        std::atomic<int64_t> next{0};
        std::atomic<int64_t> done{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};  // a worker ran out of memory
        std::mutex m;
        std::condition_variable finished;
        int running = 0;
    } p;
    const int count = static_cast<int>(std::min<int64_t>(threads, std::max<int64_t>(n, 1)));
    std::vector<featdist_workspace*> spaces;
    std::vector<std::thread> workers;
    auto report = [&](bool over) {
        if (progress.is_none()) return;
        if (counted == measure::items) {
            progress(p.done.load(), n);
            return;
        }
        long long d = 0, t = 0;
        featdist_workspace_progress(spaces[0], &d, &t);
        if (t > 0) progress(over ? t : d, t);
    };
    auto cleanup = [&] {
        for (featdist_workspace* ws : spaces) featdist_workspace_stop(ws, 1);
        p.stop = true;
        {
            py::gil_scoped_release unlocked;
            for (std::thread& t : workers) t.join();
        }
        for (featdist_workspace* ws : spaces) featdist_workspace_free(ws);
    };
    auto worker = [&p, &work, n](featdist_workspace* ws) {
        for (int64_t k; !p.stop && (k = p.next.fetch_add(1)) < n;) {
            try {
                work(ws, k);
            } catch (const std::bad_alloc&) {
                p.failed = true;
                p.stop = true;
            }
            p.done.fetch_add(1);
        }
        std::lock_guard lk(p.m);
        if (--p.running == 0) p.finished.notify_one();
    };
    try {
        for (int t = 0; t < count; ++t) {
            featdist_workspace* ws = featdist_workspace_new();
            if (ws == nullptr) break;
            spaces.push_back(ws);
            {
                std::lock_guard lk(p.m);
                ++p.running;
            }
            try {
                workers.emplace_back(worker, ws);
            } catch (const std::system_error&) {
                std::lock_guard lk(p.m);
                --p.running;
                break;
            }
        }
        if (spaces.empty()) throw std::bad_alloc();
        report(false);
        if (workers.empty()) {
            // No thread at all: the calling thread works, looking for a signal between items.
            for (int64_t k = 0; k < n; ++k) {
                {
                    py::gil_scoped_release unlocked;
                    work(spaces[0], k);
                }
                if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                p.done.fetch_add(1);
                report(k + 1 == n);
            }
        }
        for (bool finished = workers.empty(); !finished;) {
            {
                py::gil_scoped_release unlocked;
                std::unique_lock lk(p.m);
                finished = p.finished.wait_for(lk, POLL, [&] { return p.running == 0; });
            }
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            report(finished);
        }
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    if (p.failed) throw std::bad_alloc();
}

// Runs one piece of work on a thread of its own while the calling thread looks for a signal,
// as runPool does, when it is large enough to take long; inline otherwise.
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
    runPool(1, 1, py::none(), measure::items, [&](featdist_workspace* ws, int64_t) { work(ws); });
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
// and status codes, refs x tests.
py::tuple matrix(const py::list& refItems, const py::list& testItems, bool linear,
                 long long threads, const py::object& progress) {
    const int nthreads = threadsFor(threads);
    const std::vector<side> refs = sidesOf(refItems, "refs"), tests = sidesOf(testItems, "tests");
    const auto nr = static_cast<py::ssize_t>(refs.size());
    const auto nt = static_cast<py::ssize_t>(tests.size());
    py::array_t<double> values({nr, nt});
    py::array_t<uint8_t> statuses({nr, nt});
    double* v = values.mutable_data();
    uint8_t* s = statuses.mutable_data();
    const int64_t pairs = static_cast<int64_t>(nr) * nt;
    runPool(pairs, nthreads, progress, measure::items, [&](featdist_workspace* ws, int64_t k) {
        const side& r = refs[static_cast<size_t>(k / nt)];
        const side& t = tests[static_cast<size_t>(k % nt)];
        v[k] = NAN;
        int status = checkOf(r, t);
        if (status == FEATDIST_OK && linear) {
            featdist_linear_result res{};
            status = featdist_linear(&r.view, &t.view, nullptr, 0, &res);
            v[k] = res.average;
        } else if (status == FEATDIST_OK) {
            featdist_result res{};
            status = featdist_align(ws, &r.view, &t.view, FEATDIST_KEEP_D, &res);
            if (status == FEATDIST_OK) v[k] = res.D;
        }
        s[k] = static_cast<uint8_t>(status);
    });
    return py::make_tuple(values, statuses);
}

// For each test, the nearest reference (-1 for none), its value (NaN for none), and the status
// of the test's line as featdist-matrix --nearest prints it: FEATDIST_OK, or the status of its
// pair with the first reference.
py::tuple nearest(const py::list& refItems, const py::list& testItems, bool linear,
                  long long threads, bool exhaustive, const py::object& progress) {
    const int nthreads = threadsFor(threads);
    const std::vector<side> refs = sidesOf(refItems, "refs"), tests = sidesOf(testItems, "tests");
    const auto nr = static_cast<int>(refs.size());
    const auto nt = static_cast<py::ssize_t>(tests.size());
    if (refs.empty()) throw py::value_error("refs: no references to be nearest");
    if (refs.size() > static_cast<size_t>(INT_MAX))
        throw py::value_error("refs: at most " + std::to_string(INT_MAX) + " references");
    py::array_t<int64_t> index(nt);
    py::array_t<double> values(nt);
    py::array_t<uint8_t> statuses(nt);
    int64_t* ix = index.mutable_data();
    double* v = values.mutable_data();
    uint8_t* s = statuses.mutable_data();
    // A reference whose frames differ in dimension has no view; it stands in as an empty one,
    // which the check always leaves out.
    std::vector<featdist_view> views;
    for (const side& r : refs) views.push_back(r.hasView ? r.view : featdist_view{nullptr, 0, 1, 0});
    featdist_refset* set = nullptr;
    if (featdist_refset_new(views.data(), nr, &set) != FEATDIST_OK) throw std::bad_alloc();
    std::unique_ptr<featdist_refset, decltype(&featdist_refset_free)> owner(set, featdist_refset_free);
    const int options =
        (exhaustive ? FEATDIST_NEAREST_EXHAUSTIVE : 0) | (linear ? FEATDIST_NEAREST_LINEAR : 0);
    runPool(nt, nthreads, progress, measure::items, [&](featdist_workspace* ws, int64_t t) {
        std::vector<unsigned char> use(static_cast<size_t>(nr));
        int first = FEATDIST_OK;
        for (int r = 0; r < nr; ++r) {
            const int c = checkOf(refs[static_cast<size_t>(r)], tests[static_cast<size_t>(t)]);
            use[static_cast<size_t>(r)] = c == FEATDIST_OK;
            if (r == 0) first = c;
        }
        std::vector<int> codes(static_cast<size_t>(nr), FEATDIST_NO_MEMORY_G);
        featdist_nearest_result best{-1, 0.0, 0};
        const int status = featdist_nearest(ws, set, &tests[static_cast<size_t>(t)].view, use.data(),
                                            options, codes.data(), &best);
        ix[t] = best.index;
        v[t] = best.index >= 0 ? best.D : NAN;
        if (status != FEATDIST_OK)
            s[t] = static_cast<uint8_t>(status);
        else if (best.index >= 0)
            s[t] = FEATDIST_OK;
        else
            s[t] = static_cast<uint8_t>(use[0] ? codes[0] : first);
    });
    return py::make_tuple(index, values, statuses);
}

// The segment lengths of a search: (min frames, min ratio, max frames, max ratio), 0 for a
// default, each checked before it narrows.
featdist_lengths lengthsOf(const py::tuple& l) {
    auto frames = [](const py::handle& h, const char* what) {
        const long long v = h.cast<long long>();
        if (v < 0 || v > FEATDIST_MAX_FRAMES)
            throw py::value_error(std::string(what) + ": a whole number of frames from 1 to " +
                                  std::to_string(FEATDIST_MAX_FRAMES));
        return static_cast<int>(v);
    };
    auto ratio = [](const py::handle& h, const char* what) {
        const double v = h.cast<double>();
        if (!(v >= 0) || !std::isfinite(v))
            throw py::value_error(std::string(what) + ": a positive ratio of the template's frames");
        return v;
    };
    return {frames(l[0], "min_length"), ratio(l[1], "min_ratio"), frames(l[2], "max_length"),
            ratio(l[3], "max_ratio")};
}

// The matches of the last search in ws as arrays: template, start, end (0-based, inclusive), D.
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

// The matches of the last search in ws, on a thread without the GIL.
std::vector<featdist_match> matchesOf(featdist_workspace* ws) {
    size_t n = 0;
    featdist_matches(ws, nullptr, 0, &n);
    std::vector<featdist_match> out(n);
    featdist_matches(ws, out.data(), n, &n);
    return out;
}

// Where ref occurs in the recording: its matches as matchArrays gives them.
py::tuple spot(py::handle refItem, py::handle recItem, long long k, double maxD,
               const py::tuple& lengths, bool exhaustive, const py::object& progress) {
    const side r = sideOf(refItem, "template"), t = sideOf(recItem, "recording");
    if (const int c = checkOf(r, t); c != FEATDIST_OK) raiseMismatch(c);
    if (k < 0 || k > INT_MAX) throw py::value_error("k: a whole number, 0 for every match");
    if (maxD != maxD) throw py::value_error("max_d: a number, or None for no limit");
    const featdist_lengths l = lengthsOf(lengths);
    std::vector<featdist_match> found;
    int status = FEATDIST_OK;
    runPool(1, 1, progress, measure::search, [&](featdist_workspace* ws, int64_t) {
        featdist_spot_result res{};
        status = featdist_spot(ws, &r.view, &t.view, &l, static_cast<int>(k), maxD,
                               exhaustive ? FEATDIST_SPOT_EXHAUSTIVE : 0, &res);
        if (status == FEATDIST_OK) found = matchesOf(ws);
    });
    if (status != FEATDIST_OK) raiseStatus(status);
    return matchArrays(found);
}

// The recording's transcription by the templates that can be compared with it, as matchArrays
// gives it, in time order.
py::tuple transcribe(const py::list& refItems, py::handle recItem, double maxD,
                     const py::tuple& lengths, bool exhaustive, const py::object& progress) {
    const std::vector<side> refs = sidesOf(refItems, "templates");
    const side t = sideOf(recItem, "recording");
    if (refs.empty()) throw py::value_error("templates: none to transcribe with");
    if (refs.size() > static_cast<size_t>(INT_MAX))
        throw py::value_error("templates: at most " + std::to_string(INT_MAX));
    if (maxD != maxD) throw py::value_error("max_d: a number, or None for no limit");
    const featdist_lengths l = lengthsOf(lengths);
    std::vector<featdist_view> views;
    std::vector<unsigned char> use;
    for (const side& r : refs) {
        const bool ok = checkOf(r, t) == FEATDIST_OK;
        use.push_back(ok);
        views.push_back(ok ? r.view : featdist_view{nullptr, 0, 1, 0});
    }
    featdist_refset* set = nullptr;
    if (featdist_refset_new(views.data(), static_cast<int>(views.size()), &set) != FEATDIST_OK)
        throw std::bad_alloc();
    std::unique_ptr<featdist_refset, decltype(&featdist_refset_free)> owner(set, featdist_refset_free);
    std::vector<featdist_match> found;
    int status = FEATDIST_OK;
    runPool(1, 1, progress, measure::search, [&](featdist_workspace* ws, int64_t) {
        featdist_spot_result res{};
        status = featdist_transcribe(ws, set, use.data(), &t.view, &l, maxD,
                                     exhaustive ? FEATDIST_SPOT_EXHAUSTIVE : 0, &res);
        if (status == FEATDIST_OK) found = matchesOf(ws);
    });
    if (status != FEATDIST_OK) raiseStatus(status);
    return matchArrays(found);
}

// The roles and views of a transcription into words: the templates, then the pause templates,
// each that can be compared with frames of the recording's side (or of dim values, side null)
// in its role; a set of them all. The sides stay alive with the caller.
struct wordsSet {
    std::vector<unsigned char> use;
    std::unique_ptr<featdist_refset, decltype(&featdist_refset_free)> set{nullptr, featdist_refset_free};
};

wordsSet wordsSetOf(const std::vector<side>& refs, const std::vector<side>& pauses, const side* rec, int dim) {
    if (refs.size() + pauses.size() > static_cast<size_t>(INT_MAX))
        throw py::value_error("templates: at most " + std::to_string(INT_MAX) + " with the pause templates");
    wordsSet w;
    std::vector<featdist_view> views;
    for (const std::vector<side>* group : {&refs, &pauses})
        for (const side& r : *group) {
            const bool ok = rec != nullptr ? checkOf(r, *rec) == FEATDIST_OK
                                           : r.hasView && r.view.dim == dim &&
                                                 (r.seq == nullptr || featdist_check_frames(r.seq, r.seq) == FEATDIST_OK);
            w.use.push_back(!ok ? FEATDIST_USE_NONE : group == &refs ? FEATDIST_USE_WORD : FEATDIST_USE_PAUSE);
            views.push_back(ok ? r.view : featdist_view{nullptr, 0, 1, 0});
        }
    featdist_refset* set = nullptr;
    if (featdist_refset_new(views.data(), static_cast<int>(views.size()), &set) != FEATDIST_OK)
        throw std::bad_alloc();
    w.set.reset(set);
    return w;
}

// The costs of a transcription into words: NaN for the library's default.
const featdist_word_costs* costsOf(double pause, double word, bool pauses, featdist_word_costs* out) {
    if (std::isnan(pause) && word == FEATDIST_WORD_COST) return nullptr;
    out->pause = std::isnan(pause) ? (pauses ? FEATDIST_PAUSE_COST_WITH_PAUSES : FEATDIST_PAUSE_COST) : pause;
    out->word = word;
    return out;
}

// The recording's transcription into words by the templates and pause templates that can be
// compared with it, as matchArrays gives it (templates by position among templates), and the
// cost of its cover. A word whose fill stops at the bound raises BoundError.
py::tuple transcribeWords(const py::list& refItems, const py::list& pauseItems, py::handle recItem,
                          double pauseCost, double wordCost, const py::object& progress) {
    const std::vector<side> refs = sidesOf(refItems, "templates"), pauses = sidesOf(pauseItems, "pauses");
    const side t = sideOf(recItem, "recording");
    if (refs.empty()) throw py::value_error("templates: none to transcribe with");
    const wordsSet w = wordsSetOf(refs, pauses, &t, t.view.dim);
    featdist_word_costs given{};
    const featdist_word_costs* costs = costsOf(pauseCost, wordCost, !pauses.empty(), &given);
    std::vector<featdist_match> found;
    featdist_words_result res{};
    int status = FEATDIST_OK;
    runPool(1, 1, progress, measure::search, [&](featdist_workspace* ws, int64_t) {
        status = featdist_transcribe_words(ws, w.set.get(), w.use.data(), &t.view, costs, &res);
        if (status == FEATDIST_OK) found = matchesOf(ws);
    });
    if (status == FEATDIST_BOUND) raise(boundError, py::make_tuple(res.bound.start, res.bound.end, FEATDIST_MAX_G,
                                                                   std::string("the word of template ") +
                                                                       std::to_string(res.bound.ref)));
    if (status == FEATDIST_BAD_OPTION) throw py::value_error("pause_cost: a number of at least 0; word_cost: a number");
    if (status != FEATDIST_OK) raiseStatus(status);
    return py::make_tuple(matchArrays(found), res.cost);
}

// A transcription into words whose frames come in pieces: the templates' sides kept alive, the
// library's stream, and its words taken as they are decided.
struct wordsStream {
    std::vector<side> refs, pauses;
    wordsSet w;
    featdist_stream* stream = nullptr;
    int dim = 0;
    wordsStream() = default;
    wordsStream(const wordsStream&) = delete;
    wordsStream& operator=(const wordsStream&) = delete;
    ~wordsStream() { featdist_stream_free(stream); }
};

std::unique_ptr<wordsStream> newWordsStream(const py::list& refItems, const py::list& pauseItems,
                                            long long dim, double pauseCost, double wordCost) {
    auto s = std::make_unique<wordsStream>();
    s->refs = sidesOf(refItems, "templates");
    s->pauses = sidesOf(pauseItems, "pauses");
    if (s->refs.empty()) throw py::value_error("templates: none to transcribe with");
    if (dim < 0 || dim > INT_MAX) throw py::value_error("dim: the number of values of a frame");
    s->dim = static_cast<int>(dim);
    s->w = wordsSetOf(s->refs, s->pauses, nullptr, s->dim);
    featdist_word_costs given{};
    const featdist_word_costs* costs = costsOf(pauseCost, wordCost, !s->pauses.empty(), &given);
    const int status = featdist_stream_new(s->w.set.get(), s->w.use.data(), s->dim, costs, &s->stream);
    if (status == FEATDIST_BAD_OPTION) throw py::value_error("pause_cost: a number of at least 0; word_cost: a number");
    if (status != FEATDIST_OK) raiseStatus(status);
    return s;
}

// The words decided so far, as matchArrays gives them.
py::tuple streamWords(wordsStream& s, int status) {
    size_t n = 0;
    featdist_stream_words(s.stream, nullptr, 0, &n);
    std::vector<featdist_match> words(n);
    featdist_stream_words(s.stream, words.data(), n, &n);
    if (status == FEATDIST_BOUND) {
        featdist_words_result r{};
        featdist_stream_result(s.stream, &r);
        raise(boundError, py::make_tuple(r.bound.start, r.bound.end, FEATDIST_MAX_G,
                                         std::string("the word of template ") + std::to_string(r.bound.ref)));
    }
    if (status != FEATDIST_OK) raiseStatus(status);
    return matchArrays(words);
}

py::tuple feedStream(wordsStream& s, py::handle frames) {
    const side f = sideOf(frames, "frames");
    if (f.view.dim != s.dim)
        throw py::value_error("frames: " + std::to_string(f.view.dim) + " values a frame, where the transcription takes " +
                              std::to_string(s.dim));
    int status = FEATDIST_OK;
    {
        py::gil_scoped_release unlocked;
        status = featdist_stream_feed(s.stream, &f.view);
    }
    if (status == FEATDIST_BAD_NFRAME) throw py::value_error("frames: the stream holds at most 2**28 frames");
    return streamWords(s, status);
}

py::tuple finishStream(wordsStream& s) {
    int status = FEATDIST_OK;
    {
        py::gil_scoped_release unlocked;
        status = featdist_stream_finish(s.stream);
    }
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
}
