// The public C interface: every argument checked, then handed to the library's own functions.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "featdist/featdist.h"
#include "features/features.h"
#include "features/sequence.h"
#include "matching/matching.h"
#include "matching/nearest.h"

using namespace featdist;

static_assert(FD_MAXNFRAME == MAXNFRAME && FD_MAXNVALUE == MAXNVALUE &&
              FD_MAXLINELEN == MAXLINELEN && FD_NPARTIAL == NPARTIAL &&
              FD_MAX_ALIGN_FRAMES == MAX_ALIGN_FRAMES);
static_assert(FD_MAX_G == MAX_G);

#define FD_STRINGIFY2(x) #x
#define FD_STRINGIFY(x) FD_STRINGIFY2(x)

namespace {

int statusOf(loadError e) {
    switch (e) {
        case loadError::none: return FD_OK;
        case loadError::cannotOpen: return FD_CANNOT_OPEN;
        case loadError::lineLength: return FD_LINE_LENGTH;
        case loadError::tooManyLines: return FD_TOO_MANY_LINES;
        case loadError::format: return FD_FORMAT;
        case loadError::range: return FD_RANGE;
        case loadError::tooManyValues: return FD_TOO_MANY_VALUES;
        case loadError::readFailed: return FD_READ_FAILED;
        case loadError::noContents: return FD_NO_CONTENTS;
        case loadError::noMemory: return FD_NO_MEMORY;
    }
    return FD_NO_MEMORY;
}

bool loadErrorOf(int status, loadError* e) {
    switch (status) {
        case FD_CANNOT_OPEN: *e = loadError::cannotOpen; return true;
        case FD_LINE_LENGTH: *e = loadError::lineLength; return true;
        case FD_TOO_MANY_LINES: *e = loadError::tooManyLines; return true;
        case FD_FORMAT: *e = loadError::format; return true;
        case FD_RANGE: *e = loadError::range; return true;
        case FD_TOO_MANY_VALUES: *e = loadError::tooManyValues; return true;
        case FD_READ_FAILED: *e = loadError::readFailed; return true;
        case FD_NO_CONTENTS: *e = loadError::noContents; return true;
        default: return false;
    }
}

int statusOf(frameCheck c) {
    switch (c) {
        case frameCheck::ok: return FD_OK;
        case frameCheck::refType: return FD_REF_TYPE;
        case frameCheck::refDimension: return FD_REF_DIMENSION;
        case frameCheck::testType: return FD_TEST_TYPE;
        case frameCheck::testDimension: return FD_TEST_DIMENSION;
    }
    return FD_REF_TYPE;
}

// What every loader does first: no sequence and no line until one is loaded. Returns
// FD_NULL_ARGUMENT without a place for the sequence.
int startLoad(fd_seq** seq, int* line) {
    if (line != nullptr) *line = 0;
    if (seq == nullptr) return FD_NULL_ARGUMENT;
    *seq = nullptr;
    return FD_OK;
}

int finishLoad(const loadResult& r, int* line) {
    if (line != nullptr) *line = (r.error == loadError::none) ? 0 : r.line;
    return statusOf(r.error);
}

// A view the alignment can read: frames and dimension in range, and every frame's values
// addressable with the stride given.
int checkView(const fd_view* v) {
    if (v == nullptr) return FD_NULL_ARGUMENT;
    if (v->nframe < 1 || v->nframe > MAX_ALIGN_FRAMES) return FD_BAD_NFRAME;
    if (v->dim < 0) return FD_BAD_DIMENSION;
    if (v->stride < v->dim || v->stride < 0) return FD_BAD_STRIDE;
    if (v->stride > PTRDIFF_MAX / MAX_ALIGN_FRAMES) return FD_BAD_STRIDE;
    if (v->values == nullptr && v->dim > 0) return FD_NULL_ARGUMENT;
    return FD_OK;
}

int checkPair(const fd_view* ref, const fd_view* test) {
    int s = checkView(ref);
    if (s == FD_OK) s = checkView(test);
    if (s == FD_OK && ref->dim != test->dim) s = FD_DIMENSION_MISMATCH;
    return s;
}

seqView viewOf(const fd_view& v) {
    // Frames without values are never read, but the fill still steps a pointer over them.
    static const double none = 0.0;
    if (v.dim == 0) return {&none, 0, v.nframe, 0};
    return {v.values, v.stride, v.nframe, v.dim};
}

int statusOf(dpStatus s) {
    switch (s) {
        case dpStatus::ok: return FD_OK;
        case dpStatus::noMemoryG: return FD_NO_MEMORY_G;
        case dpStatus::noMemoryPg: return FD_NO_MEMORY_PG;
        case dpStatus::bound: return FD_BOUND;
        case dpStatus::abandoned: return FD_ABANDONED;
    }
    return FD_NO_MEMORY_G;
}

struct statusText {
    int status;
    const char* name;
    const char* message;
};

constexpr statusText STATUS_TEXTS[] = {
    {FD_OK, "FD_OK", "success"},
    {FD_CANNOT_OPEN, "FD_CANNOT_OPEN", "the file could not be opened for reading"},
    {FD_LINE_LENGTH, "FD_LINE_LENGTH", "a data line is longer than 253 characters"},
    {FD_TOO_MANY_LINES, "FD_TOO_MANY_LINES", "the file holds more than 1000 data lines"},
    {FD_FORMAT, "FD_FORMAT", "a data line is not of the form 'N pnt T ms C: values'"},
    {FD_RANGE, "FD_RANGE", "a value is too large or too small for a double"},
    {FD_TOO_MANY_VALUES, "FD_TOO_MANY_VALUES", "a data line holds more than 50 values"},
    {FD_READ_FAILED, "FD_READ_FAILED", "reading the file failed"},
    {FD_NO_CONTENTS, "FD_NO_CONTENTS", "the file holds no data line"},
    {FD_REF_TYPE, "FD_REF_TYPE", "a reference frame has another vector type than the first"},
    {FD_REF_DIMENSION, "FD_REF_DIMENSION",
     "a reference frame has another number of values than the first"},
    {FD_TEST_TYPE, "FD_TEST_TYPE", "a test frame has another vector type than the reference"},
    {FD_TEST_DIMENSION, "FD_TEST_DIMENSION",
     "a test frame has another number of values than the reference"},
    {FD_NO_MEMORY_G, "FD_NO_MEMORY_G", "no memory for the accumulated distances g"},
    {FD_NO_MEMORY_PG, "FD_NO_MEMORY_PG", "no memory for the step codes pg"},
    {FD_BOUND, "FD_BOUND", "an accumulated distance reached the bound MAX_G, or is NaN"},
    {FD_ABANDONED, "FD_ABANDONED", "the pair was given up: it cannot be the nearest"},
    {FD_NO_MEMORY, "FD_NO_MEMORY", "out of memory"},
    {FD_NULL_ARGUMENT, "FD_NULL_ARGUMENT", "a required pointer is null"},
    {FD_BAD_NFRAME, "FD_BAD_NFRAME", "a frame count is below 1 or too large"},
    {FD_BAD_DIMENSION, "FD_BAD_DIMENSION",
     "a dimension is negative or more than the frames hold"},
    {FD_DIMENSION_MISMATCH, "FD_DIMENSION_MISMATCH",
     "the reference and the test have different dimensions"},
    {FD_BAD_STRIDE, "FD_BAD_STRIDE", "a stride is smaller than the dimension, or too large"},
    {FD_BUFFER_TOO_SMALL, "FD_BUFFER_TOO_SMALL", "an output buffer is too small"},
    {FD_NOT_ALIGNED, "FD_NOT_ALIGNED", "the workspace holds no complete alignment"},
    {FD_NOT_KEPT, "FD_NOT_KEPT", "the alignment did not keep what is asked for"},
    {FD_BAD_INDEX, "FD_BAD_INDEX", "an index is outside the sequence or the table"},
    {FD_BAD_OPTION, "FD_BAD_OPTION", "an option value is unknown"},
};

const statusText* textOf(int status) {
    for (const statusText& t : STATUS_TEXTS)
        if (t.status == status) return &t;
    return nullptr;
}

bool validKeep(int keep) { return keep == FD_KEEP_ALL || keep == FD_KEEP_PATH || keep == FD_KEEP_D; }

}  // namespace

extern "C" {

const char* fd_version(void) {
    return FD_STRINGIFY(FD_VERSION_MAJOR) "." FD_STRINGIFY(FD_VERSION_MINOR) "." FD_STRINGIFY(
        FD_VERSION_PATCH);
}

int fd_version_number(void) { return FD_VERSION_NUMBER; }

const char* fd_status_name(int status) {
    const statusText* t = textOf(status);
    return t != nullptr ? t->name : "FD_UNKNOWN";
}

const char* fd_status_message(int status) {
    const statusText* t = textOf(status);
    return t != nullptr ? t->message : "unknown status code";
}

int fd_load_path(const char* path, fd_seq** seq, int* line) {
    if (startLoad(seq, line) != FD_OK || path == nullptr) return FD_NULL_ARGUMENT;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) return FD_CANNOT_OPEN;
    const loadResult r = loadSeqStream(fp, seq);
    std::fclose(fp);
    return finishLoad(r, line);
}

int fd_load_stream(FILE* fp, fd_seq** seq, int* line) {
    if (startLoad(seq, line) != FD_OK || fp == nullptr) return FD_NULL_ARGUMENT;
    return finishLoad(loadSeqStream(fp, seq), line);
}

int fd_load_memory(const void* data, size_t size, fd_seq** seq, int* line) {
    if (startLoad(seq, line) != FD_OK || (data == nullptr && size > 0)) return FD_NULL_ARGUMENT;
    return finishLoad(loadSeqBytes(static_cast<const char*>(data), size, seq), line);
}

void fd_seq_free(fd_seq* seq) { freeSeq(seq); }

int fd_load_message(char* buf, size_t size, int status, int line, const char* path) {
    if (buf == nullptr) size = 0;
    loadError e;
    if (!loadErrorOf(status, &e)) {
        if (size > 0) buf[0] = '\0';
        return 0;
    }
    return loadMessage(buf, size, e, line, path);
}

int fd_seq_nframe(const fd_seq* seq) { return seq != nullptr ? seq->nframe : 0; }
int fd_seq_dim(const fd_seq* seq) { return seq != nullptr ? seq->dim : 0; }
char fd_seq_type(const fd_seq* seq) { return seq != nullptr ? seq->type : '\0'; }
int fd_seq_times(const fd_seq* seq, double* out, size_t room, size_t* count) {
    if (count != nullptr) *count = 0;
    if (seq == nullptr) return FD_NULL_ARGUMENT;
    const auto n = static_cast<size_t>(seq->nframe);
    if (count != nullptr) *count = n;
    if (room < n) return FD_BUFFER_TOO_SMALL;
    if (out == nullptr) return FD_NULL_ARGUMENT;
    const double* frame = seq->frames;
    for (size_t i = 0; i < n; ++i) {
        out[i] = frame[0];
        frame += 2 + headOf(frame).nvalue;
    }
    return FD_OK;
}

int fd_seq_values(const fd_seq* seq, double* out, size_t room, size_t* count) {
    if (count != nullptr) *count = 0;
    if (seq == nullptr) return FD_NULL_ARGUMENT;
    const size_t n = seq->used - 2 * static_cast<size_t>(seq->nframe);
    if (count != nullptr) *count = n;
    if (room < n) return FD_BUFFER_TOO_SMALL;
    if (out == nullptr && n > 0) return FD_NULL_ARGUMENT;
    const double* frame = seq->frames;
    for (int i = 0; i < seq->nframe; ++i) {
        const auto nvalue = static_cast<size_t>(headOf(frame).nvalue);
        std::memcpy(out, frame + 2, nvalue * sizeof(double));
        out += nvalue;
        frame += 2 + nvalue;
    }
    return FD_OK;
}

int fd_seq_frame(const fd_seq* seq, int i, fd_frame* frame) {
    if (seq == nullptr || frame == nullptr) return FD_NULL_ARGUMENT;
    if (i < 0 || i >= seq->nframe) return FD_BAD_INDEX;
    const double* at = frameAt(*seq, i);
    const packedHead head = headOf(at);
    frame->time = at[0];
    frame->values = at + 2;
    frame->nvalue = head.nvalue;
    frame->type = head.type;
    return FD_OK;
}

int fd_seq_view(const fd_seq* seq, fd_view* view) {
    if (seq == nullptr || view == nullptr) return FD_NULL_ARGUMENT;
    if (!seq->sameDim) return FD_BAD_DIMENSION;
    *view = {seq->frames + 2, 2 + seq->dim, seq->nframe, seq->dim};
    return FD_OK;
}

int fd_check_frames(const fd_seq* ref, const fd_seq* test) {
    if (ref == nullptr || test == nullptr) return FD_NULL_ARGUMENT;
    return statusOf(checkSeqs(*ref, *test));
}

int fd_frame_distance(const double* a, const double* b, int n, double* d) {
    if (d == nullptr) return FD_NULL_ARGUMENT;
    if (n < 0) return FD_BAD_DIMENSION;
    if (n > 0 && (a == nullptr || b == nullptr)) return FD_NULL_ARGUMENT;
    *d = frameDistance(a, b, n);
    return FD_OK;
}

fd_workspace* fd_workspace_new(void) { return reinterpret_cast<fd_workspace*>(newWorkspace()); }

void fd_workspace_free(fd_workspace* ws) { freeWorkspace(reinterpret_cast<dpWorkspace*>(ws)); }

int fd_align(fd_workspace* ws, const fd_view* ref, const fd_view* test, int keep,
             fd_result* result) {
    if (result == nullptr) return FD_NULL_ARGUMENT;
    *result = fd_result{};
    auto* w = reinterpret_cast<dpWorkspace*>(ws);
    if (w != nullptr) w->aligned = false;
    int s = (w == nullptr) ? FD_NULL_ARGUMENT : checkPair(ref, test);
    if (s == FD_OK && !validKeep(keep)) s = FD_BAD_OPTION;
    if (s != FD_OK) return result->status = s;
    const keepTables k = keep == FD_KEEP_ALL    ? keepTables::all
                         : keep == FD_KEEP_PATH ? keepTables::path
                                                : keepTables::d;
    const dpResult r = align(w, viewOf(*ref), viewOf(*test), k);
    result->status = statusOf(r.status);
    result->D = r.D;
    result->i = r.i;
    result->j = r.j;
    result->value = r.value;
    return result->status;
}

int fd_table_size(const fd_workspace* ws, int* p, int* q) {
    const auto* w = reinterpret_cast<const dpWorkspace*>(ws);
    const bool aligned = w != nullptr && w->aligned;
    if (p != nullptr) *p = aligned ? w->t.p : 0;
    if (q != nullptr) *q = aligned ? w->t.q : 0;
    return aligned ? FD_OK : FD_NOT_ALIGNED;
}

int fd_cell(const fd_workspace* ws, int i, int j, double* g, int* pg) {
    const auto* w = reinterpret_cast<const dpWorkspace*>(ws);
    if (w == nullptr || !w->aligned) return FD_NOT_ALIGNED;
    const dpTables& t = w->t;
    if (i < 0 || i >= t.p || j < 0 || j >= t.q) return FD_BAD_INDEX;
    const bool corner = i < NPARTIAL && j < NPARTIAL;
    if (g != nullptr) {
        if (w->keep == keepTables::all)
            *g = gAt(t, i, j);
        else if (w->keep == keepTables::path && corner)
            *g = cornerG(t, i, j);
        else if (w->keep == keepTables::path && j == t.q - 1)
            *g = gAt(t, i, j);
        else
            return FD_NOT_KEPT;
    }
    if (pg != nullptr) {
        if (w->keep == keepTables::d) return FD_NOT_KEPT;
        *pg = pgAt(t, i, j);
    }
    return FD_OK;
}

int fd_tables(const fd_workspace* ws, double* g, size_t gsize, unsigned char* pg, size_t pgsize) {
    const auto* w = reinterpret_cast<const dpWorkspace*>(ws);
    if (w == nullptr || !w->aligned) return FD_NOT_ALIGNED;
    const dpTables& t = w->t;
    const size_t cells = static_cast<size_t>(t.p) * static_cast<size_t>(t.q);
    if ((g != nullptr && w->keep != keepTables::all) || (pg != nullptr && w->keep == keepTables::d))
        return FD_NOT_KEPT;
    if ((g != nullptr && gsize < cells) || (pg != nullptr && pgsize < cells))
        return FD_BUFFER_TOO_SMALL;
    for (int i = 0; i < t.p; ++i) {
        const size_t row = static_cast<size_t>(i) * static_cast<size_t>(t.q);
        for (int j = 0; j < t.q; ++j) {
            if (g != nullptr) g[row + j] = gAt(t, i, j);
            if (pg != nullptr) pg[row + j] = pgAt(t, i, j);
        }
    }
    return FD_OK;
}

int fd_path(const fd_workspace* ws, fd_step* out, size_t room, size_t* nstep) {
    if (nstep != nullptr) *nstep = 0;
    const auto* w = reinterpret_cast<const dpWorkspace*>(ws);
    if (w == nullptr || !w->aligned) return FD_NOT_ALIGNED;
    if (w->keep == keepTables::d) return FD_NOT_KEPT;
    if (nstep == nullptr) return FD_NULL_ARGUMENT;
    static_assert(sizeof(fd_step) == sizeof(pathStep));
    auto* steps = reinterpret_cast<pathStep*>(out);
    // With room for the longest path, one trace; otherwise its length first.
    const size_t longest = static_cast<size_t>(w->t.p) + static_cast<size_t>(w->t.q) - 1;
    if (out != nullptr && room >= longest) {
        *nstep = tracePath(w->t, steps);
        return FD_OK;
    }
    const size_t n = pathLength(w->t);
    *nstep = n;
    if (room < n) return FD_BUFFER_TOO_SMALL;
    if (out == nullptr) return FD_NULL_ARGUMENT;
    auto* all = static_cast<pathStep*>(std::malloc(longest * sizeof(pathStep)));
    if (all == nullptr) return FD_NO_MEMORY;
    tracePath(w->t, all);
    std::memcpy(steps, all, n * sizeof(pathStep));
    std::free(all);
    return FD_OK;
}

int fd_templates_new(const fd_view* refs, int nref, fd_templates** set) {
    if (set == nullptr) return FD_NULL_ARGUMENT;
    *set = nullptr;
    if (nref < 0) return FD_BAD_NFRAME;
    if (nref > 0 && refs == nullptr) return FD_NULL_ARGUMENT;
    for (int r = 0; r < nref; ++r)
        if (const int s = checkView(&refs[r]); s != FD_OK) return s;
    auto* views = static_cast<seqView*>(std::malloc(sizeof(seqView) * (nref > 0 ? nref : 1)));
    if (views == nullptr) return FD_NO_MEMORY;
    for (int r = 0; r < nref; ++r) views[r] = viewOf(refs[r]);
    *set = newTemplates(views, nref);
    std::free(views);
    return *set != nullptr ? FD_OK : FD_NO_MEMORY;
}

void fd_templates_free(fd_templates* set) { freeTemplates(set); }

int fd_nearest(fd_workspace* ws, const fd_templates* set, const fd_view* test,
               const unsigned char* use, int mode, int* statuses, fd_nearest_result* result) {
    if (result == nullptr) return FD_NULL_ARGUMENT;
    *result = fd_nearest_result{-1, 0.0, 0};
    auto* w = reinterpret_cast<dpWorkspace*>(ws);
    if (w == nullptr || set == nullptr) return FD_NULL_ARGUMENT;
    w->aligned = false;
    if (mode != FD_NEAREST_ABANDON && mode != FD_NEAREST_EXHAUSTIVE) return FD_BAD_OPTION;
    if (const int s = checkView(test); s != FD_OK) return s;
    for (int r = 0; r < set->nref; ++r)
        if ((use == nullptr || use[r] != 0) && set->refs[r].dim != test->dim)
            return FD_DIMENSION_MISMATCH;
    auto* codes = static_cast<dpStatus*>(
        std::malloc(sizeof(dpStatus) * static_cast<size_t>(set->nref > 0 ? set->nref : 1)));
    if (codes == nullptr) return FD_NO_MEMORY;
    const nearestResult n = nearestOf(w, *set, viewOf(*test), use, mode == FD_NEAREST_ABANDON, codes);
    w->aligned = false;
    if (n.status != dpStatus::ok) {
        std::free(codes);
        return FD_NO_MEMORY;
    }
    if (statuses != nullptr)
        for (int r = 0; r < set->nref; ++r)
            if (use == nullptr || use[r] != 0) statuses[r] = statusOf(codes[r]);
    std::free(codes);
    *result = {n.index, n.D, static_cast<long long>(n.cells)};
    return FD_OK;
}

int fd_linear(const fd_view* ref, const fd_view* test, double* distances, size_t room,
              fd_linear_result* result) {
    if (result == nullptr) return FD_NULL_ARGUMENT;
    *result = fd_linear_result{};
    const int s = checkPair(ref, test);
    if (s != FD_OK) return s;
    const int n = ref->nframe < test->nframe ? ref->nframe : test->nframe;
    if (distances != nullptr && room < static_cast<size_t>(n)) return FD_BUFFER_TOO_SMALL;
    const linearResult r = linearCompare(viewOf(*ref), viewOf(*test), distances);
    *result = {r.n, r.total, r.average};
    return FD_OK;
}

}  // extern "C"
