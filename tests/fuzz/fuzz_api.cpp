// Drives the public C interface with calls and arguments built from the fuzzer's bytes, valid
// and not: views with too few frames, negative dimensions, strides below the dimension, null
// pointers, output buffers of every size, cells and indices outside the table, unknown options,
// sequences loaded from the bytes themselves, and spotting searches, which must find what the
// exhaustive search finds. Every buffer is allocated exactly as large
// as the arguments say, so AddressSanitizer catches any read or write beyond what the caller
// gave. Every call must return a known code, and results must agree with each other.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytesource.h"
#include "featdist/featdist.h"

namespace {

// Prints the check that failed, the status code and that code's name, then aborts, so the fuzzer
// keeps the input as a crash.
[[noreturn]] void fail(const char* what, int code) {
    std::fprintf(stderr, "fuzz_api: %s (status %d, %s)\n", what, code, featdist_status_name(code));
    std::abort();
}

// A code counts as known unless featdist_status_name gives it the name "FEATDIST_UNKNOWN". The
// status name table is therefore the only test of whether a returned code is one the interface
// defines.
bool known(int code) { return std::strcmp(featdist_status_name(code), "FEATDIST_UNKNOWN") != 0; }

void expectKnown(int code, const char* what) {
    if (!known(code)) fail(what, code);
}

// Twelve kinds of value. One in twelve is NaN and one is negative infinity. One is 0, 4000, 8000
// or 12000. The other nine are small values from -8 (byte 0) to 7.9375 (byte 255), in steps of
// 1/16.
double value(byteSource& in) {
    switch (in.byte() % 12) {
        case 0: return NAN;
        case 1: return -INFINITY;
        case 2: return 4000.0 * (in.byte() % 4);
        default: return (static_cast<int>(in.byte()) - 128) / 16.0;
    }
}

// A view as a caller might build it, with a buffer of exactly the doubles it claims.
struct ownView {
    std::vector<double> values;
    featdist_view view;
    bool valid;  // what the interface must accept
};

// A view; with dim >= 0, mostly one of that dimension.
ownView makeView(byteSource& in, int shared = -1) {
    // Bytes are drawn in a fixed order (frames, a dimension, a stride offset, a null flag),
    // whatever the shared dimension. The stride can be one below the dimension or up to three
    // above it.
    ownView v;
    const int nframe = in.range(-2, 40);
    const int drawn = in.range(-2, 9);
    // When a shared dimension is given, seven draws in eight take it, so most pairs agree. The
    // eighth keeps the drawn value, which may be negative.
    const int dim = (shared >= 0 && in.byte() % 8 != 0) ? shared : drawn;
    const ptrdiff_t stride = dim + in.range(-1, 3);
    const bool nullValues = in.byte() % 16 == 0;
    // Example: nframe 0 is refused, and so is stride 3 with dim 4. A null value pointer is
    // acceptable only when dim is 0, since then there are no values to read.
    v.valid = nframe >= 1 && dim >= 0 && stride >= dim && (!nullValues || dim == 0);
    size_t need = 0;
    // The count runs from the first value to the last one a reader may touch. For nframe 3, stride
    // 5 and dim 4, that is 2*5 + 4 = 14 doubles. Shapes that make no sense keep an empty buffer.
    if (nframe >= 1 && dim >= 0 && stride >= dim) need = static_cast<size_t>((nframe - 1) * stride + dim);
    v.values.resize(need);
    for (double& x : v.values) x = value(in);
    // An empty vector's data() may be null; a caller with no values passes some pointer or none.
    v.view = {nullValues ? nullptr : (need > 0 ? v.values.data() : reinterpret_cast<double*>(&v)),
              stride, nframe, dim};
    return v;
}

// Runs after a successful featdist_align. It checks the reported table size against the views'
// frame counts, probes cells inside and just outside the table, asks for the tables into buffers
// of random room, then reads the path and checks its length and ends.
void checkAlignment(featdist_workspace* ws, byteSource& in, int keep, const featdist_view& ref,
                    const featdist_view& test) {
    int p = 0, q = 0;
    if (featdist_table_size(ws, &p, &q) != FEATDIST_OK || p != ref.nframe || q != test.nframe)
        fail("table size differs from the views", 0);
    for (int k = 0; k < 4; ++k) {
        double g;
        int pg;
        // Each index can fall one step outside either edge (-1 or the count itself), so about half
        // the probes test the FEATDIST_BAD_INDEX answer.
        const int i = in.range(-1, p), j = in.range(-1, q);
        // Either output pointer may be null, to check that a caller may ask for the value alone,
        // the step code alone, or nothing.
        const int s = featdist_cell(ws, i, j, in.byte() % 2 ? &g : nullptr, in.byte() % 2 ? &pg : nullptr);
        expectKnown(s, "featdist_cell");
        const bool inside = i >= 0 && i < p && j >= 0 && j < q;
        if (!inside && s != FEATDIST_BAD_INDEX) fail("cell outside the table accepted", s);
        // When all tables are kept, the cell is read again for its step code alone, and that code
        // must be 1, 2 or 3.
        if (s == FEATDIST_OK && inside && keep != FEATDIST_KEEP_D) {
            int code;
            featdist_cell(ws, i, j, nullptr, &code);
            if (code < 1 || code > 3) fail("step code outside 1..3", code);
        }
    }
    const size_t cells = static_cast<size_t>(p) * static_cast<size_t>(q);
    // The room is either the whole table or any size from 0 up to it. Example: 12 cells and a draw
    // of 5 give 12 - 5 % 13 = 7 doubles. Only the returned code is checked here, so out-of-room
    // writes are left for AddressSanitizer to catch.
    const size_t gRoom = in.byte() % 2 ? cells : cells - in.byte() % (cells + 1);
    std::vector<double> g(gRoom);
    // The step-code buffer either holds the whole table or matches the room given for values, so
    // the two can disagree.
    std::vector<unsigned char> pg(in.byte() % 2 ? cells : gRoom);
    expectKnown(featdist_tables(ws, in.byte() % 3 ? g.data() : nullptr, g.size(),
                          in.byte() % 3 ? pg.data() : nullptr, pg.size()),
                "featdist_tables");
    size_t n = 0;
    // A null buffer of size 0 asks only for the path's length.
    int s = featdist_path(ws, nullptr, 0, &n);
    expectKnown(s, "featdist_path, asking its length");
    // With only D kept there is no path to give, and the call must say so instead of returning a
    // length.
    if (keep == FEATDIST_KEEP_D) {
        if (s != FEATDIST_NOT_KEPT) fail("a path after FEATDIST_KEEP_D", s);
        return;
    }
    // A path from (0,0) to (p-1,q-1) whose steps advance i, j or both by one has between max(p,q)
    // and p+q-1 steps. For p 3 and q 5, that is 5 to 7 steps.
    if (n < static_cast<size_t>(q) || n < static_cast<size_t>(p) ||
        n > static_cast<size_t>(p + q - 1))
        fail("path length outside max(p, q)..p + q - 1", static_cast<int>(n));
    // Half the time the buffer is one step short, which must be refused with nothing else checked.
    std::vector<featdist_step> path(n - in.byte() % 2);
    size_t got = 0;
    s = featdist_path(ws, path.data(), path.size(), &got);
    if (path.size() < n) {
        if (s != FEATDIST_BUFFER_TOO_SMALL) fail("a path into too small a buffer", s);
        return;
    }
    if (s != FEATDIST_OK || got != n) fail("path", s);
    // Only the two ends are checked, not the steps in between.
    if (path[0].i != 0 || path[0].j != 0 || path[n - 1].i != p - 1 || path[n - 1].j != q - 1)
        fail("path does not join the corners", s);
}

}  // namespace

// Segment lengths as a caller may give them, the defaults among them.
featdist_lengths makeLengths(byteSource& in) {
    // Four shapes of lengths. Case 0 leaves every field zero. Case 1 sets frame bounds from -1 to
    // 12 and -1 to 40. Case 2 sets ratios from -0.25 to 2 and -0.25 to 3, in quarters. Case 3 sets
    // a small minimum and a maximum ratio of 1.5, or NaN one time in eight.
    featdist_lengths l{};
    switch (in.byte() % 4) {
        case 0: break;
        case 1: l.min_frames = in.range(-1, 12); l.max_frames = in.range(-1, 40); break;
        case 2: l.min_ratio = in.range(-1, 8) / 4.0; l.max_ratio = in.range(-1, 12) / 4.0; break;
        default: l.min_frames = in.range(0, 3); l.max_ratio = in.byte() % 8 ? 1.5 : NAN; break;
    }
    return l;
}

// Infinity, NaN, or in half the draws a limit from 0 to 15.9375 in sixteenths.
double limitOf(byteSource& in) {
    switch (in.byte() % 4) {
        case 0: return INFINITY;
        case 1: return NAN;
        default: return in.byte() / 16.0;
    }
}

// The matches of the last search in ws, through a buffer too small first when there are any.
std::vector<featdist_match> matchesOf(featdist_workspace* ws, byteSource& in) {
    // Asking with room 0 must give FEATDIST_OK exactly when there are no matches, and
    // FEATDIST_BUFFER_TOO_SMALL otherwise.
    size_t count = 0;
    const int s = featdist_matches(ws, nullptr, 0, &count);
    if (s != FEATDIST_OK && s != FEATDIST_BUFFER_TOO_SMALL) fail("featdist_matches, asking the count", s);
    if ((s == FEATDIST_BUFFER_TOO_SMALL) != (count > 0)) fail("featdist_matches judged room 0 wrongly", s);
    std::vector<featdist_match> out(count);
    // The short call may overwrite count, so the last call checks again that it reports exactly
    // the buffer's size.
    if (count > 1 && in.byte() % 2 &&
        featdist_matches(ws, out.data(), count - 1, &count) != FEATDIST_BUFFER_TOO_SMALL)
        fail("featdist_matches filled a buffer too small", 0);
    if (featdist_matches(ws, out.data(), out.size(), &count) != FEATDIST_OK || count != out.size())
        fail("featdist_matches", 0);
    return out;
}

// D is compared by its bytes. Two NaNs of the same bits are equal, while 0 and -0 differ, so
// agreement means bit for bit.
bool sameMatches(const std::vector<featdist_match>& a, const std::vector<featdist_match>& b) {
    if (a.size() != b.size()) return false;
    for (size_t m = 0; m < a.size(); ++m)
        if (a[m].ref != b[m].ref || a[m].start != b[m].start || a[m].end != b[m].end ||
            std::memcmp(&a[m].D, &b[m].D, sizeof a[m].D) != 0)
            return false;
    return true;
}

// A search of the spotting kind run both ways (search(options, &result) makes it), with and
// without FEATDIST_SPOT_EXHAUSTIVE: they must answer alike and find the same matches, bit for
// bit. Returns the code.
template <class Search>
int bothWays(featdist_workspace* ws, byteSource& in, const char* what, Search search) {
    // The results are indexed by the mode itself, so this needs FEATDIST_SPOT_EXHAUSTIVE to be 1.
    // matchesOf draws bytes between the two runs, but the search's own arguments are fixed by the
    // caller's lambda, so both runs search alike.
    std::vector<featdist_match> found[2];
    int codes[2];
    for (int mode : {0, int{FEATDIST_SPOT_EXHAUSTIVE}}) {
        featdist_spot_result res;
        codes[mode] = search(mode, &res);
        expectKnown(codes[mode], what);
        if (codes[mode] == FEATDIST_OK) found[mode] = matchesOf(ws, in);
    }
    // fail aborts before the temporary string ends, so passing its c_str is enough.
    if (codes[0] != codes[1])
        fail((std::string(what) + ": the search and the exhaustive one answer differently").c_str(), codes[0]);
    if (codes[0] == FEATDIST_OK && !sameMatches(found[0], found[1]))
        fail((std::string(what) + ": other matches than the exhaustive search's").c_str(), 0);
    return codes[0];
}

// nref views of one dimension, mostly, as a reference set takes them; refs holds their values.
std::vector<featdist_view> viewsOf(byteSource& in, int nref, int dim, std::vector<ownView>& refs) {
    // The returned views point into buffers that refs owns, so refs must outlive every use of
    // them.
    std::vector<featdist_view> views;
    for (int r = 0; r < nref; ++r) {
        refs.push_back(makeView(in, dim));
        views.push_back(refs.back().view);
    }
    return views;
}

// A recording: up to a few hundred frames, so that the search has starts to skip.
ownView makeRecording(byteSource& in, int dim) {
    // Invalid views, and half of the valid ones, come back as drawn. The rest keep their stride
    // and dimension but get 1 to 255 frames plus 0, 64, 128 or 192 more. For example, 200 and a
    // draw of 2 give 328 frames.
    ownView v = makeView(in, dim);
    if (!v.valid || in.byte() % 2) return v;
    const int nframe = in.range(1, 255) + in.range(0, 3) * 64;
    // The buffer is resized to the exact extent for the new frame count, then refilled.
    v.values.resize(static_cast<size_t>((nframe - 1) * v.view.stride + v.view.dim));
    for (double& x : v.values) x = value(in);
    v.view.values = v.values.empty() ? reinterpret_cast<double*>(&v) : v.values.data();
    v.view.nframe = nframe;
    return v;
}

// Up to twelve calls, each picking one of ten branches with a byte. They share one workspace, so
// each call runs on whatever the previous one left in it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    byteSource in{data, size};
    featdist_workspace* ws = featdist_workspace_new();
    if (ws == nullptr) std::abort();
    // Stops once the bytes run out, since the source then yields only zeros and would repeat
    // branch 0 with zero arguments.
    for (int call = 0; call < 12 && in.pos < in.size; ++call) {
        switch (in.byte() % 10) {
            case 0:
            case 1: {
                ownView ref = makeView(in), test = makeView(in);
                // The keep mode is drawn from -1 to 3, so it may fall outside the FEATDIST_KEEP_D
                // to FEATDIST_KEEP_ALL range checked below.
                const int keep = in.range(-1, 3);
                featdist_result r;
                // One call in 32 passes a null reference view.
                const int s = featdist_align(ws, in.byte() % 32 ? &ref.view : nullptr, &test.view, keep, &r);
                expectKnown(s, "featdist_align");
                const bool valid = ref.valid && test.valid && ref.view.dim == test.view.dim &&
                                   keep >= FEATDIST_KEEP_D && keep <= FEATDIST_KEEP_ALL;
                if (s == FEATDIST_OK && !valid) fail("featdist_align accepted a misuse", s);
                // A valid call may also end in FEATDIST_BOUND or FEATDIST_NULL_ARGUMENT. The
                // latter covers the null reference, which the validity test above does not look
                // at.
                if (valid && s != FEATDIST_OK && s != FEATDIST_BOUND && s != FEATDIST_NULL_ARGUMENT)
                    fail("featdist_align refused valid views", s);
                if (s == FEATDIST_OK) checkAlignment(ws, in, keep, ref.view, test.view);
                break;
            }
            case 2: {
                ownView ref = makeView(in), test = makeView(in);
                // An output buffer of 0 to 41 doubles, exactly as large as the size passed, or
                // null half the time.
                std::vector<double> d(static_cast<size_t>(in.range(0, 41)));
                featdist_linear_result r;
                const int s = featdist_linear(&ref.view, &test.view, in.byte() % 2 ? d.data() : nullptr,
                                        d.size(), &r);
                expectKnown(s, "featdist_linear");
                if (s == FEATDIST_OK && !(ref.valid && test.valid && ref.view.dim == test.view.dim))
                    fail("featdist_linear accepted a misuse", s);
                break;
            }
            case 3: {
                // n runs from -2 to 6. A negative count gives empty buffers, and one call in eight
                // passes a null first frame. Only the code's being known is checked.
                const int n = in.range(-2, 6);
                std::vector<double> a(static_cast<size_t>(n > 0 ? n : 0)), b(a.size());
                for (size_t k = 0; k < a.size(); ++k) a[k] = value(in), b[k] = value(in);
                double d;
                const int s = featdist_frame_distance(in.byte() % 8 ? a.data() : nullptr, b.data(), n, &d);
                expectKnown(s, "featdist_frame_distance");
                break;
            }
            case 4: {
                // A sequence from the next bytes, then everything that reads one.
                const size_t want = in.byte() * 4u;
                // Up to 1020 bytes, fewer if the input runs out. They are copied into a buffer of
                // exactly that length, and pos moves past them so they are not reused as choices.
                const size_t len = std::min<size_t>(want, in.size - in.pos);
                std::vector<char> bytes(data + in.pos, data + in.pos + len);
                in.pos += len;
                featdist_seq* seq = nullptr;
                int line = 0;
                // The frame limit is drawn from -1 to 4, and a negative limit must be refused with
                // FEATDIST_BAD_NFRAME.
                const int limit = in.range(-1, 4);
                const int s = featdist_load_memory(bytes.data(), bytes.size(), limit, &seq, &line);
                expectKnown(s, "featdist_load_memory");
                if ((s == FEATDIST_OK) != (seq != nullptr)) fail("a sequence without FEATDIST_OK", s);
                if (limit < 0 && s != FEATDIST_BAD_NFRAME) fail("a negative frame limit taken", s);
                // The message buffer holds 0 to 79 chars and is null when empty.
                std::vector<char> message(in.byte() % 80);
                size_t length = 0;
                const int ms = featdist_load_message(message.empty() ? nullptr : message.data(),
                                                     message.size(), s, line, "path", &length);
                expectKnown(ms, "featdist_load_message");
                if (ms == FEATDIST_OK && std::strlen(message.data()) != length)
                    fail("a message of another length than said", ms);
                // The length leaves out the terminator, so a 10-char message needs room 11. With
                // room 10, the answer must be FEATDIST_BUFFER_TOO_SMALL.
                if ((ms == FEATDIST_BUFFER_TOO_SMALL) != (length >= message.size()))
                    fail("a message's room judged wrongly", ms);
                if (seq == nullptr) break;
                // Its values, into a buffer exactly as large as they are, or one smaller.
                size_t count = 0;
                featdist_seq_values(seq, nullptr, 0, &count);
                // The value buffer is exact or, when there are values, possibly one short.
                // FEATDIST_OK must come exactly when it fits.
                std::vector<double> values(count - (count > 0 ? in.byte() % 2 : 0));
                const int vs = featdist_seq_values(seq, values.empty() ? nullptr : values.data(),
                                                   values.size(), &count);
                if ((vs == FEATDIST_OK) != (values.size() == count)) fail("featdist_seq_values", vs);
                // The same frames given anew make a sequence that checks as the loaded one.
                std::vector<featdist_frame> frames(static_cast<size_t>(featdist_seq_nframe(seq)));
                for (int i = 0; i < featdist_seq_nframe(seq); ++i) featdist_seq_frame(seq, i, &frames[i]);
                featdist_seq* again = nullptr;
                if (featdist_seq_new(frames.data(), featdist_seq_nframe(seq), &again) != FEATDIST_OK ||
                    featdist_check_frames(seq, again) != featdist_check_frames(seq, seq))
                    fail("a sequence of the same frames checks otherwise", 0);
                featdist_seq_free(again);
                featdist_frame f;
                const int i = in.range(-1, featdist_seq_nframe(seq));
                const int fs = featdist_seq_frame(seq, i, &f);
                if ((fs == FEATDIST_OK) != (i >= 0 && i < featdist_seq_nframe(seq))) fail("featdist_seq_frame", fs);
                // Draws a byte only when the frame's last value is NaN, so later choices follow
                // the loaded contents.
                if (fs == FEATDIST_OK && f.nvalue > 0 && std::isnan(f.values[f.nvalue - 1])) in.byte();
                featdist_view v;
                // Aligns the loaded sequence with itself, with a keep mode from 0 to 2, unless its
                // frames check as FEATDIST_REF_TYPE.
                if (featdist_seq_view(seq, &v) == FEATDIST_OK && featdist_check_frames(seq, seq) != FEATDIST_REF_TYPE) {
                    featdist_result r;
                    expectKnown(featdist_align(ws, &v, &v, in.range(0, 2), &r), "featdist_align on a file");
                }
                featdist_seq_free(seq);
                break;
            }
            case 5: {
                // The nearest reference: giving pairs up changes nothing but the work.
                const int nref = in.range(-1, 6);
                const int dim = in.range(0, 5);
                std::vector<ownView> refs;
                const std::vector<featdist_view> views = viewsOf(in, nref, dim, refs);
                featdist_refset* set = nullptr;
                const int s = featdist_refset_new(views.data(), nref, &set);
                expectKnown(s, "featdist_refset_new");
                // A negative count must be refused. When it is, set stays null and the break below
                // comes before nref is used as a size.
                bool valid = nref >= 0;
                // A view of no frames holds the place of a reference absent from the set.
                for (const ownView& v : refs) valid = valid && (v.valid || v.view.nframe == 0);
                if ((s == FEATDIST_OK) != valid) fail("featdist_refset_new judged the views wrongly", s);
                if (set == nullptr) break;
                ownView test = makeView(in, dim);
                std::vector<unsigned char> use(static_cast<size_t>(nref));
                // Three references in four are in use.
                for (unsigned char& u : use) u = in.byte() % 4 != 0;
                featdist_nearest_result res[2];
                int codes[2];
                // As in bothWays, the results are indexed by mode, so this needs
                // FEATDIST_NEAREST_EXHAUSTIVE to be 1. The linear search only has to return a
                // known code.
                for (int mode : {0, int{FEATDIST_NEAREST_EXHAUSTIVE}})
                    codes[mode] = featdist_nearest(ws, set, &test.view, use.data(), mode, nullptr, &res[mode]);
                featdist_nearest_result linear;
                expectKnown(featdist_nearest(ws, set, &test.view, use.data(), FEATDIST_NEAREST_LINEAR,
                                             nullptr, &linear),
                            "featdist_nearest, linear");
                expectKnown(codes[0], "featdist_nearest");
                if (codes[0] != codes[1]) fail("the two searches answer differently", codes[0]);
                if (codes[0] == FEATDIST_OK &&
                    (res[0].index != res[1].index ||
                     std::memcmp(&res[0].D, &res[1].D, sizeof res[0].D) != 0))
                    fail("giving pairs up changed the nearest reference", res[0].index);
                // The search that gives pairs up must fill no more cells than the exhaustive one.
                if (codes[0] == FEATDIST_OK && res[0].cells > res[1].cells)
                    fail("giving pairs up filled more cells", codes[0]);
                featdist_refset_free(set);
                break;
            }
            case 6: {
                // One template: the search finds what every start filled to its end finds.
                ownView ref = makeView(in);
                ownView rec = makeRecording(in, ref.view.dim);
                const featdist_lengths lengths = makeLengths(in);
                // k is drawn from -1 to 4, so a negative count is tried. Lengths are passed in
                // three calls of four, and null otherwise.
                const int k = in.range(-1, 4);
                const double maxD = limitOf(in);
                const featdist_lengths* given = in.byte() % 4 ? &lengths : nullptr;
                const int code = bothWays(ws, in, "featdist_spot", [&](int mode, featdist_spot_result* res) {
                    return featdist_spot(ws, &ref.view, &rec.view, given, k, maxD, mode, res);
                });
                if (code == FEATDIST_OK && !(ref.valid && rec.valid && ref.view.dim == rec.view.dim))
                    fail("featdist_spot accepted a misuse", code);
                break;
            }
            case 7: {
                // Several templates: the transcription likewise.
                const int nref = in.range(1, 4);
                const int dim = in.range(0, 4);
                std::vector<ownView> refs;
                const std::vector<featdist_view> views = viewsOf(in, nref, dim, refs);
                featdist_refset* set = nullptr;
                // Only sets that build go on, so that the transcription is what gets tested.
                // Lengths are always passed here, and the use flags are null.
                if (featdist_refset_new(views.data(), nref, &set) != FEATDIST_OK) break;
                ownView rec = makeRecording(in, dim);
                const featdist_lengths lengths = makeLengths(in);
                const double maxD = limitOf(in);
                bothWays(ws, in, "featdist_transcribe", [&](int mode, featdist_spot_result* res) {
                    return featdist_transcribe(ws, set, nullptr, &rec.view, &lengths, maxD, mode, res);
                });
                featdist_refset_free(set);
                break;
            }
            case 8: {
                // The transcription into words: the whole recording, and the same frames fed to
                // a stream in pieces, give the same words, bit for bit.
                const int nref = in.range(1, 4);
                const int dim = in.range(0, 4);
                std::vector<ownView> refs;
                const std::vector<featdist_view> views = viewsOf(in, nref, dim, refs);
                featdist_refset* set = nullptr;
                if (featdist_refset_new(views.data(), nref, &set) != FEATDIST_OK) break;
                std::vector<unsigned char> use(static_cast<size_t>(nref));
                // The use entries are 0 to 3, not just 0 and 1.
                for (unsigned char& u : use) u = static_cast<unsigned char>(in.byte() % 4);
                const featdist_word_costs costs{value(in), value(in)};
                const featdist_word_costs* given = in.byte() % 2 ? &costs : nullptr;
                ownView rec = makeRecording(in, dim);
                featdist_words_result whole{};
                const int code = featdist_transcribe_words(ws, set, use.data(), &rec.view, given, &whole);
                expectKnown(code, "featdist_transcribe_words");
                std::vector<featdist_match> words;
                if (code == FEATDIST_OK) words = matchesOf(ws, in);
                featdist_stream* stream = nullptr;
                // The stream is built even when the recording is unusable, so featdist_stream_new
                // is always exercised. It is fed only when the recording is valid and of the set's
                // dimension.
                const int made = featdist_stream_new(set, use.data(), dim, given, &stream);
                expectKnown(made, "featdist_stream_new");
                if (made == FEATDIST_OK && rec.valid && rec.view.dim == dim) {
                    std::vector<featdist_match> streamed;
                    int fed = FEATDIST_OK;
                    // Asks how many words are ready, then fetches exactly that many onto the end
                    // of what was already taken. It runs after every feed, even a failed one.
                    const auto take = [&] {
                        size_t n = 0;
                        featdist_stream_words(stream, nullptr, 0, &n);
                        const size_t at = streamed.size();
                        streamed.resize(at + n);
                        if (featdist_stream_words(stream, streamed.data() + at, n, nullptr) != FEATDIST_OK)
                            fail("featdist_stream_words", 0);
                    };
                    for (int from = 0; from < rec.view.nframe && fed == FEATDIST_OK;) {
                        // Pieces of 1 to 80 frames, the last cut to what remains. Each piece keeps
                        // the recording's stride.
                        const int n = std::min(rec.view.nframe - from, in.range(1, 80));
                        featdist_view piece = rec.view;
                        // A recording of dimension 0 may have no values at all.
                        if (piece.values != nullptr) piece.values += static_cast<ptrdiff_t>(from) * rec.view.stride;
                        piece.nframe = n;
                        fed = featdist_stream_feed(stream, &piece);
                        take();
                        from += n;
                    }
                    if (fed == FEATDIST_OK) fed = featdist_stream_finish(stream);
                    take();
                    // The stream's first failing code, or its finish code, must equal the whole
                    // recording's code. A failure of the whole must therefore appear in the stream
                    // too.
                    if (fed != code) fail("the stream and the whole recording answer differently", fed);
                    if (code == FEATDIST_OK && !sameMatches(words, streamed))
                        fail("the stream gave other words than the whole recording", 0);
                }
                featdist_stream_free(stream);
                featdist_refset_free(set);
                break;
            }
            default: {
                // Codes from -10 to 245, mostly unknown. Every one must still get a non-null name
                // and message.
                const int code = static_cast<int>(in.byte()) - 10;
                if (featdist_status_name(code) == nullptr || featdist_status_message(code) == nullptr)
                    fail("no name or message", code);
                break;
            }
        }
    }
    // The workspace is freed once, after all the calls.
    featdist_workspace_free(ws);
    return 0;
}
