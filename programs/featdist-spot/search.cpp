// The searches: each a template in a recording, or a recording's transcription; claimed by the
// pool's workers one at a time, and handed over in order by the calling thread, which releases
// each recording after its last search.
#include "search.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "compare.h"
#include "grid.h"
#include "loading.h"
#include "pool.h"

namespace programs::spot {

namespace {

// Searches in the window per thread: few, for each holds its recording.
constexpr int64_t SEARCHES_PER_THREAD = 8;

const loadedFile& templateOf(const corpus& c, size_t r) { return c.files[c.refs[r]]; }

// Why a template cannot be searched for in a recording, in words; "" when it can be. The
// transcription into words holds a segment to no length.
std::string whyNot(const searchPlan& plan, const loadedFile& tmpl, const loadedFile& rec) {
    switch (featdist_check_frames(tmpl.seq, rec.seq)) {
        case FEATDIST_OK: break;
        case FEATDIST_REF_TYPE: return "the template's frames differ in vector type";
        case FEATDIST_REF_DIMENSION: return "the template's frames differ in number of values";
        case FEATDIST_TEST_TYPE: return "the recording's frames are of another vector type than the template's";
        default: return "the recording's frames have another number of values than the template's";
    }
    if (plan.options->transcribe == transcription::words) return "";
    int lmin = 0, lmax = 0;
    featdist_spot_lengths(&plan.options->lengths, featdist_seq_nframe(tmpl.seq), &lmin, &lmax);
    const int n = featdist_seq_nframe(rec.seq);
    if (lmin > lmax)
        return "the shortest segment for the template, " + std::to_string(lmin) +
               " frames, is longer than the longest, " + std::to_string(lmax);
    if (n < lmin)
        return "the recording has " + std::to_string(n) + " frames, fewer than the shortest " +
               "segment for the template, " + std::to_string(lmin);
    return "";
}

void say(searchResult& out, const loadedFile& rec, const loadedFile& tmpl, const std::string& why) {
    out.messages += "featdist-spot: " + rec.path + " against " + tmpl.path + ": " + why + "\n";
    out.complete = false;
}

}  // namespace

std::vector<unsigned char> rolesIn(const searchPlan& plan, const loadedFile& rec, searchResult& out) {
    const corpus& c = *plan.files;
    const size_t nref = c.refs.size();
    return batch::rolesOf(nref, c.pauses.size(), [&](size_t r) {
        const loadedFile& tmpl = r < nref ? templateOf(c, r) : c.files[c.pauses[r - nref]];
        if (tmpl.status != FEATDIST_OK) {
            out.complete = false;
            return false;
        }
        const std::string why = whyNot(plan, tmpl, rec);
        if (!why.empty()) say(out, rec, tmpl, why);
        return why.empty();
    });
}

std::string boundMessage(const searchPlan& plan, const loadedFile& rec, const featdist_match& w) {
    return "featdist-spot: " + rec.path + ": the word " + templateOf(*plan.files, static_cast<size_t>(w.ref)).path +
           " on frames " + std::to_string(w.start + 1) + " to " + std::to_string(w.end + 1) +
           " reaches the bound MAX_G: no transcription\n";
}

std::string waitMessage(const searchPlan& plan, const loadedFile& rec, long long waited) {
    if (waited == 0) return "";
    return "featdist-spot: " + rec.path + ": the frames left undecided reached the longest wait, " +
           std::to_string(plan.options->longestWait) + " frames, " + std::to_string(waited) +
           (waited == 1 ? " time" : " times") + ", and the best cover so far was taken as decided\n";
}

std::string statusMessage(const loadedFile& rec, int status) {
    return "featdist-spot: " + rec.path + ": " + featdist_status_message(status) + "\n";
}

namespace {

// Copies the matches of the last search in ws into out.
bool takeMatches(featdist_workspace* ws, searchResult& out) {
    size_t n = 0;
    featdist_matches(ws, nullptr, 0, &n);
    out.matches.resize(n);
    return featdist_matches(ws, out.matches.data(), n, &n) == FEATDIST_OK;
}

// Where a search could not be made for want of memory, or was stopped.
void failed(searchResult& out, const loadedFile& rec, int status) {
    out.messages += statusMessage(rec, status);
    out.complete = false;
}

searchResult searchOne(featdist_workspace* ws, const searchPlan& plan, int64_t k, const loadedFile& rec) {
    const corpus& c = *plan.files;
    const spotOptions& o = *plan.options;
    const int options = o.exhaustive ? FEATDIST_SPOT_EXHAUSTIVE : 0;
    searchResult out{{}, "", true};
    // A recording that could not be read is said once, when its first search is handed over.
    if (rec.status != FEATDIST_OK) {
        out.complete = false;
        return out;
    }
    if (ws == nullptr) {
        failed(out, rec, FEATDIST_NO_MEMORY);
        return out;
    }
    featdist_view rv{};
    featdist_seq_view(rec.seq, &rv);
    featdist_spot_result res{};
    if (o.transcribe == transcription::none) {
        const loadedFile& tmpl = templateOf(c, static_cast<size_t>(searchFilesOf(c, o, k).tmpl));
        if (tmpl.status != FEATDIST_OK) {
            out.complete = false;
            return out;
        }
        if (const std::string why = whyNot(plan, tmpl, rec); !why.empty()) {
            say(out, rec, tmpl, why);
            return out;
        }
        featdist_view tv{};
        featdist_seq_view(tmpl.seq, &tv);
        const int status = featdist_spot(ws, &tv, &rv, &o.lengths, o.k, o.maxD, options, &res);
        if (status != FEATDIST_OK || !takeMatches(ws, out)) failed(out, rec, status);
        return out;
    }
    const std::vector<unsigned char> use = rolesIn(plan, rec, out);
    // A recording whose frames differ among themselves has no view: every template has said so.
    if (rv.nframe == 0) return out;
    if (o.transcribe == transcription::threshold) {
        const int status = featdist_transcribe(ws, plan.refset, use.data(), &rv, &o.lengths, o.maxD,
                                               options, &res);
        if (status != FEATDIST_OK || !takeMatches(ws, out)) failed(out, rec, status);
        return out;
    }
    featdist_words_result_v2 words{};
    const int status = featdist_transcribe_words_v2(ws, plan.refset, use.data(), &rv, &o.costs,
                                                    o.longestWait, &words);
    if (status == FEATDIST_BOUND) {
        out.messages += boundMessage(plan, rec, words.bound);
        out.complete = false;
        return out;
    }
    if (status != FEATDIST_OK || !takeMatches(ws, out)) failed(out, rec, status);
    out.messages += waitMessage(plan, rec, words.waited);
    return out;
}

// The recordings of a run, each read when a worker first needs it and released once its last
// search has been handed over; and what the progress line needs to count their frames before
// they are read.
struct recordingFiles {
    std::vector<std::once_flag> once;          // per file: read
    std::vector<int64_t> searchesLeft;         // per file: its searches not yet handed over
    std::vector<char> said;                    // per file: said when it could not be read
    std::vector<int64_t> bytes;                // per file: its size, 0 when unknown
    std::vector<std::atomic<int64_t>> frames;  // per file: its frames once read, else -1
    std::vector<int> searched;                 // the files searched, each once
    std::atomic<int64_t> readBytes{0};         // over the files read: their bytes, frames
    std::atomic<int64_t> readFrames{0};
    int64_t perFrame;                          // frames counted per frame of a search
    explicit recordingFiles(size_t files)
        : once(files), searchesLeft(files, 0), said(files, 0), bytes(files, 0), frames(files) {
        for (auto& f : frames) f = -1;
    }
};

int fileOf(const searchPlan& plan, int64_t k) {
    return plan.files->tests[static_cast<size_t>(searchFilesOf(*plan.files, *plan.options, k).recording)];
}

// The recording of search k, read if it was not yet. A file read before the searches (a
// template too) is never read again.
const loadedFile& recordingOf(const searchPlan& plan, recordingFiles& recs, int64_t k) {
    const auto f = static_cast<size_t>(fileOf(plan, k));
    loadedFile& rec = plan.files->files[f];
    if (!rec.needed)
        std::call_once(recs.once[f], [&] {
            // Recordings are as long as memory allows; the line format and its checks stay.
            loadFile(rec, FEATDIST_MAX_FRAMES);
            const int64_t n = featdist_seq_nframe(rec.seq);
            recs.readFrames += n;
            recs.readBytes += recs.bytes[f];
            recs.frames[f] = n;
        });
    return rec;
}

// The frames of file f, for the progress line: estimated from its size until it is read.
double framesIn(const recordingFiles& recs, size_t f) {
    const int64_t n = recs.frames[f];
    if (n >= 0) return static_cast<double>(n);
    const int64_t bytes = recs.readBytes, frames = recs.readFrames;
    return bytes > 0 ? static_cast<double>(recs.bytes[f]) * static_cast<double>(frames) / static_cast<double>(bytes) : 0.0;
}

// The recordings that the searches of plan go over, counted.
void planRecordings(const searchPlan& plan, recordingFiles& recs) {
    const corpus& c = *plan.files;
    const bool transcribing = plan.options->transcribe != transcription::none;
    recs.perFrame = transcribing ? static_cast<int64_t>(c.refs.size()) : 1;
    for (int64_t k = plan.searches.first; k < plan.searches.end; ++k) {
        const auto f = static_cast<size_t>(fileOf(plan, k));
        if (recs.searchesLeft[f]++ > 0) continue;
        recs.searched.push_back(static_cast<int>(f));
        const loadedFile& file = c.files[f];
        if (file.needed) {
            recs.frames[f] = featdist_seq_nframe(file.seq);
            recs.said[f] = 1;  // said with the templates
        }
        struct stat st;
        if (file.path != "-" && ::stat(file.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            recs.bytes[f] = st.st_size;
    }
}

}  // namespace

searchFiles searchFilesOf(const corpus& c, const spotOptions& o, int64_t k) {
    if (o.transcribe != transcription::none) return {k, -1};
    const batch::gridCell cell = batch::cellOf(k, static_cast<int64_t>(c.refs.size()));
    return {cell.row, cell.col};
}

int64_t searchCount(const corpus& c, const spotOptions& o) {
    const auto ntest = static_cast<int64_t>(c.tests.size());
    return o.transcribe != transcription::none ? ntest : ntest * static_cast<int64_t>(c.refs.size());
}

void markTemplates(corpus& c, const spotOptions& o, lineRange searches) {
    if (searches.first >= searches.end) return;
    if (o.transcribe != transcription::none) {
        for (int r : c.refs) c.files[r].needed = true;
        for (int r : c.pauses) c.files[r].needed = true;
        return;
    }
    batch::forEachMet(searches.first, searches.end, static_cast<int64_t>(c.refs.size()), [](int64_t) {},
               [&c](int64_t r) { c.files[c.refs[r]].needed = true; });
}

bool runSearches(const searchPlan& plan, int threads, const searchSink& sink,
                 progressLine& progress, std::string* noMemoryFor) {
    const int64_t first = plan.searches.first;
    const int64_t total = plan.searches.end - first;
    if (total <= 0) return true;
    corpus& c = *plan.files;
    recordingFiles recs(c.files.size());
    planRecordings(plan, recs);

    batch::poolRun run{};
    run.count = total;
    run.chunk = 1;
    run.window = batch::poolWindow(total, threads, 1, SEARCHES_PER_THREAD);
    std::vector<searchResult> ring(static_cast<size_t>(run.window));
    double framesDone = 0;
    const batch::workerSpaces ws(std::min<int64_t>(threads, total));
    // Per worker: the search under way, or -1; read by the progress line.
    std::vector<std::atomic<int64_t>> searching(ws.spaces.size());
    for (auto& k : searching) k = -1;
    run.work = [&](int w, int64_t a, int64_t) {
        searching[static_cast<size_t>(w)] = first + a;
        const loadedFile& rec = recordingOf(plan, recs, first + a);
        ring[static_cast<size_t>(a % run.window)] = searchOne(ws.spaces[static_cast<size_t>(w)], plan, first + a, rec);
        searching[static_cast<size_t>(w)] = -1;
    };
    // Search k handed over: what is said of its recording, its lines, and the recording released
    // after its last search.
    const auto handOne = [&](int64_t a) {
        const int64_t k = first + a;
        const auto f = static_cast<size_t>(fileOf(plan, k));
        loadedFile& rec = c.files[f];
        searchResult r = std::move(ring[static_cast<size_t>(a % run.window)]);
        if (rec.status == FEATDIST_NO_MEMORY) {
            *noMemoryFor = rec.path;
            return false;
        }
        if (rec.status != FEATDIST_OK && !recs.said[f]) {
            recs.said[f] = 1;
            r.messages = unreadableMessage(rec, "featdist-spot") + r.messages;
        }
        framesDone += framesIn(recs, f) * static_cast<double>(recs.perFrame);
        const bool accepted = sink(k, r);
        if (--recs.searchesLeft[f] == 0 && !rec.needed) {
            featdist_seq_free(rec.seq);
            rec.seq = nullptr;
        }
        return accepted;
    };
    run.handOver = [&](int64_t a, int64_t b) {
        for (; a < b; ++a)
            if (!handOne(a)) return false;
        return true;
    };
    run.waiting = [&](int64_t) {
        if (!progress.on) return true;
        double all = 0;
        for (const int f : recs.searched) all += framesIn(recs, static_cast<size_t>(f)) * static_cast<double>(recs.searchesLeft[static_cast<size_t>(f)]);
        // The searches under way, each as far as its workspace says.
        double inFlight = 0;
        for (size_t w = 0; w < searching.size(); ++w) {
            const int64_t k = searching[w];
            long long d = 0, t = 0;
            featdist_workspace_progress(ws.spaces[w], &d, &t);
            if (k >= 0 && t > 0) inFlight += framesIn(recs, static_cast<size_t>(fileOf(plan, k))) * d / t;
        }
        const double per = static_cast<double>(recs.perFrame);
        showProgress(progress, "frames", static_cast<int64_t>(framesDone + inFlight * per),
                     static_cast<int64_t>(framesDone + all * per));
        return true;
    };
    return batch::runPool(run, threads, progress.program);
}

}  // namespace programs::spot
