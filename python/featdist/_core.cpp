// The pybind11 module over featdist's public C interface: loading, the check, alignment, the
// linear comparison, whole matrices and nearest references on C++ threads without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "featdist/featdist.h"

namespace py = pybind11;

namespace {

using array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The failures the package turns into its own exceptions; set by the module's init.
py::object formatError;
py::object boundError;

[[noreturn]] void raiseStatus(int status) {
    throw std::runtime_error(std::string(featdist_status_name(status)) + ": " + featdist_status_message(status));
}

struct seqOwner {
    featdist_seq* seq = nullptr;
    ~seqOwner() { featdist_seq_free(seq); }
};

// A loaded file as the package hands it over: values (frames x dim), times, the first frame's
// type, and how the frames depart from the first ("" none, "type", "dimension").
py::tuple loaded(featdist_seq* seq) {
    const int n = featdist_seq_nframe(seq);
    const int dim = featdist_seq_dim(seq);
    py::array_t<double> times(n);
    featdist_seq_times(seq, times.mutable_data(), static_cast<size_t>(n), nullptr);
    featdist_view view{};
    const bool uniform = featdist_seq_view(seq, &view) == FEATDIST_OK;
    py::object values = py::none();
    if (uniform) {
        py::array_t<double> v({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(dim)});
        double* out = v.mutable_data();
        for (int i = 0; i < n; ++i)
            std::memcpy(out + static_cast<size_t>(i) * dim, view.values + i * view.stride,
                        sizeof(double) * static_cast<size_t>(dim));
        values = std::move(v);
    }
    // The check of the file against itself says how it departs from its first frame.
    const int self = featdist_check_frames(seq, seq);
    const char* deviation = self == FEATDIST_REF_TYPE ? "type" : self == FEATDIST_REF_DIMENSION ? "dimension" : "";
    return py::make_tuple(values, times, std::string(1, featdist_seq_type(seq)), deviation);
}

py::tuple loadResult(int status, int line, featdist_seq* seq, const std::string& path) {
    if (status == FEATDIST_OK) return loaded(seq);
    if (status == FEATDIST_CANNOT_OPEN) {
        // OSError picks its subclass from errno: FileNotFoundError for ENOENT.
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    if (status == FEATDIST_NO_MEMORY) throw std::bad_alloc();
    char message[160];
    featdist_load_message(message, sizeof message, status, line, path.c_str(), nullptr);
    std::string text(message);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    PyErr_SetObject(formatError.ptr(),
                    py::make_tuple(text, line, path, std::string(featdist_status_name(status))).ptr());
    throw py::error_already_set();
}

py::tuple load(const std::string& path) {
    seqOwner s;
    int line = 0;
    errno = 0;
    const int status = featdist_load_path(path.c_str(), 0, &s.seq, &line);
    return loadResult(status, line, s.seq, path);
}

py::tuple loads(const py::bytes& data, const std::string& path) {
    std::string_view bytes = data;
    seqOwner s;
    int line = 0;
    const int status = featdist_load_memory(bytes.data(), bytes.size(), 0, &s.seq, &line);
    return loadResult(status, line, s.seq, path);
}

featdist_view viewOf(const array& a) {
    return {a.data(), static_cast<ptrdiff_t>(a.shape(1)), static_cast<int>(a.shape(0)),
            static_cast<int>(a.shape(1))};
}

struct workspace {
    featdist_workspace* ws = featdist_workspace_new();
    workspace() {
        if (ws == nullptr) throw std::bad_alloc();
    }
    ~workspace() { featdist_workspace_free(ws); }
};

// D, and on request the path (k x 2) and the tables g and pg (p x q).
py::tuple align(const array& ref, const array& test, bool wantPath, bool wantTables) {
    const featdist_view r = viewOf(ref), t = viewOf(test);
    workspace w;
    featdist_result res{};
    int status;
    {
        py::gil_scoped_release unlocked;
        status = featdist_align(w.ws, &r, &t, wantTables ? FEATDIST_KEEP_ALL : wantPath ? FEATDIST_KEEP_PATH : FEATDIST_KEEP_D,
                          &res);
    }
    if (status == FEATDIST_BOUND) {
        PyErr_SetObject(boundError.ptr(), py::make_tuple(res.i, res.j, res.value).ptr());
        throw py::error_already_set();
    }
    if (status == FEATDIST_NO_MEMORY_G || status == FEATDIST_NO_MEMORY_PG) throw std::bad_alloc();
    if (status != FEATDIST_OK) raiseStatus(status);
    py::object path = py::none(), g = py::none(), pg = py::none();
    if (wantPath) {
        const size_t room = static_cast<size_t>(r.nframe) + static_cast<size_t>(t.nframe) - 1;
        std::vector<featdist_step> steps(room);
        size_t n = 0;
        if (featdist_path(w.ws, steps.data(), room, &n) != FEATDIST_OK) raiseStatus(FEATDIST_NOT_KEPT);
        py::array_t<int64_t> p({static_cast<py::ssize_t>(n), py::ssize_t{2}});
        int64_t* out = p.mutable_data();
        for (size_t k = 0; k < n; ++k) {
            out[2 * k] = steps[k].i;
            out[2 * k + 1] = steps[k].j;
        }
        path = std::move(p);
    }
    if (wantTables) {
        const auto shape = std::vector<py::ssize_t>{r.nframe, t.nframe};
        py::array_t<double> gt(shape);
        py::array_t<uint8_t> pt(shape);
        const size_t cells = static_cast<size_t>(r.nframe) * static_cast<size_t>(t.nframe);
        if (featdist_tables(w.ws, gt.mutable_data(), cells, pt.mutable_data(), cells) != FEATDIST_OK)
            raiseStatus(FEATDIST_NOT_KEPT);
        g = std::move(gt);
        pg = std::move(pt);
    }
    return py::make_tuple(res.D, path, g, pg);
}

py::tuple linear(const array& ref, const array& test) {
    const featdist_view r = viewOf(ref), t = viewOf(test);
    featdist_linear_result res{};
    const int status = featdist_linear(&r, &t, nullptr, 0, &res);
    if (status != FEATDIST_OK) raiseStatus(status);
    return py::make_tuple(res.total, res.average, res.n);
}

// The pair statuses of the matrix and the search, as featdist-matrix words them.
enum : uint8_t { OK, TYPE, DIMENSION, BOUND, MEMORY };

// Whether featdist would compare the pair at all, from each side's first type, dimension and
// departure ("", "type", "dimension"), as its frame check decides.
uint8_t check(const std::string& rType, int rDim, const std::string& rDev, const std::string& tType,
              int tDim, const std::string& tDev) {
    if (rDev == "type") return TYPE;
    if (rDev == "dimension") return DIMENSION;
    if (!rType.empty() && !tType.empty() && rType != tType) return TYPE;
    if (rDim != tDim) return DIMENSION;
    if (tDev == "type") return TYPE;
    if (tDev == "dimension") return DIMENSION;
    return OK;
}

struct side {
    std::vector<array> values;  // kept alive while the threads read them
    std::vector<featdist_view> views;
    std::vector<std::string> types, devs;
};

side sideOf(const py::list& items) {
    side s;
    for (const py::handle& item : items) {
        const py::tuple t = item.cast<py::tuple>();
        s.values.push_back(t[0].cast<array>());
        s.types.push_back(t[1].cast<std::string>());
        s.devs.push_back(t[2].cast<std::string>());
        s.views.push_back(s.values.back().ndim() == 2 ? viewOf(s.values.back()) : featdist_view{});
    }
    return s;
}

int threadCount(int threads) {
    if (threads > 0) return threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

// Runs work(k) for k in [0, n) on up to threads threads, each with a workspace of its own.
template <class Work>
void onThreads(int64_t n, int threads, Work work) {
    std::atomic<int64_t> next{0};
    auto worker = [&] {
        workspace w;
        for (int64_t k; (k = next.fetch_add(1)) < n;) work(w.ws, k);
    };
    std::vector<std::thread> pool;
    const int count = static_cast<int>(std::min<int64_t>(threads, std::max<int64_t>(n, 1)));
    try {
        for (int t = 1; t < count; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {
    }
    worker();
    for (std::thread& t : pool) t.join();
}

// Every reference against every test: values (D or -nodp averages) and statuses, refs x tests.
py::tuple matrix(const py::list& refItems, const py::list& testItems, bool linear, int threads) {
    const side refs = sideOf(refItems), tests = sideOf(testItems);
    const auto nr = static_cast<py::ssize_t>(refs.views.size());
    const auto nt = static_cast<py::ssize_t>(tests.views.size());
    py::array_t<double> values({nr, nt});
    py::array_t<uint8_t> statuses({nr, nt});
    double* v = values.mutable_data();
    uint8_t* s = statuses.mutable_data();
    {
        py::gil_scoped_release unlocked;
        onThreads(static_cast<int64_t>(nr) * nt, threadCount(threads), [&](featdist_workspace* ws, int64_t k) {
            const int64_t r = k / nt, t = k % nt;
            v[k] = 0.0;
            s[k] = check(refs.types[r], refs.views[r].dim, refs.devs[r], tests.types[t],
                         tests.views[t].dim, tests.devs[t]);
            if (s[k] != OK) return;
            if (linear) {
                featdist_linear_result res{};
                featdist_linear(&refs.views[r], &tests.views[t], nullptr, 0, &res);
                v[k] = res.average;
                return;
            }
            featdist_result res{};
            const int status = featdist_align(ws, &refs.views[r], &tests.views[t], FEATDIST_KEEP_D, &res);
            v[k] = res.D;
            s[k] = status == FEATDIST_OK ? OK : status == FEATDIST_BOUND ? BOUND : MEMORY;
        });
    }
    return py::make_tuple(values, statuses);
}

// For each test, the nearest reference (-1 for none), its value, and the status of the test's
// line: ok, or the status of its pair with the first reference.
py::tuple nearest(const py::list& refItems, const py::list& testItems, bool linear, int threads,
                  bool exhaustive) {
    const side refs = sideOf(refItems), tests = sideOf(testItems);
    const auto nr = static_cast<int>(refs.views.size());
    const auto nt = static_cast<py::ssize_t>(tests.views.size());
    py::array_t<int64_t> index(nt);
    py::array_t<double> values(nt);
    py::array_t<uint8_t> statuses(nt);
    int64_t* ix = index.mutable_data();
    double* v = values.mutable_data();
    uint8_t* s = statuses.mutable_data();
    // References without a view (frames of several dimensions) stand in as empty views, which
    // the check always leaves out.
    static const double none = 0.0;
    std::vector<featdist_view> views = refs.views;
    for (featdist_view& view : views)
        if (view.nframe < 1) view = featdist_view{&none, 0, 1, 0};
    featdist_refset* set = nullptr;
    if (!linear && nr > 0 && featdist_refset_new(views.data(), nr, &set) != FEATDIST_OK) throw std::bad_alloc();
    std::unique_ptr<featdist_refset, decltype(&featdist_refset_free)> owner(set, featdist_refset_free);
    {
        py::gil_scoped_release unlocked;
        onThreads(nt, threadCount(threads), [&](featdist_workspace* ws, int64_t t) {
            std::vector<unsigned char> use(static_cast<size_t>(nr));
            uint8_t first = MEMORY;  // the status of the pair with the first reference
            for (int r = 0; r < nr; ++r) {
                const uint8_t c = check(refs.types[r], refs.views[r].dim, refs.devs[r],
                                        tests.types[t], tests.views[t].dim, tests.devs[t]);
                use[r] = c == OK;
                if (r == 0) first = c;
            }
            ix[t] = -1;
            v[t] = 0.0;
            s[t] = first;
            if (linear) {
                // The fold over the references in order, as featdist-matrix makes it.
                for (int r = 0; r < nr; ++r) {
                    if (!use[r]) continue;
                    featdist_linear_result res{};
                    featdist_linear(&refs.views[r], &tests.views[t], nullptr, 0, &res);
                    const double d = res.average;
                    if (ix[t] < 0 || (v[t] != v[t] && d == d) || d < v[t]) {
                        ix[t] = r;
                        v[t] = d;
                    }
                }
                if (ix[t] >= 0) s[t] = OK;
                return;
            }
            std::vector<int> codes(static_cast<size_t>(nr), FEATDIST_NO_MEMORY_G);
            featdist_nearest_result best{-1, 0.0, 0};
            if (featdist_nearest(ws, set, &tests.views[t], use.data(),
                           exhaustive ? FEATDIST_NEAREST_EXHAUSTIVE : 0, codes.data(),
                           &best) != FEATDIST_OK)
                return;
            if (best.index >= 0) {
                ix[t] = best.index;
                v[t] = best.D;
                s[t] = OK;
            } else if (use[0]) {
                s[t] = codes[0] == FEATDIST_BOUND ? BOUND : MEMORY;
            }
        });
    }
    return py::make_tuple(index, values, statuses);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "featdist's C library, as the featdist package calls it; use the package instead.";
    m.def("set_errors", [](py::object format, py::object bound) {
        formatError = std::move(format);
        boundError = std::move(bound);
    });
    m.def("load", &load, "Loads a feature file: (values, times, type, deviation).");
    m.def("loads", &loads, "Loads a feature file's bytes: (values, times, type, deviation).");
    m.def("align", &align, "D, and on request the path and the tables.");
    m.def("linear", &linear, "total, average and n of the -nodp comparison.");
    m.def("matrix", &matrix, "values and status codes of every pair.");
    m.def("nearest", &nearest, "index, value and status code of each test's nearest reference.");
    m.def("version", [] { return std::string(featdist_version()); });
}
