// The searches: each a template in a recording, or a recording's transcription; claimed by the
// worker threads one at a time, and handed over in order by the calling thread.
#include "search.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "workers.h"

namespace featdist {

namespace {

const loadedFile& templateOf(const corpus& c, size_t r) { return c.files[c.refs[r]]; }

// The recording of search k: one a search in a transcription, else one every template count.
const loadedFile& recordingOf(const searchPlan& plan, int64_t k) {
    const corpus& c = *plan.files;
    const auto t = plan.options->transcribe != transcription::none ? k : k / static_cast<int64_t>(c.refs.size());
    return c.files[c.tests[static_cast<size_t>(t)]];
}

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
    const size_t nref = c.refs.size(), npause = c.pauses.size();
    std::vector<unsigned char> use(nref + npause, FEATDIST_USE_NONE);
    for (size_t r = 0; r < nref + npause; ++r) {
        const loadedFile& tmpl = r < nref ? templateOf(c, r) : c.files[c.pauses[r - nref]];
        if (tmpl.status != FEATDIST_OK) {
            out.complete = false;
            continue;
        }
        const std::string why = whyNot(plan, tmpl, rec);
        if (why.empty())
            use[r] = r < nref ? FEATDIST_USE_WORD : FEATDIST_USE_PAUSE;
        else
            say(out, rec, tmpl, why);
    }
    return use;
}

std::string boundMessage(const searchPlan& plan, const loadedFile& rec, const featdist_match& w) {
    return "featdist-spot: " + rec.path + ": the word " + templateOf(*plan.files, static_cast<size_t>(w.ref)).path +
           " on frames " + std::to_string(w.start + 1) + " to " + std::to_string(w.end + 1) +
           " reaches the bound MAX_G: no transcription\n";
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
    out.messages += "featdist-spot: " + rec.path + ": " + featdist_status_message(status) + "\n";
    out.complete = false;
}

searchResult searchOne(featdist_workspace* ws, const searchPlan& plan, int64_t k) {
    const corpus& c = *plan.files;
    const spotOptions& o = *plan.options;
    const int options = o.exhaustive ? FEATDIST_SPOT_EXHAUSTIVE : 0;
    searchResult out{{}, "", true};
    const size_t nref = c.refs.size();
    const loadedFile& rec = recordingOf(plan, k);
    // An unreadable file was said once, when the files were read.
    if (rec.status != FEATDIST_OK) {
        out.complete = false;
        return out;
    }
    featdist_view rv{};
    featdist_seq_view(rec.seq, &rv);
    featdist_spot_result res{};
    if (o.transcribe == transcription::none) {
        const loadedFile& tmpl = templateOf(c, static_cast<size_t>(k) % nref);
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
    if (o.transcribe == transcription::threshold) {
        const int status = featdist_transcribe(ws, plan.refset, use.data(), &rv, &o.lengths, o.maxD,
                                               options, &res);
        if (status != FEATDIST_OK || !takeMatches(ws, out)) failed(out, rec, status);
        return out;
    }
    featdist_words_result words{};
    const int status = featdist_transcribe_words(ws, plan.refset, use.data(), &rv, &o.costs, &words);
    if (status == FEATDIST_BOUND) {
        out.messages += boundMessage(plan, rec, words.bound);
        out.complete = false;
        return out;
    }
    if (status != FEATDIST_OK || !takeMatches(ws, out)) failed(out, rec, status);
    return out;
}

// The frames of recording a search goes over, for the progress line.
int64_t framesOf(const searchPlan& plan, int64_t k) {
    const int64_t n = featdist_seq_nframe(recordingOf(plan, k).seq);
    return plan.options->transcribe != transcription::none ? n * static_cast<int64_t>(plan.files->refs.size()) : n;
}

struct searchQueue {
    const searchPlan& plan;
    std::vector<searchResult> results;            // per search of the plan
    std::vector<char> done;                       // per search: its result is in results
    std::vector<featdist_workspace*> working;     // per worker: its workspace, for progress
    std::vector<std::atomic<int64_t>> searching;  // per worker: the search under way, or -1
    std::atomic<int64_t> next;
    std::atomic<int> workers{0};                  // the workers started, each taking a number
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable ready;
    int running = 0;
    explicit searchQueue(const searchPlan& p, int workers)
        : plan(p), results(static_cast<size_t>(p.end - p.first)),
          done(static_cast<size_t>(p.end - p.first), 0), working(static_cast<size_t>(workers)),
          searching(static_cast<size_t>(workers)), next(p.first) {
        for (auto& s : searching) s = -1;
    }
};

void searchWorker(searchQueue& q) {
    const int w = q.workers.fetch_add(1);
    featdist_workspace* ws = q.working[static_cast<size_t>(w)];
    for (int64_t k; !q.stop && (k = q.next.fetch_add(1)) < q.plan.end;) {
        q.searching[static_cast<size_t>(w)] = k;
        searchResult r = ws != nullptr ? searchOne(ws, q.plan, k) : searchResult{};
        if (ws == nullptr) failed(r, recordingOf(q.plan, k), FEATDIST_NO_MEMORY);
        q.searching[static_cast<size_t>(w)] = -1;
        std::lock_guard lk(q.m);
        q.results[static_cast<size_t>(k - q.plan.first)] = std::move(r);
        q.done[static_cast<size_t>(k - q.plan.first)] = 1;
        q.ready.notify_one();
    }
    std::lock_guard lk(q.m);
    --q.running;
    q.ready.notify_one();
}

}  // namespace

int64_t searchCount(const corpus& c, const spotOptions& o) {
    const auto ntest = static_cast<int64_t>(c.tests.size());
    return o.transcribe != transcription::none ? ntest : ntest * static_cast<int64_t>(c.refs.size());
}

void markNeeded(corpus& c, const spotOptions& o, int64_t first, int64_t end) {
    if (first >= end) return;
    const auto nref = static_cast<int64_t>(c.refs.size());
    if (o.transcribe != transcription::none) {
        for (int r : c.refs) c.files[r].needed = true;
        for (int r : c.pauses) c.files[r].needed = true;
        for (int64_t k = first; k < end; ++k) c.files[c.tests[k]].needed = true;
        return;
    }
    for (int64_t k = first; k < end && k < first + nref; ++k) c.files[c.refs[k % nref]].needed = true;
    for (int64_t t = first / nref; t <= (end - 1) / nref; ++t) c.files[c.tests[t]].needed = true;
}

bool runSearches(const searchPlan& plan, int threads, const searchSink& sink,
                 progressLine& progress) {
    const int64_t total = plan.end - plan.first;
    if (total <= 0) return true;
    const int n = static_cast<int>(std::min<int64_t>(threads, total));
    searchQueue q(plan, n);
    for (featdist_workspace*& ws : q.working) ws = featdist_workspace_new();
    int64_t frames = 0;
    for (int64_t k = plan.first; k < plan.end; ++k) frames += framesOf(plan, k);
    q.running = n;
    std::vector<std::jthread> workers;
    const int started = startWorkers(workers, n, [&q] { searchWorker(q); }, "featdist-spot");
    {
        std::lock_guard guard(q.m);
        q.running -= n - started;
    }
    if (started == 0) {
        // No thread at all: the calling thread makes every search itself.
        q.running = 1;
        searchWorker(q);
    }
    bool accepted = true;
    int64_t handed = plan.first, framesDone = 0;
    std::unique_lock lk(q.m);
    for (;;) {
        while (handed < plan.end && q.done[static_cast<size_t>(handed - plan.first)]) {
            searchResult r = std::move(q.results[static_cast<size_t>(handed - plan.first)]);
            lk.unlock();
            accepted = accepted && sink(handed, r);
            framesDone += framesOf(plan, handed);
            lk.lock();
            ++handed;
            if (!accepted) q.stop = true;
        }
        if (handed == plan.end || q.running == 0) break;
        if (!q.ready.wait_for(lk, std::chrono::milliseconds(50), [&] {
                return q.running == 0 || q.done[static_cast<size_t>(handed - plan.first)];
            })) {
            // The searches under way, each as far as its workspace says.
            double inFlight = 0;
            for (size_t w = 0; w < q.working.size(); ++w) {
                const int64_t k = q.searching[w];
                long long d = 0, t = 0;
                featdist_workspace_progress(q.working[w], &d, &t);
                if (k >= 0 && t > 0) inFlight += static_cast<double>(framesOf(plan, k)) * d / t;
            }
            showProgress(progress, "frames", framesDone + static_cast<int64_t>(inFlight), frames);
        }
    }
    lk.unlock();
    workers.clear();
    for (featdist_workspace* ws : q.working) featdist_workspace_free(ws);
    return accepted;
}

}  // namespace featdist
