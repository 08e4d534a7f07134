// The public C interface: every argument checked, then handed to the library's own functions.
#include <cmath>
#include <cstring>

#include "core.h"
#include "features/reader.h"
#include "features/sequence.h"
#include "matching/matching.h"
#include "matching/nearest.h"
#include "matching/spot.h"
#include "matching/words.h"

using namespace featdist;

namespace {

// What every loader does first: no sequence and no line until one is loaded, and the frame
// limit in range. Returns FEATDIST_OK, FEATDIST_NULL_ARGUMENT or FEATDIST_BAD_NFRAME.
int startLoad(featdist_seq** seq, int* line, int* maxframes) {
    // The caller's line is cleared before anything can fail, so every early return, even one for a
    // null seq, leaves it 0.
    if (line != nullptr) *line = 0;
    if (seq == nullptr) return FEATDIST_NULL_ARGUMENT;
    *seq = nullptr;
    // A limit of 0 asks for FEATDIST_MAXNFRAME. The range check then applies to the limit that
    // results, and that value reaches the loader through the pointer to the caller's local copy.
    if (*maxframes == 0) *maxframes = FEATDIST_MAXNFRAME;
    if (*maxframes < 1 || *maxframes > FEATDIST_MAX_FRAMES) return FEATDIST_BAD_NFRAME;
    return FEATDIST_OK;
}

// Passes the status through unchanged and writes the reader's line count only when the caller
// asked for one. By the reader's rule that count is 0 unless a line was rejected or a read failed.
int finishLoad(int status, int line, int* out) {
    if (out != nullptr) *out = line;
    return status;
}

// A view the alignment can read: frames (least of them at least) and dimension in range, and
// every frame's values addressable with the stride given; a view of no frames needs no values.
int checkView(const featdist_view* v, int least = 1) {
    if (v == nullptr) return FEATDIST_NULL_ARGUMENT;
    // least is 1 for alignments and searches. Stream feeds pass 0, so there an empty view is
    // accepted.
    if (v->nframe < least || v->nframe > FEATDIST_MAX_FRAMES) return FEATDIST_BAD_NFRAME;
    if (v->dim < 0) return FEATDIST_BAD_DIMENSION;
    // The stride may exceed the dimension, so a view can step over other data between frames. A
    // sequence's own view does this, with stride 2 + dim.
    if (v->stride < v->dim || v->stride < 0) return FEATDIST_BAD_STRIDE;
    // Caps the stride so that a frame index up to FEATDIST_MAX_FRAMES times the stride stays
    // within ptrdiff_t when a pointer is stepped across the frames.
    if (v->stride > PTRDIFF_MAX / FEATDIST_MAX_FRAMES) return FEATDIST_BAD_STRIDE;
    // Null values are refused only when something would be read. A dimension of 0 or no frames
    // leaves them unused.
    if (v->values == nullptr && v->dim > 0 && v->nframe > 0) return FEATDIST_NULL_ARGUMENT;
    return FEATDIST_OK;
}

// The frozen result of a transcription into words, from the one that says more.
featdist_words_result firstResultOf(const featdist_words_result_v2& r) {
    // The older result takes only these four fields; anything more that the v2 result holds is
    // dropped.
    return featdist_words_result{r.words, r.cost, r.cells, r.bound};
}

// ref is checked before test, so when both are faulty ref's code is reported. The dimensions are
// compared only once both views have passed.
int checkPair(const featdist_view* ref, const featdist_view* test) {
    int s = checkView(ref);
    if (s == FEATDIST_OK) s = checkView(test);
    if (s == FEATDIST_OK && ref->dim != test->dim) s = FEATDIST_DIMENSION_MISMATCH;
    return s;
}

// A checked view as the library reads it: without values, nothing is read, but a fill still
// steps a pointer over the frames, so it points somewhere.
featdist_view readable(const featdist_view& v) {
    // A static zero gives the pointer a fixed, non-null address. With stride 0 every frame starts
    // there, so stepping over any number of frames never leaves it.
    static const double none = 0.0;
    if (v.dim == 0) return {&none, 0, v.nframe, 0};
    return v;
}

struct statusText {
    int status;
    const char* name;
    const char* message;
};

// Each code's symbolic name and message, searched linearly by textOf. Codes absent here get the
// unknown texts in featdist_status_name and featdist_status_message.
constexpr statusText STATUS_TEXTS[] = {
    {FEATDIST_OK, "FEATDIST_OK", "success"},
    {FEATDIST_CANNOT_OPEN, "FEATDIST_CANNOT_OPEN", "the file could not be opened for reading"},
    {FEATDIST_LINE_LENGTH, "FEATDIST_LINE_LENGTH", "a data line is longer than 253 characters"},
    {FEATDIST_TOO_MANY_LINES, "FEATDIST_TOO_MANY_LINES",
     "the file holds more data lines than the limit"},
    {FEATDIST_FORMAT, "FEATDIST_FORMAT", "a data line is not of the form 'N pnt T ms C: values'"},
    {FEATDIST_RANGE, "FEATDIST_RANGE", "a value is too large or too small for a double"},
    {FEATDIST_TOO_MANY_VALUES, "FEATDIST_TOO_MANY_VALUES", "a data line holds more than 50 values"},
    {FEATDIST_READ_FAILED, "FEATDIST_READ_FAILED", "reading the file failed"},
    {FEATDIST_NO_CONTENTS, "FEATDIST_NO_CONTENTS", "the file holds no data line"},
    {FEATDIST_REF_TYPE, "FEATDIST_REF_TYPE",
     "a reference frame has another vector type than the first"},
    {FEATDIST_REF_DIMENSION, "FEATDIST_REF_DIMENSION",
     "a reference frame has another number of values than the first"},
    {FEATDIST_TEST_TYPE, "FEATDIST_TEST_TYPE",
     "a test frame has another vector type than the reference"},
    {FEATDIST_TEST_DIMENSION, "FEATDIST_TEST_DIMENSION",
     "a test frame has another number of values than the reference"},
    {FEATDIST_NO_MEMORY_G, "FEATDIST_NO_MEMORY_G", "no memory for the accumulated distances g"},
    {FEATDIST_NO_MEMORY_PG, "FEATDIST_NO_MEMORY_PG", "no memory for the step codes pg"},
    {FEATDIST_BOUND, "FEATDIST_BOUND", "an accumulated distance reached the bound MAX_G, or is NaN"},
    {FEATDIST_GIVEN_UP, "FEATDIST_GIVEN_UP", "the pair was given up: it could not win"},
    {FEATDIST_STOPPED, "FEATDIST_STOPPED", "the work was asked to stop"},
    {FEATDIST_NO_MEMORY, "FEATDIST_NO_MEMORY", "out of memory"},
    {FEATDIST_NULL_ARGUMENT, "FEATDIST_NULL_ARGUMENT", "a required pointer is null"},
    {FEATDIST_BAD_NFRAME, "FEATDIST_BAD_NFRAME", "a frame count is below 1 or too large"},
    {FEATDIST_BAD_DIMENSION, "FEATDIST_BAD_DIMENSION",
     "a dimension is negative or more than the frames hold"},
    {FEATDIST_DIMENSION_MISMATCH, "FEATDIST_DIMENSION_MISMATCH",
     "the sequences have different dimensions"},
    {FEATDIST_BAD_STRIDE, "FEATDIST_BAD_STRIDE",
     "a stride is smaller than the dimension, or too large"},
    {FEATDIST_BUFFER_TOO_SMALL, "FEATDIST_BUFFER_TOO_SMALL", "an output buffer is too small"},
    {FEATDIST_NOT_ALIGNED, "FEATDIST_NOT_ALIGNED", "the workspace holds no complete alignment"},
    {FEATDIST_NOT_KEPT, "FEATDIST_NOT_KEPT", "the alignment did not keep what is asked for"},
    {FEATDIST_BAD_INDEX, "FEATDIST_BAD_INDEX", "an index is outside the sequence or the table"},
    {FEATDIST_BAD_OPTION, "FEATDIST_BAD_OPTION", "an option value is unknown"},
    {FEATDIST_NO_SEARCH, "FEATDIST_NO_SEARCH", "the workspace holds no search's matches"},
    {FEATDIST_NOT_AUDIO, "FEATDIST_NOT_AUDIO", "the file is no audio file that can be read"},
    {FEATDIST_AUDIO_CHANNELS, "FEATDIST_AUDIO_CHANNELS", "the audio has more than one channel: mono is needed"},
    {FEATDIST_AUDIO_SAMPLES, "FEATDIST_AUDIO_SAMPLES",
     "the audio's samples are of 8 bits or of an encoding that cannot be taken: 16 bits or more, or floats, are needed"},
    {FEATDIST_AUDIO_RATE, "FEATDIST_AUDIO_RATE", "the audio's sample rate is outside 16000 to 192000 Hz"},
};

const statusText* textOf(int status) {
    // Returns the first entry whose code matches, or nullptr when none does.
    for (const statusText& t : STATUS_TEXTS)
        if (t.status == status) return &t;
    return nullptr;
}

bool validKeep(int keep) {
    // Only these three levels are taken. The level an alignment recorded decides what
    // featdist_cell, featdist_tables and featdist_path may later answer.
    return keep == FEATDIST_KEEP_D || keep == FEATDIST_KEEP_PATH || keep == FEATDIST_KEEP_ALL;
}

// Lengths that a search can take: no negative count or ratio, no NaN.
bool validLengths(const featdist_lengths* l) {
    // No lengths at all is accepted. Every comparison with NaN is false, so a NaN count or ratio
    // fails just as a negative one does: a min_ratio of NaN makes NaN >= 0 false.
    if (l == nullptr) return true;
    return l->min_frames >= 0 && l->max_frames >= 0 && l->min_ratio >= 0 && l->max_ratio >= 0;
}

// What every search checks and does first: nothing found yet, nothing aligned. Returns
// FEATDIST_OK or the code of the first argument it cannot take.
int startSearch(featdist_workspace* ws, const featdist_view* recording,
                const featdist_lengths* lengths, double maxD, int options,
                featdist_spot_result* result) {
    // result is zeroed before any other check, so even a refused call leaves a defined empty
    // result. The workspace is reset next, so featdist_matches cannot return an earlier search's
    // answer.
    if (result == nullptr) return FEATDIST_NULL_ARGUMENT;
    *result = featdist_spot_result{};
    if (ws == nullptr) return FEATDIST_NULL_ARGUMENT;
    ws->aligned = false;
    ws->answer = nullptr;
    ws->spot.matches.n = 0;
    startProgress(ws, 0);
    if (const int s = checkView(recording); s != FEATDIST_OK) return s;
    // maxD != maxD holds only for NaN. Any option bit other than FEATDIST_SPOT_EXHAUSTIVE is
    // refused.
    if (maxD != maxD || !validLengths(lengths) || (options & ~FEATDIST_SPOT_EXHAUSTIVE) != 0)
        return FEATDIST_BAD_OPTION;
    return FEATDIST_OK;
}

int finishSearch(featdist_workspace* ws, int status, featdist_spot_result* result) {
    // On failure the match count is cleared and ws->answer stays null as startSearch left it, so
    // featdist_matches reports FEATDIST_NO_SEARCH instead of partial matches.
    if (status != FEATDIST_OK) {
        ws->spot.matches.n = 0;
        return status;
    }
    result->matches = static_cast<long long>(ws->spot.matches.n);
    // Only a successful search publishes its matches, here, for featdist_matches to copy.
    ws->answer = &ws->spot.matches;
    return FEATDIST_OK;
}

// The costs of a transcription into words by the templates of set in the roles of use, the
// defaults for null, and whether they can be taken: a pause cost that no cover can go below, a
// word cost that is a number.
featdist_word_costs defaultCosts(const featdist_refset& set, const unsigned char* use) {
    // The pause cost depends only on whether any reference of the set has the pause role, as
    // roleIn gives it for use. Every reference is looked at, though the first pause already
    // decides.
    bool pauses = false;
    for (int r = 0; r < set.nref; ++r) pauses = pauses || roleIn(set, use, r) == FEATDIST_USE_PAUSE;
    return {pauses ? FEATDIST_PAUSE_COST_WITH_PAUSES : FEATDIST_PAUSE_COST, FEATDIST_WORD_COST};
}

bool costsOf(const featdist_word_costs* given, const featdist_refset& set, const unsigned char* use,
             wordCosts* costs) {
    const featdist_word_costs c = given != nullptr ? *given : defaultCosts(set, use);
    *costs = wordCosts{c.pause, c.word};
    // The pause cost must lie in [0, MAX_G] and the word cost in [-MAX_G, MAX_G]. NaN fails each
    // comparison and is refused. Pause 2.0 with word -1.5 is taken; pause -0.1 is not.
    return costs->pause >= 0 && costs->pause <= FEATDIST_MAX_G && costs->word >= -FEATDIST_MAX_G &&
           costs->word <= FEATDIST_MAX_G;
}

// Whether a reference of set that use takes part has another number of values than dim.
bool otherDimensionUsed(const featdist_refset& set, const unsigned char* use, int dim) {
    // References without a role are skipped, so their dimension may differ freely. Unlike
    // checkRoles, this does not refuse unknown roles.
    for (int r = 0; r < set.nref; ++r)
        if (roleIn(set, use, r) != FEATDIST_USE_NONE && set.refs[r].dim != dim) return true;
    return false;
}

// Whether the templates of set that use gives a role can transcribe frames of dim values:
// FEATDIST_OK, FEATDIST_BAD_OPTION for a role unknown, FEATDIST_DIMENSION_MISMATCH.
int checkRoles(const featdist_refset& set, const unsigned char* use, int dim) {
    for (int r = 0; r < set.nref; ++r) {
        const int role = roleIn(set, use, r);
        // A role above FEATDIST_USE_PAUSE is unknown. References are checked in order, so the
        // first one at fault decides between FEATDIST_BAD_OPTION and FEATDIST_DIMENSION_MISMATCH.
        if (role > FEATDIST_USE_PAUSE) return FEATDIST_BAD_OPTION;
        if (role != FEATDIST_USE_NONE && set.refs[r].dim != dim) return FEATDIST_DIMENSION_MISMATCH;
    }
    return FEATDIST_OK;
}

const featdist_workspace* alignedIn(const featdist_workspace* ws) {
    // Every reader of the tables goes through this. A null workspace, one never aligned, or one
    // whose last call reset aligned (a refused or failed align, a search or a transcription)
    // yields nullptr and so FEATDIST_NOT_ALIGNED.
    return (ws != nullptr && ws->aligned) ? ws : nullptr;
}

}  // namespace

extern "C" {

const char* featdist_version(void) { return FEATDIST_VERSION_STRING; }

int featdist_version_number(void) { return FEATDIST_VERSION_NUMBER; }

const char* featdist_status_name(int status) {
    const statusText* t = textOf(status);
    return t != nullptr ? t->name : "FEATDIST_UNKNOWN";
}

const char* featdist_status_message(int status) {
    const statusText* t = textOf(status);
    return t != nullptr ? t->message : "unknown status code";
}

// The file is opened and closed here. A path that cannot be opened returns FEATDIST_CANNOT_OPEN
// with line still 0 from startLoad.
int featdist_load_path(const char* path, int maxframes, featdist_seq** seq, int* line) {
    int s = startLoad(seq, line, &maxframes);
    if (s == FEATDIST_OK && path == nullptr) s = FEATDIST_NULL_ARGUMENT;
    if (s != FEATDIST_OK) return s;
    FILE* fp = std::fopen(path, "r");
    if (fp == nullptr) return FEATDIST_CANNOT_OPEN;
    int at = 0;
    // The reader counts into a local, and finishLoad copies it out only when the caller passed
    // line.
    s = loadSeqStream(fp, maxframes, seq, &at);
    std::fclose(fp);
    return finishLoad(s, at, line);
}

// Unlike featdist_load_path, the stream is left open after the reader has read it to its end.
int featdist_load_stream(FILE* fp, int maxframes, featdist_seq** seq, int* line) {
    int s = startLoad(seq, line, &maxframes);
    if (s == FEATDIST_OK && fp == nullptr) s = FEATDIST_NULL_ARGUMENT;
    if (s != FEATDIST_OK) return s;
    int at = 0;
    s = loadSeqStream(fp, maxframes, seq, &at);
    return finishLoad(s, at, line);
}

int featdist_load_memory(const void* data, size_t size, int maxframes, featdist_seq** seq,
                         int* line) {
    int s = startLoad(seq, line, &maxframes);
    // Null data is allowed with size 0, as there are no bytes to read. The reader then decides
    // what the empty input yields.
    if (s == FEATDIST_OK && data == nullptr && size > 0) s = FEATDIST_NULL_ARGUMENT;
    if (s != FEATDIST_OK) return s;
    int at = 0;
    s = loadSeqBytes(static_cast<const char*>(data), size, maxframes, seq, &at);
    return finishLoad(s, at, line);
}

int featdist_seq_new(const featdist_frame* frames, int nframe, featdist_seq** seq) {
    if (seq == nullptr) return FEATDIST_NULL_ARGUMENT;
    *seq = nullptr;
    // The count is checked before frames, so a null frames with a bad count reports
    // FEATDIST_BAD_NFRAME.
    if (nframe < 1 || nframe > FEATDIST_MAX_FRAMES) return FEATDIST_BAD_NFRAME;
    if (frames == nullptr) return FEATDIST_NULL_ARGUMENT;
    // Every frame is checked before anything is packed, so a bad frame anywhere fails without
    // allocating.
    for (int i = 0; i < nframe; ++i) {
        if (frames[i].nvalue < 0 || frames[i].nvalue > FEATDIST_MAXNVALUE)
            return FEATDIST_BAD_DIMENSION;
        if (frames[i].nvalue > 0 && frames[i].values == nullptr) return FEATDIST_NULL_ARGUMENT;
    }
    // Frames pack first into this stack buffer, and appendFrame moves them to an allocated block
    // once it fills. An expected of 0 lets the block grow by doubling, capped at what nframe
    // frames of the most values can take.
    double first[PACKED_ON_STACK];
    packedFrames packed = startPacking(first, nframe, 0);
    bool ok = true;
    for (int i = 0; i < nframe && ok; ++i)
        ok = appendFrame(packed, frames[i].time, frames[i].type, frames[i].values, frames[i].nvalue);
    // makeSeq takes the block on success and clears it in packed. The release below therefore
    // frees only a block left by a failed append or makeSeq, and then *seq stays nullptr and
    // FEATDIST_NO_MEMORY is returned.
    if (ok) *seq = makeSeq(packed);
    releasePacked(packed);
    return *seq != nullptr ? FEATDIST_OK : FEATDIST_NO_MEMORY;
}

void featdist_seq_free(featdist_seq* seq) { freeSeq(seq); }

int featdist_load_message(char* buf, size_t room, int status, int line, const char* path,
                          size_t* length) {
    if (length != nullptr) *length = 0;
    if (buf == nullptr && room > 0) return FEATDIST_NULL_ARGUMENT;
    // A first pass without a buffer measures the message as snprintf does. room must exceed that
    // length by one for the terminator: a 40-character message needs room 41.
    const int n = loadMessage(nullptr, 0, status, line, path);
    if (length != nullptr) *length = static_cast<size_t>(n);
    if (room <= static_cast<size_t>(n)) return FEATDIST_BUFFER_TOO_SMALL;
    loadMessage(buf, room, status, line, path);
    return FEATDIST_OK;
}

int featdist_seq_nframe(const featdist_seq* seq) { return seq != nullptr ? seq->nframe : 0; }
int featdist_seq_dim(const featdist_seq* seq) { return seq != nullptr ? seq->dim : 0; }
char featdist_seq_type(const featdist_seq* seq) { return seq != nullptr ? seq->type : '\0'; }

// count is set before the room check, so a call with room 0 tells the caller how much to allocate.
int featdist_seq_times(const featdist_seq* seq, double* out, size_t room, size_t* count) {
    if (count != nullptr) *count = 0;
    if (seq == nullptr) return FEATDIST_NULL_ARGUMENT;
    const auto n = static_cast<size_t>(seq->nframe);
    if (count != nullptr) *count = n;
    if (room < n) return FEATDIST_BUFFER_TOO_SMALL;
    // out is checked only after room. A sequence from makeSeq holds at least one frame, so a null
    // out with room enough is refused.
    if (out == nullptr) return FEATDIST_NULL_ARGUMENT;
    copyTimes(*seq, out);
    return FEATDIST_OK;
}

int featdist_seq_values(const featdist_seq* seq, double* out, size_t room, size_t* count) {
    if (count != nullptr) *count = 0;
    if (seq == nullptr) return FEATDIST_NULL_ARGUMENT;
    const size_t n = valueCount(*seq);
    if (count != nullptr) *count = n;
    if (room < n) return FEATDIST_BUFFER_TOO_SMALL;
    // Unlike the times, the values can number 0 when no frame has any. Then a null out is
    // accepted, and copyValues writes nothing.
    if (out == nullptr && n > 0) return FEATDIST_NULL_ARGUMENT;
    copyValues(*seq, out);
    return FEATDIST_OK;
}

int featdist_seq_frame(const featdist_seq* seq, int i, featdist_frame* frame) {
    if (seq == nullptr || frame == nullptr) return FEATDIST_NULL_ARGUMENT;
    if (i < 0 || i >= seq->nframe) return FEATDIST_BAD_INDEX;
    *frame = frameOf(*seq, i);
    return FEATDIST_OK;
}

int featdist_seq_view(const featdist_seq* seq, featdist_view* view) {
    if (seq == nullptr || view == nullptr) return FEATDIST_NULL_ARGUMENT;
    // A view steps every frame by one stride, 2 + dim, which fits only when every frame has dim
    // values.
    if (!seq->sameDim) return FEATDIST_BAD_DIMENSION;
    *view = viewOf(*seq);
    return FEATDIST_OK;
}

int featdist_check_frames(const featdist_seq* ref, const featdist_seq* test) {
    if (ref == nullptr || test == nullptr) return FEATDIST_NULL_ARGUMENT;
    // Both sides are typed sequences, so a test whose first type differs gives FEATDIST_TEST_TYPE.
    // The reference's own departures are reported before any of the test's.
    return checkSides(sideOf(*ref), sideOf(*test));
}

int featdist_check_pair(const featdist_seq* ref, const featdist_view* refValues,
                        const featdist_seq* test, const featdist_view* testValues) {
    if ((ref == nullptr && refValues == nullptr) || (test == nullptr && testValues == nullptr))
        return FEATDIST_NULL_ARGUMENT;
    // For each side a sequence is preferred over values when both are given. Values carry no type,
    // so a type check happens only between two sequences.
    return checkSides(ref != nullptr ? sideOf(*ref) : sideOf(*refValues),
                      test != nullptr ? sideOf(*test) : sideOf(*testValues));
}

int featdist_frame_distance(const double* a, const double* b, int n, double* d) {
    if (d == nullptr) return FEATDIST_NULL_ARGUMENT;
    if (n < 0) return FEATDIST_BAD_DIMENSION;
    // With n 0 neither vector is read, so both may be null.
    if (n > 0 && (a == nullptr || b == nullptr)) return FEATDIST_NULL_ARGUMENT;
    *d = frameDistance(a, b, n);
    return FEATDIST_OK;
}

featdist_workspace* featdist_workspace_new(void) { return newWorkspace(); }

void featdist_workspace_free(featdist_workspace* ws) { freeWorkspace(ws); }

void featdist_workspace_stop(featdist_workspace* ws, int stop) {
    // Stored atomically, so another thread can set or clear the flag while work runs in this
    // workspace. Relaxed order publishes only the flag itself.
    if (ws != nullptr) __atomic_store_n(&ws->stopRequest, stop != 0, __ATOMIC_RELAXED);
}

int featdist_align(featdist_workspace* ws, const featdist_view* ref, const featdist_view* test,
                   int keep, featdist_result* result) {
    if (result == nullptr) return FEATDIST_NULL_ARGUMENT;
    *result = featdist_result{};
    // The workspace is reset before the other arguments are checked, so even a refused call leaves
    // nothing for featdist_cell or featdist_path to read.
    if (ws != nullptr) {
        ws->aligned = false;
        ws->answer = nullptr;
        startProgress(ws, 0);
    }
    int s = (ws == nullptr) ? FEATDIST_NULL_ARGUMENT : checkPair(ref, test);
    if (s == FEATDIST_OK && !validKeep(keep)) s = FEATDIST_BAD_OPTION;
    // A refused call's code goes into result->status and is returned, as align's own result
    // carries its status.
    if (s != FEATDIST_OK) return result->status = s;
    *result = align(ws, readable(*ref), readable(*test), keep);
    return result->status;
}

int featdist_table_size(const featdist_workspace* ws, int* p, int* q) {
    const featdist_workspace* w = alignedIn(ws);
    if (p != nullptr) *p = w != nullptr ? w->t.p : 0;
    if (q != nullptr) *q = w != nullptr ? w->t.q : 0;
    return w != nullptr ? FEATDIST_OK : FEATDIST_NOT_ALIGNED;
}

int featdist_cell(const featdist_workspace* ws, int i, int j, double* g, int* pg) {
    const featdist_workspace* w = alignedIn(ws);
    if (w == nullptr) return FEATDIST_NOT_ALIGNED;
    const dpTables& t = w->t;
    if (i < 0 || i >= t.p || j < 0 || j >= t.q) return FEATDIST_BAD_INDEX;
    // g is kept only under FEATDIST_KEEP_ALL, and pg under FEATDIST_KEEP_PATH or
    // FEATDIST_KEEP_ALL. A null output is not asked for and skips its check, so pg alone can be
    // read after FEATDIST_KEEP_PATH.
    if ((g != nullptr && w->keep != FEATDIST_KEEP_ALL) || (pg != nullptr && w->keep == FEATDIST_KEEP_D))
        return FEATDIST_NOT_KEPT;
    if (g != nullptr) *g = gAt(t, i, j);
    if (pg != nullptr) *pg = pgAt(t, i, j);
    return FEATDIST_OK;
}

int featdist_tables(const featdist_workspace* ws, double* g, size_t gsize, unsigned char* pg,
                    size_t pgsize) {
    const featdist_workspace* w = alignedIn(ws);
    if (w == nullptr) return FEATDIST_NOT_ALIGNED;
    const dpTables& t = w->t;
    // Counted in size_t so that p times q cannot overflow int: 50000 by 50000 frames make 2.5e9
    // cells.
    const size_t cells = static_cast<size_t>(t.p) * static_cast<size_t>(t.q);
    if ((g != nullptr && w->keep != FEATDIST_KEEP_ALL) || (pg != nullptr && w->keep == FEATDIST_KEEP_D))
        return FEATDIST_NOT_KEPT;
    // Either buffer may be null to skip that table. A buffer that is given must hold p times q
    // entries.
    if ((g != nullptr && gsize < cells) || (pg != nullptr && pgsize < cells))
        return FEATDIST_BUFFER_TOO_SMALL;
    copyTables(t, g, pg);
    return FEATDIST_OK;
}

int featdist_path(const featdist_workspace* ws, featdist_step* out, size_t room, size_t* nstep) {
    if (nstep != nullptr) *nstep = 0;
    const featdist_workspace* w = alignedIn(ws);
    if (w == nullptr) return FEATDIST_NOT_ALIGNED;
    if (w->keep == FEATDIST_KEEP_D) return FEATDIST_NOT_KEPT;
    if (out == nullptr && room > 0) return FEATDIST_NULL_ARGUMENT;
    // With room for the longest path, one trace; otherwise its length first.
    const size_t longest = static_cast<size_t>(w->t.p) + static_cast<size_t>(w->t.q) - 1;
    size_t n = 0;
    // longest is p + q - 1, for example 6 for a 3 by 4 table. With that much room one trace both
    // writes the path and gives its length. Otherwise the length is found first, and the path is
    // traced only when it fits.
    if (room >= longest) {
        n = tracePath(w->t, out);
    } else {
        n = pathLength(w->t);
        if (room >= n) tracePath(w->t, out, n);
    }
    if (nstep != nullptr) *nstep = n;
    // nstep reports the needed length even when the buffer is too small, so the caller can retry
    // with enough room.
    return room >= n ? FEATDIST_OK : FEATDIST_BUFFER_TOO_SMALL;
}

int featdist_refset_new(const featdist_view* refs, int nref, featdist_refset** set) {
    if (set == nullptr) return FEATDIST_NULL_ARGUMENT;
    *set = nullptr;
    // An empty set is allowed; a negative count is not.
    if (nref < 0) return FEATDIST_BAD_NFRAME;
    if (nref > 0 && refs == nullptr) return FEATDIST_NULL_ARGUMENT;
    // References of no frames skip the checks, and also skip the replacement below, where each
    // checked reference is stored as its readable view.
    for (int r = 0; r < nref; ++r)
        if (refs[r].nframe != 0)
            if (const int s = checkView(&refs[r]); s != FEATDIST_OK) return s;
    *set = newRefset(refs, nref);
    if (*set == nullptr) return FEATDIST_NO_MEMORY;
    for (int r = 0; r < nref; ++r)
        if (refs[r].nframe != 0) (*set)->refs[r] = readable(refs[r]);
    // Runs only after every checked reference in the set is readable.
    summariseRefset(*set);
    return FEATDIST_OK;
}

void featdist_refset_free(featdist_refset* set) { freeRefset(set); }

int featdist_nearest(featdist_workspace* ws, const featdist_refset* set,
                     const featdist_view* test, const unsigned char* use, int options,
                     int* statuses, featdist_nearest_result* result) {
    if (result == nullptr) return FEATDIST_NULL_ARGUMENT;
    *result = featdist_nearest_result{-1, 0.0, 0};
    if (ws == nullptr || set == nullptr) return FEATDIST_NULL_ARGUMENT;
    ws->aligned = false;
    ws->answer = nullptr;
    startProgress(ws, 0);
    // Only the exhaustive and linear option bits are taken.
    if ((options & ~(FEATDIST_NEAREST_EXHAUSTIVE | FEATDIST_NEAREST_LINEAR)) != 0)
        return FEATDIST_BAD_OPTION;
    if (const int s = checkView(test); s != FEATDIST_OK) return s;
    // Only references that use gives a role must match the test's dimension.
    if (otherDimensionUsed(*set, use, test->dim)) return FEATDIST_DIMENSION_MISMATCH;
    const int status = nearestOf(ws, *set, readable(*test), use, options, statuses, result);
    // A failed search may have written partial values into result, so the index and distance are
    // reset. The remaining field is left as nearestOf set it.
    if (status != FEATDIST_OK) {
        result->index = -1;
        result->D = 0.0;
    }
    return status;
}

int featdist_spot(featdist_workspace* ws, const featdist_view* ref,
                  const featdist_view* recording, const featdist_lengths* lengths, int k,
                  double max_d, int options, featdist_spot_result* result) {
    int s = startSearch(ws, recording, lengths, max_d, options, result);
    if (s == FEATDIST_OK) s = checkPair(ref, recording);
    // A negative k is refused. featdist_spot_default_k gives 0 for a limited search and 1
    // otherwise.
    if (s == FEATDIST_OK && k < 0) s = FEATDIST_BAD_OPTION;
    if (s != FEATDIST_OK) return s;
    // Progress is restarted with PROGRESS_PARTS parts only once every argument is taken.
    // defaultWay then chooses how to search from the exhaustive option and both frame counts.
    startProgress(ws, PROGRESS_PARTS);
    const spotWay way = defaultWay((options & FEATDIST_SPOT_EXHAUSTIVE) != 0, ref->nframe,
                                   recording->nframe, {0, PROGRESS_PARTS});
    return finishSearch(ws,
                        spotOne(ws, readable(*ref), 0, readable(*recording),
                                lengthsFor(lengths, ref->nframe), k, max_d, way, result),
                        result);
}

int featdist_spot_default_k(int limited) { return limited != 0 ? 0 : 1; }

int featdist_transcribe(featdist_workspace* ws, const featdist_refset* set,
                        const unsigned char* use, const featdist_view* recording,
                        const featdist_lengths* lengths, double max_d, int options,
                        featdist_spot_result* result) {
    int s = startSearch(ws, recording, lengths, max_d, options, result);
    // The set is checked after startSearch, so even a null set leaves result zeroed and the
    // workspace without an answer.
    if (s == FEATDIST_OK && set == nullptr) s = FEATDIST_NULL_ARGUMENT;
    if (s != FEATDIST_OK) return s;
    // Roles are checked after the workspace reset, so a refused set also leaves no earlier answer
    // behind.
    if (const int r = checkRoles(*set, use, recording->dim); r != FEATDIST_OK) return r;
    return finishSearch(ws,
                        transcribeByLimit(ws, *set, use, readable(*recording), lengths, max_d,
                                          (options & FEATDIST_SPOT_EXHAUSTIVE) != 0, result),
                        result);
}

int featdist_transcribe_words_v2(featdist_workspace* ws, const featdist_refset* set,
                                 const unsigned char* use, const featdist_view* recording,
                                 const featdist_word_costs* costs, long long longest_wait,
                                 featdist_words_result_v2* result) {
    // The result is zeroed and the workspace reset in the same order as startSearch, with the word
    // list cleared in place of the spot matches.
    if (result == nullptr) return FEATDIST_NULL_ARGUMENT;
    *result = featdist_words_result_v2{};
    if (ws == nullptr || set == nullptr) return FEATDIST_NULL_ARGUMENT;
    ws->aligned = false;
    ws->answer = nullptr;
    ws->words.words.n = 0;
    startProgress(ws, 0);
    if (const int s = checkView(recording); s != FEATDIST_OK) return s;
    if (const int s = checkRoles(*set, use, recording->dim); s != FEATDIST_OK) return s;
    wordCosts c{};
    // longest_wait must not be negative, and the costs, given or default, must lie in the ranges
    // costsOf checks.
    if (!costsOf(costs, *set, use, &c) || longest_wait < 0) return FEATDIST_BAD_OPTION;
    // A stop already requested ends the call before any transcription work.
    if (stopRequested(ws)) return FEATDIST_STOPPED;
    const int status = transcribeWords(ws, *set, use, readable(*recording), c, longest_wait, result);
    // Only a successful transcription becomes the answer that featdist_matches copies. On failure
    // the words, count and cost are cleared.
    if (status == FEATDIST_OK) ws->answer = &ws->words.words;
    if (status != FEATDIST_OK) {
        ws->words.words.n = 0;
        result->words = 0;
        result->cost = 0.0;
    }
    return status;
}

int featdist_transcribe_words(featdist_workspace* ws, const featdist_refset* set,
                              const unsigned char* use, const featdist_view* recording,
                              const featdist_word_costs* costs, featdist_words_result* result) {
    // Checked here because the v2 call writes into a local result, not into the caller's.
    if (result == nullptr) return FEATDIST_NULL_ARGUMENT;
    featdist_words_result_v2 r{};
    // Runs with the default longest wait, FEATDIST_LONGEST_WAIT.
    const int status = featdist_transcribe_words_v2(ws, set, use, recording, costs, FEATDIST_LONGEST_WAIT, &r);
    *result = firstResultOf(r);
    return status;
}

int featdist_word_costs_default(const featdist_refset* set, const unsigned char* use,
                                featdist_word_costs* costs) {
    if (set == nullptr || costs == nullptr) return FEATDIST_NULL_ARGUMENT;
    *costs = defaultCosts(*set, use);
    return FEATDIST_OK;
}

int featdist_stream_new_v2(const featdist_refset* set, const unsigned char* use, int dim,
                           const featdist_word_costs* costs, long long longest_wait,
                           featdist_stream** stream) {
    if (stream == nullptr) return FEATDIST_NULL_ARGUMENT;
    *stream = nullptr;
    if (set == nullptr) return FEATDIST_NULL_ARGUMENT;
    // A negative dimension is refused before roles are compared with it.
    if (dim < 0) return FEATDIST_BAD_DIMENSION;
    if (const int s = checkRoles(*set, use, dim); s != FEATDIST_OK) return s;
    wordCosts c{};
    if (!costsOf(costs, *set, use, &c) || longest_wait < 0) return FEATDIST_BAD_OPTION;
    *stream = newStream(*set, use, dim, c, longest_wait);
    return *stream != nullptr ? FEATDIST_OK : FEATDIST_NO_MEMORY;
}

int featdist_stream_new(const featdist_refset* set, const unsigned char* use, int dim,
                        const featdist_word_costs* costs, featdist_stream** stream) {
    // Uses the default longest wait, FEATDIST_LONGEST_WAIT.
    return featdist_stream_new_v2(set, use, dim, costs, FEATDIST_LONGEST_WAIT, stream);
}

int featdist_stream_feed(featdist_stream* stream, const featdist_view* frames) {
    if (stream == nullptr || frames == nullptr) return FEATDIST_NULL_ARGUMENT;
    // Once the pass has failed, its status sticks, and every later feed returns it without reading
    // frames.
    if (stream->pass.status != FEATDIST_OK) return stream->pass.status;
    // A finished stream takes no more frames.
    if (stream->finished) return FEATDIST_BAD_OPTION;
    // A feed of no frames is no misuse: it passes what a stop left.
    if (const int s = checkView(frames, 0); s != FEATDIST_OK) return s;
    if (frames->dim != stream->pass.dim) return FEATDIST_DIMENSION_MISMATCH;
    // fed counts the frames taken so far, so the whole stream is held to FEATDIST_MAX_FRAMES just
    // as a single view is.
    if (stream->fed + frames->nframe > FEATDIST_MAX_FRAMES) return FEATDIST_BAD_NFRAME;
    return feedStream(stream, *frames);
}

int featdist_stream_finish(featdist_stream* stream) {
    if (stream == nullptr) return FEATDIST_NULL_ARGUMENT;
    return finishStream(stream);
}

int featdist_stream_words(featdist_stream* stream, featdist_match* out, size_t room, size_t* count) {
    if (count != nullptr) *count = 0;
    // A null out is allowed only with room 0, which asks just for the count.
    if (stream == nullptr || (out == nullptr && room > 0)) return FEATDIST_NULL_ARGUMENT;
    foundMatches& words = stream->words;
    if (count != nullptr) *count = words.n;
    // count tells the caller how many words are waiting. A buffer too small keeps them all for the
    // next call.
    if (room < words.n) return FEATDIST_BUFFER_TOO_SMALL;
    if (words.n > 0) std::memcpy(out, words.store.data, words.n * sizeof(featdist_match));
    // The words are drained, so each is handed out once and later calls return only words found
    // since.
    words.n = 0;
    return FEATDIST_OK;
}

int featdist_stream_result_v2(const featdist_stream* stream, featdist_words_result_v2* result) {
    if (result == nullptr) return FEATDIST_NULL_ARGUMENT;
    *result = featdist_words_result_v2{};
    if (stream == nullptr) return FEATDIST_NULL_ARGUMENT;
    // Returns FEATDIST_OK whatever the pass's state; a failed pass is reported by the feed and
    // finish calls.
    resultOf(stream->pass, result);
    return FEATDIST_OK;
}

int featdist_stream_result(const featdist_stream* stream, featdist_words_result* result) {
    if (result == nullptr) return FEATDIST_NULL_ARGUMENT;
    featdist_words_result_v2 r{};
    // The status of the v2 call is passed through after its four fields are copied.
    const int status = featdist_stream_result_v2(stream, &r);
    *result = firstResultOf(r);
    return status;
}

void featdist_stream_free(featdist_stream* stream) { freeStream(stream); }

void featdist_stream_stop(featdist_stream* stream, int stop) {
    // A stop is handed to the stream's workspace, so it acts as featdist_workspace_stop does
    // there.
    if (stream != nullptr) featdist_workspace_stop(stream->ws, stop);
}

void featdist_stream_progress(const featdist_stream* stream, long long* passed, long long* taken,
                              long long* decided) {
    // Each requested counter is read atomically, and a null stream gives zeros. The reads are
    // separate, so the three values may come from different moments of the work.
    long long* out[3] = {passed, taken, decided};
    for (int k = 0; k < 3; ++k)
        if (out[k] != nullptr)
            *out[k] = stream != nullptr ? __atomic_load_n(&stream->progress[k], __ATOMIC_RELAXED) : 0;
}

int featdist_spot_lengths(const featdist_lengths* lengths, int p, int* lmin, int* lmax) {
    // The frame count and lengths are checked here, as featdist_spot does through startSearch,
    // before lengthsFor derives the bounds.
    if (p < 1 || p > FEATDIST_MAX_FRAMES) return FEATDIST_BAD_NFRAME;
    if (!validLengths(lengths)) return FEATDIST_BAD_OPTION;
    const spotLengths l = lengthsFor(lengths, p);
    if (lmin != nullptr) *lmin = l.lmin;
    if (lmax != nullptr) *lmax = l.lmax;
    return FEATDIST_OK;
}

int featdist_matches(const featdist_workspace* ws, featdist_match* out, size_t room,
                     size_t* count) {
    if (count != nullptr) *count = 0;
    if (ws == nullptr) return FEATDIST_NULL_ARGUMENT;
    // ws->answer points to the matches of the last successful search or transcription. Unlike
    // featdist_stream_words, reading them does not clear them, so the call can be repeated.
    const foundMatches* found = ws->answer;
    if (found == nullptr) return FEATDIST_NO_SEARCH;
    if (out == nullptr && room > 0) return FEATDIST_NULL_ARGUMENT;
    if (count != nullptr) *count = found->n;
    if (room < found->n) return FEATDIST_BUFFER_TOO_SMALL;
    if (found->n > 0) std::memcpy(out, found->store.data, found->n * sizeof(featdist_match));
    return FEATDIST_OK;
}

void featdist_workspace_progress(const featdist_workspace* ws, long long* done,
                                 long long* total) {
    // done and total are read separately, so they may come from different moments of the work.
    if (done != nullptr) *done = ws != nullptr ? __atomic_load_n(&ws->progress[0], __ATOMIC_RELAXED) : 0;
    if (total != nullptr)
        *total = ws != nullptr ? __atomic_load_n(&ws->progress[1], __ATOMIC_RELAXED) : 0;
}

int featdist_linear(const featdist_view* ref, const featdist_view* test, double* distances,
                    size_t room, featdist_linear_result* result) {
    if (result == nullptr) return FEATDIST_NULL_ARGUMENT;
    *result = featdist_linear_result{};
    const int s = checkPair(ref, test);
    if (s != FEATDIST_OK) return s;
    // One distance is given per frame pair, up to the shorter sequence: 10 reference and 7 test
    // frames give 7. distances may be null.
    const int n = ref->nframe < test->nframe ? ref->nframe : test->nframe;
    if (distances != nullptr && room < static_cast<size_t>(n)) return FEATDIST_BUFFER_TOO_SMALL;
    *result = linearCompare(readable(*ref), readable(*test), distances);
    return FEATDIST_OK;
}

}  // extern "C"
