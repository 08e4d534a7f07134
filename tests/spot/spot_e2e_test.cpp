// Runs of the built featdist-spot: every D it prints is the D that the built featdist prints
// for the template against the segment cut out of the recording; the same bytes on any number
// of threads, in shares joined, and exhaustively; every message and status.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/run.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace {

// The header line that each run which gets as far as searching prints first; the tests look for it
// with rfind(HEADER, 0), which matches only at position 0 of standard output.
const char* const HEADER = "recording\ttemplate\tstart\tend\tstart_ms\tend_ms\tD\n";
// Every message that ends a run with status 2 is followed by this hint, and those runs print no
// header.
const char* const HINT = "Try 'featdist-spot --help'.\n";

// Frames of dim values, one a line, numbered from 1 and 10 ms apart from time0.
std::string featureText(const std::vector<std::vector<double>>& frames, double time0 = 0,
                        char type = 'A') {
    // Every file this builds starts with one line opening with '#' before its frames.
    std::string s = "# made for the test\n";
    char buf[64];
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each frame line is "N pnt T ms X:" and then its values; for example, frame index 2 with
        // time0 1000 becomes "3 pnt 1020.0 ms A:".
        std::snprintf(buf, sizeof buf, "%zu pnt %.1f ms %c:", i + 1, time0 + 10.0 * i, type);
        s += buf;
        for (double v : frames[i]) {
            // Values go out with two decimals. Segments cut from the recording later pass through
            // this same function, so they round exactly as rec.txt does.
            std::snprintf(buf, sizeof buf, " %.2f", v);
            s += buf;
        }
        s += '\n';
    }
    return s;
}

class Spot : public ::testing::Test {
protected:
    // The temporary directory each test works in; every run takes it as its working directory, so
    // file names in arguments are relative to it.
    fs::path dir;
    // Kept at full precision in memory; a segment is rebuilt from it with featureText instead of
    // being cut out of rec.txt's text.
    std::vector<std::vector<double>> recording;  // rec.txt's frames

    // A fresh directory: a recording of 160 frames made of three words (w1, w2 and w1 again,
    // each a little warped and noisy) between stretches of noise, and templates of them.
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's own
        // buffer through data().
        std::string tmpl = (fs::temp_directory_path() / "featdist-spot-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        // The fixed seed makes the noise, and so the recording and every expected output, the same
        // on each run.
        std::mt19937_64 rng(5);
        std::uniform_real_distribution<double> noise(-0.3, 0.3);
        // A word is n frames of three values: a sine and a cosine stepping from phase at different
        // rates, and a third value cycling 0, 0.1, 0.2, 0.3, 0.4.
        auto word = [&](int n, double phase) {
            std::vector<std::vector<double>> w;
            for (int i = 0; i < n; ++i)
                w.push_back({std::sin(phase + 0.4 * i), std::cos(phase + 0.25 * i), 0.1 * (i % 5)});
            return w;
        };
        const auto w1 = word(16, 0.0), w2 = word(12, 2.0);
        // Each value gets noise in [-0.1, 0.1]. With warp, frames 0, 4, 8 and 12 are written
        // twice, so w1's 16 frames become 20.
        auto append = [&](const std::vector<std::vector<double>>& w, bool warp) {
            for (size_t i = 0; i < w.size(); ++i) {
                std::vector<double> f = w[i];
                for (double& v : f) v += noise(rng) / 3;
                recording.push_back(f);
                if (warp && i % 4 == 0) recording.push_back(f);
            }
        };
        // Noise frames with values in [-0.3, 0.3], so they stand apart from no word.
        auto silence = [&](int n) {
            for (int i = 0; i < n; ++i) recording.push_back({noise(rng), noise(rng), noise(rng)});
        };
        // The comma operator runs these left to right. The layout is noise 1..20, warped w1
        // 21..40, noise 41..55, w2 56..67, noise 68..92, w1 93..108, and then 52 noise frames,
        // which makes 160 in all.
        silence(20), append(w1, true), silence(15), append(w2, false), silence(25), append(w1, false);
        silence(160 - static_cast<int>(recording.size()));
        // The recording starts at 1000 ms, so its frame k is at 1000 + 10(k-1) ms and times in the
        // output cannot be confused with frame numbers.
        write("rec.txt", featureText(recording, 1000.0));
        write("w1.txt", featureText(w1));
        write("w2.txt", featureText(w2));
        // Three frames, fewer than the shortest segment either template allows in the message
        // cases.
        write("short.txt", featureText({{0.1, 0.2, 0.3}, {0.2, 0.2, 0.2}, {0.0, 0.1, 0.0}}));
        // The frames of w1 under vector type B instead of A.
        write("type.txt", featureText(w1, 0, 'B'));
        // Two values a frame where the recording has three.
        write("dim.txt", "1 pnt 0 ms A: 0.1 0.2\n2 pnt 10 ms A: 0.3 0.1\n");
        // A line that is not in the frame format, for the read error.
        write("bad.txt", "hello\n");
        // Frames that disagree among themselves: three values, then two.
        write("mixed.txt", "1 pnt 0 ms A: 0.1 0.2 0.3\n2 pnt 10 ms A: 0.3 0.1\n");
    }
    void TearDown() override {
        // dir stays empty when mkdtemp failed, and then nothing is removed.
        if (!dir.empty()) fs::remove_all(dir);
    }
    void write(const std::string& name, const std::string& text) {
        // Binary mode writes '\n' as it is. The temporary stream is flushed and closed at the end
        // of the statement, before any run reads the file.
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    runResult run(const char* program, const std::vector<std::string>& args) {
        runRequest how;
        how.program = program;
        // argv[0] is the bare file name, so messages show the program's name without its build
        // path.
        how.argv = {fs::path(program).filename().string()};
        how.argv.insert(how.argv.end(), args.begin(), args.end());
        how.env = {};
        how.dir = dir.string();
        return runProgram(how);
    }
    // FEATDIST_SPOT_BIN and FEATDIST_BIN are paths given at build time.
    runResult spot(const std::vector<std::string>& args) { return run(FEATDIST_SPOT_BIN, args); }
    // featdist-spot with args, reading text through the FIFO fifo as it is written, a few
    // lines at a time.
    runResult spotThroughFifo(const std::vector<std::string>& args, const std::string& fifo, const std::string& text) {
        const fs::path path = dir / fifo;
        // mkfifo fails on an existing path, so a FIFO left by an earlier call in the same test is
        // removed first.
        fs::remove(path);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Set once the run has returned, so the writer stops waiting for a reader that will never
        // come.
        std::atomic<bool> ended{false};
        std::jthread writer([&path, &ended, &text] {
            // A reader that stops early makes a write fail, not a SIGPIPE end the tests.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            // Waits for the reader to open it, or for the run to end without opening it.
            int fd = -1;
            // A nonblocking open for writing fails with ENXIO while no reader has the FIFO open.
            // Polling every 2 ms, instead of a blocking open, means a run that fails before
            // reading does not leave the writer, and the join at the end of this function,
            // hanging.
            while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (fd < 0) return;
            // Blocking again, so a write waits for the reader to drain the pipe instead of failing
            // with EAGAIN.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            for (size_t at = 0; at < text.size();) {
                // Each chunk runs from at to the end of the first line ending at or after at +
                // 150, so the reader gets whole lines in pieces of about 150 bytes. The min keeps
                // the search start inside the text.
                const size_t line = text.find('\n', std::min(text.size() - 1, at + 150));
                const size_t to = line == std::string::npos ? text.size() : line + 1;
                // A short or failed write, such as EPIPE once the reader has closed, ends the
                // writing without a signal.
                if (::write(fd, text.data() + at, to - at) != static_cast<ssize_t>(to - at)) break;
                at = to;
                // The pause between chunks makes the frames arrive over time instead of all at
                // once.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            close(fd);
        });
        // The run reads while the writer feeds the FIFO. The jthread's destructor joins the writer
        // when this function returns.
        const runResult r = spot(args);
        ended = true;
        return r;
    }
};

// Every line's D is featdist's D for the template against the segment written out as a file of
// its own, its times are those of the segment's frames, and the matches of a search come in
// ascending D without overlapping.
TEST_F(Spot, EveryDIsFeatdistsOnTheSegmentCutOut) {
    // -k 0 keeps every match, and --max-d 0.9 bounds them.
    const runResult r = spot({"-k", "0", "--max-d", "0.9", "-r", "w1.txt", "-r", "w2.txt", "-t", "rec.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.rfind(HEADER, 0), 0u);
    const std::vector<std::string> lines = splitLines(r.out);
    // The header and the three words of the recording at least.
    ASSERT_GE(lines.size(), 4u) << r.out;  // the three words at least
    std::string previousTemplate;
    double previousD = -1;
    std::vector<std::pair<int, int>> taken;
    for (size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> f = splitTabs(lines[k]);
        ASSERT_EQ(f.size(), 7u) << lines[k];
        EXPECT_EQ(f[0], "rec.txt");
        const int start = std::stoi(f[2]), end = std::stoi(f[3]);
        // The start time is that of the start frame; for example, start 21 gives 1000 + 200 = 1200
        // ms.
        EXPECT_EQ(std::stod(f[4]), 1000.0 + 10.0 * (start - 1)) << lines[k];
        EXPECT_EQ(std::stod(f[5]), 1000.0 + 10.0 * (end - 1)) << lines[k];
        // Output is grouped by template, so the ordering and overlap checks restart with each new
        // template; the comma operator resets both.
        if (f[1] != previousTemplate) previousD = -1, taken.clear();
        previousTemplate = f[1];
        // Within a template, D never decreases from one line to the next.
        EXPECT_GE(std::stod(f[6]), previousD) << lines[k];
        previousD = std::stod(f[6]);
        // Frame ranges are inclusive, so two matches of one template are apart only when one ends
        // before the other starts.
        for (auto [s, e] : taken) EXPECT_TRUE(end < s || start > e) << lines[k];
        taken.push_back({start, end});
        // Frames start to end, counted from 1 and inclusive; for example, 21 to 40 takes elements
        // 20 through 39, 20 frames.
        write("segment.txt", featureText(std::vector<std::vector<double>>(
                                 recording.begin() + start - 1, recording.begin() + end)));
        const runResult d = run(FEATDIST_BIN, {f[1], "segment.txt"});
        ASSERT_EQ(d.status, 0) << d.err;
        // D's text is compared exactly, so spot must print the same digits featdist prints.
        const std::string want = "# D(" + f[1] + ", segment.txt) = " + f[6] + " (all frames)\n";
        EXPECT_NE(d.out.find(want), std::string::npos) << lines[k];
    }
}

// The same bytes whatever the threads, in shares joined in order, and exhaustively; for every
// kind of run.
TEST_F(Spot, SameBytesOnThreadsInSharesAndExhaustively) {
    // Three kinds of run: spotting the best three, transcription by threshold, and transcription
    // into words with a pause cost.
    for (const std::vector<std::string>& base :
         {std::vector<std::string>{"-k", "3"}, std::vector<std::string>{"--transcribe=threshold", "--max-d", "1.2"},
          std::vector<std::string>{"--transcribe", "--pause-cost", "2"}}) {
        std::vector<std::string> args = base;
        // rec.txt is named three times and w1.txt once as recordings, so each run has several
        // recordings to order and to split.
        for (const char* f : {"w1.txt", "w2.txt", "short.txt"}) args.insert(args.end(), {"-r", f});
        for (int copy = 0; copy < 3; ++copy) args.insert(args.end(), {"-t", "rec.txt"});
        args.insert(args.end(), {"-t", "w1.txt"});
        std::vector<std::string> one = args;
        one.insert(one.end(), {"-j", "1"});
        const runResult whole = spot(one);
        // Status 1 is allowed because a search may fail while the others still print; each variant
        // below must then give the same status.
        ASSERT_LE(whole.status, 1) << whole.err;
        ASSERT_GT(splitLines(whole.out).size(), 4u) << whole.out;
        for (const std::vector<std::string>& more :
             {std::vector<std::string>{"-j", "2"}, std::vector<std::string>{"-j", "3"},
              std::vector<std::string>{"--exhaustive"}}) {
            // The word transcription is not compared with --exhaustive.
            if (base[0] == "--transcribe" && more[0] == "--exhaustive") continue;
            std::vector<std::string> a = args;
            a.insert(a.end(), more.begin(), more.end());
            const runResult r = spot(a);
            EXPECT_EQ(r.out, whole.out) << more[0];
            EXPECT_EQ(r.err, whole.err) << more[0];
            EXPECT_EQ(r.status, whole.status) << more[0];
        }
        std::string joined, errors;
        // Shards 1/5 to 5/5 joined in order must equal the one run byte for byte, so exactly one
        // of them carries the header.
        for (int k = 1; k <= 5; ++k) {
            std::vector<std::string> a = args;
            a.insert(a.end(), {"--shard", std::to_string(k) + "/5"});
            const runResult r = spot(a);
            joined += r.out;
            errors += r.err;
        }
        EXPECT_EQ(joined, whole.out);
        EXPECT_EQ(errors, whole.err);
    }
}

// The transcription into words: the words in time order, apart, each D the one featdist
// prints for its template and segment; the same bytes from standard input, read as the frames
// arrive, and a pause template that takes the noise.
TEST_F(Spot, WordsAreFeatdistsAndArriveAsTheFileGives) {
    std::vector<std::vector<double>> quiet;
    // Six frames of near-zero values, a pause template close to the noise between words.
    for (int i = 0; i < 6; ++i) quiet.push_back({0.05 * (i % 3), -0.05, 0.0});
    write("quiet.txt", featureText(quiet));
    // The same transcription with pauses scored by a cost and by a template.
    for (const std::vector<std::string>& costs :
         {std::vector<std::string>{"--pause-cost", "0.7"}, std::vector<std::string>{"--pause", "quiet.txt"}}) {
        std::vector<std::string> args{"--transcribe", "-r", "w1.txt", "-r", "w2.txt", "-t", "rec.txt"};
        args.insert(args.end(), costs.begin(), costs.end());
        const runResult r = spot(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = splitLines(r.out);
        ASSERT_EQ(lines[0] + "\n", HEADER);
        std::vector<std::string> words;
        int previousEnd = 0;
        for (size_t k = 1; k < lines.size(); ++k) {
            const std::vector<std::string> f = splitTabs(lines[k]);
            const int start = std::stoi(f[2]), end = std::stoi(f[3]);
            // Words come in time order and never share a frame.
            EXPECT_GT(start, previousEnd) << lines[k];
            previousEnd = end;
            words.push_back(f[1]);
            write("segment.txt", featureText(std::vector<std::vector<double>>(
                                     recording.begin() + start - 1, recording.begin() + end)));
            const runResult d = run(FEATDIST_BIN, {f[1], "segment.txt"});
            ASSERT_EQ(d.status, 0) << d.err;
            EXPECT_NE(d.out.find("# D(" + f[1] + ", segment.txt) = " + f[6] + " (all frames)\n"),
                      std::string::npos) << lines[k];
        }
        // The words in the order SetUp put them into the recording.
        EXPECT_EQ(words, (std::vector<std::string>{"w1.txt", "w2.txt", "w1.txt"})) << r.out;
        runRequest piped;
        piped.program = FEATDIST_SPOT_BIN;
        piped.argv = {"featdist-spot"};
        piped.argv.insert(piped.argv.end(), args.begin(), args.end());
        // Replaces the argument after -t, which sits costs.size() + 1 from the end; with
        // --pause-cost 0.7 that is the third from last.
        piped.argv[piped.argv.size() - costs.size() - 1] = "-";
        piped.dir = dir.string();
        piped.stdinFrom = (dir / "rec.txt").string();
        const runResult streamed = runProgram(piped);
        std::string want = r.out;
        // Output names the recording "-". Replacing seven characters of "rec.txt\t" keeps the tab.
        for (size_t at; (at = want.find("rec.txt\t")) != std::string::npos;) want.replace(at, 7, "-");
        EXPECT_EQ(streamed.out, want);
        EXPECT_EQ(streamed.err, "");
        EXPECT_EQ(streamed.status, 0);

        // A FIFO named as the recording, its frames written a few lines at a time.
        std::vector<std::string> fromFifo = args;
        fromFifo[fromFifo.size() - costs.size() - 1] = "rec.fifo";
        // The frames are the bytes of rec.txt, written a few lines at a time.
        const runResult arrived = spotThroughFifo(fromFifo, "rec.fifo", slurp(dir / "rec.txt"));
        want = r.out;
        for (size_t at; (at = want.find("rec.txt\t")) != std::string::npos;) want.replace(at, 7, "rec.fifo");
        EXPECT_EQ(arrived.out, want);
        EXPECT_EQ(arrived.err, "");
        EXPECT_EQ(arrived.status, 0);
    }
}

// A template or pause template that cannot be used (missing, of another dimension or another
// vector type) leaves the run incomplete, yet every word of the recording is printed, the same
// lines whether the recording is a file, standard input or a FIFO.
TEST_F(Spot, AStreamGivesEveryWordWhateverTemplatesCannotBeUsed) {
    // A missing template, a template of another dimension, one of another vector type, a missing
    // pause template and an unreadable one.
    const std::vector<std::vector<std::string>> unusable = {
        {"-r", "gone.txt"}, {"-r", "dim.txt"}, {"-r", "type.txt"}, {"--pause", "gone.txt"}, {"--pause", "bad.txt"},
    };
    const std::string text = slurp(dir / "rec.txt");
    for (const std::vector<std::string>& extra : unusable) {
        std::vector<std::string> args{"--transcribe", "-r", "w1.txt", "-r", "w2.txt", "--pause-cost", "0.7"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string what = extra[0] + " " + extra[1];
        std::vector<std::string> whole = args;
        whole.insert(whole.end(), {"-t", "rec.txt"});
        const runResult file = spot(whole);
        EXPECT_EQ(file.status, 1) << what;
        // The header and the three words, although the run ends with status 1.
        EXPECT_EQ(std::count(file.out.begin(), file.out.end(), '\n'), 4) << what << "\n" << file.out;
        // Replaces every "rec.txt", in messages as well as in output lines.
        auto renamed = [](std::string s, const std::string& to) {
            for (size_t at; (at = s.find("rec.txt")) != std::string::npos;) s.replace(at, 7, to);
            return s;
        };
        runRequest piped;
        piped.program = FEATDIST_SPOT_BIN;
        piped.argv = {"featdist-spot"};
        piped.argv.insert(piped.argv.end(), args.begin(), args.end());
        // "-t -" reads the recording from standard input, which runProgram fills from rec.txt.
        piped.argv.insert(piped.argv.end(), {"-t", "-"});
        piped.dir = dir.string();
        piped.stdinFrom = (dir / "rec.txt").string();
        const runResult fromStdin = runProgram(piped);
        EXPECT_EQ(fromStdin.out, renamed(file.out, "-")) << what;
        EXPECT_EQ(fromStdin.err, renamed(file.err, "-")) << what;
        EXPECT_EQ(fromStdin.status, 1) << what;
        std::vector<std::string> fifo = args;
        fifo.insert(fifo.end(), {"-t", "rec.fifo"});
        const runResult fromFifo = spotThroughFifo(fifo, "rec.fifo", text);
        EXPECT_EQ(fromFifo.out, renamed(file.out, "rec.fifo")) << what;
        EXPECT_EQ(fromFifo.err, renamed(file.err, "rec.fifo")) << what;
        EXPECT_EQ(fromFifo.status, 1) << what;
    }
}

// Silence that keeps a word open: a stream of a million frames of it is decided at each
// longest wait, says so, and takes no more memory than a quarter of them; the whole file says
// the same.
TEST_F(Spot, AMillionFramesOfSilenceStreamInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory aside, so the peak grows with the input";
#else
    // A two-frame template, 0 then 5, that the constant 0.5 frames below never fit well.
    write("word.txt", "1 pnt 0 ms A: 0\n2 pnt 10 ms A: 5\n");
    for (const int frames : {250000, 1000000}) {
        std::string text;
        // About 24 bytes a line, so the string does not grow step by step.
        text.reserve(static_cast<size_t>(frames) * 24);
        char line[64];
        for (int i = 0; i < frames; ++i) {
            std::snprintf(line, sizeof line, "%d pnt %d ms A: 0.5\n", i + 1, 10 * i);
            text += line;
        }
        write(frames == 250000 ? "quarter.txt" : "quiet.txt", text);
    }
    runRequest piped;
    piped.program = FEATDIST_SPOT_BIN;
    piped.argv = {"featdist-spot", "--transcribe", "-r", "word.txt", "-t", "-"};
    piped.dir = dir.string();
    piped.stdinFrom = (dir / "quarter.txt").string();
    const runResult quarter = runProgram(piped);
    EXPECT_EQ(quarter.status, 0) << quarter.err;
    piped.stdinFrom = (dir / "quiet.txt").string();
    const runResult streamed = runProgram(piped);
    EXPECT_EQ(streamed.status, 0) << streamed.err;
    // A million frames in waits of 1000 frames make 1000 waits.
    EXPECT_EQ(streamed.err, "featdist-spot: -: the frames left undecided reached the longest wait, 1000 "
                            "frames, 1000 times, and the best cover so far was taken as decided\n");
    // The header and 1000 more lines.
    EXPECT_EQ(std::count(streamed.out.begin(), streamed.out.end(), '\n'), 1001);
    // The whole file must give what the stream gives, with only the name changed.
    const runResult whole = spot({"--transcribe", "-r", "word.txt", "-t", "quiet.txt"});
    std::string want = whole.out;
    // Replaces nine characters, all of "quiet.txt".
    for (size_t at; (at = want.find("quiet.txt")) != std::string::npos;) want.replace(at, 9, "-");
    EXPECT_EQ(streamed.out, want);
    EXPECT_EQ(whole.err, "featdist-spot: quiet.txt: the frames left undecided reached the longest wait, 1000 "
                         "frames, 1000 times, and the best cover so far was taken as decided\n");
    // Four times the frames, and not a megabyte more: nothing is kept per frame decided, where
    // 8 bytes a frame would be 6 MB.
    EXPECT_LT(streamed.peakKiB, quarter.peakKiB + 1024)
        << quarter.peakKiB << " KiB for 250,000 frames, " << streamed.peakKiB << " for 1,000,000";
#endif
}

// Recordings beyond featdist's 1000 frames are read, with every other check of the format.
TEST_F(Spot, RecordingsLongerThanFeatdistTakes) {
    std::vector<std::vector<double>> hour;
    // 20 copies of the 160 frames make 3200 frames.
    for (int copy = 0; copy < 20; ++copy) hour.insert(hour.end(), recording.begin(), recording.end());
    write("long.txt", featureText(hour));
    const runResult r = spot({"-k", "2", "-r", "w2.txt", "-t", "long.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header and the two matches -k 2 asks for.
    EXPECT_EQ(splitLines(r.out).size(), 3u) << r.out;
    // featdist itself refuses a file this long.
    EXPECT_EQ(run(FEATDIST_BIN, {"w2.txt", "long.txt"}).err, "error: readdata(): too many lines\n");
}

TEST_F(Spot, MessagesAndStatuses) {
    // One case: the arguments, all of standard error, the exit status, and whether standard output
    // starts with the header. In these cases, status 2 comes with no header, and status 1 with it.
    struct {
        std::vector<std::string> args;
        std::string err;
        int status;
        bool header;
    } cases[] = {
        {{"-r", "bad.txt", "-r", "w2.txt", "-t", "rec.txt"},
         "featdist-spot: bad.txt: error: readdata(): illegal file format\n", 1, true},
        {{"-r", "w2.txt", "-t", "gone.txt"}, "featdist-spot: gone.txt: cannot open gone.txt.\n", 1, true},
        {{"-r", "type.txt", "-t", "rec.txt"},
         "featdist-spot: rec.txt against type.txt: the recording's frames are of another vector "
         "type than the template's\n", 1, true},
        {{"-r", "dim.txt", "-t", "rec.txt"},
         "featdist-spot: rec.txt against dim.txt: the recording's frames have another number of "
         "values than the template's\n", 1, true},
        {{"-r", "w1.txt", "-t", "short.txt"},
         "featdist-spot: short.txt against w1.txt: the recording has 3 frames, fewer than the "
         "shortest segment for the template, 8\n", 1, true},
        {{"--transcribe=threshold", "-r", "w1.txt", "-r", "w2.txt", "-t", "short.txt"},
         "featdist-spot: short.txt against w1.txt: the recording has 3 frames, fewer than the "
         "shortest segment for the template, 8\n"
         "featdist-spot: short.txt against w2.txt: the recording has 3 frames, fewer than the "
         "shortest segment for the template, 6\n", 1, true},
        {{"--min-length", "0.9x", "--max-length", "5", "-r", "w1.txt", "-t", "rec.txt"},
         "featdist-spot: rec.txt against w1.txt: the shortest segment for the template, 14 "
         "frames, is longer than the longest, 5\n", 1, true},
        {{"-r", "w1.txt"}, std::string("featdist-spot: no recordings: give at least one with -t "
                                       "FILE or -T LIST\n") + HINT, 2, false},
        {{"-t", "rec.txt"}, std::string("featdist-spot: no templates: give at least one with -r "
                                        "FILE or -R LIST\n") + HINT, 2, false},
        {{"--transcribe=threshold", "-k", "2", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: -k does not go with --transcribe=threshold, which keeps every match\n") + HINT,
         2, false},
        {{"--transcribe", "-r", "type.txt", "-r", "w1.txt", "--pause", "dim.txt", "-t", "rec.txt"},
         "featdist-spot: rec.txt against type.txt: the recording's frames are of another vector "
         "type than the template's\n"
         "featdist-spot: rec.txt against dim.txt: the recording's frames have another number of "
         "values than the template's\n", 1, true},
        {{"--transcribe", "-k", "2", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: -k goes with spotting and --transcribe=threshold, not with the "
                     "transcription into words\n") + HINT, 2, false},
        {{"--transcribe", "--min-length", "3", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: --min-length goes with spotting and --transcribe=threshold, not "
                     "with the transcription into words\n") + HINT, 2, false},
        {{"--transcribe=threshold", "--pauses", "-", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: --pauses goes with --transcribe, the transcription into words\n") + HINT,
         2, false},
        {{"--transcribe=aloud", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid transcription 'aloud': words or threshold\n") + HINT, 2, false},
        // A cost only where every sum stays exact, written alone, within a double's range.
        {{"--transcribe", "--pause-cost", "-1", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid cost '-1': a number from 0 to 10000\n") + HINT, 2, false},
        {{"--transcribe", "--pause-cost", "1e17", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid cost '1e17': a number from 0 to 10000\n") + HINT, 2, false},
        {{"--transcribe", "--pause-cost", " 5", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid cost ' 5': a number from 0 to 10000\n") + HINT, 2, false},
        {{"--transcribe", "--pause-cost", "5 ", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid cost '5 ': a number from 0 to 10000\n") + HINT, 2, false},
        {{"--transcribe", "--pause-cost", "1e-400", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid cost '1e-400': a number from 0 to 10000\n") + HINT, 2, false},
        {{"--transcribe", "--word-cost", "inf", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid cost 'inf': a number from -10000 to 10000\n") + HINT, 2, false},
        {{"--transcribe", "--word-cost", "-1e308", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid cost '-1e308': a number from -10000 to 10000\n") + HINT, 2, false},
        {{"--transcribe", "--pause-cost", "10000", "--word-cost", "-10000", "-r", "w1.txt", "-t", "rec.txt"},
         "", 0, true},
        {{"--transcribe", "--longest-wait", "-1", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid longest wait '-1': a whole number of frames, 0 for none\n") + HINT,
         2, false},
        {{"--longest-wait", "10", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: --longest-wait goes with --transcribe, the transcription into words\n") + HINT,
         2, false},
        // Standard input read as a list has nothing left to read as a recording.
        {{"--transcribe", "-R", "-", "-r", "w1.txt", "-t", "-"},
         std::string("featdist-spot: '-' names standard input, which is read as a list: it cannot be a file too\n") +
             HINT, 2, false},
        {{"--transcribe", "--pauses", "-", "-r", "w1.txt", "-t", "-"},
         std::string("featdist-spot: '-' names standard input, which is read as a list: it cannot be a file too\n") +
             HINT, 2, false},
        // A recording whose frames differ among themselves is said once.
        {{"--transcribe", "-r", "w1.txt", "-t", "mixed.txt"},
         "featdist-spot: mixed.txt against w1.txt: the recording's frames have another number of "
         "values than the template's\n", 1, true},
        {{"--min-length", "half", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid length 'half': a whole number of frames, or a ratio "
                     "of the template's frames such as 0.5x\n") + HINT, 2, false},
        {{"--min-length", "9", "--max-length", "8", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: --min-length is longer than --max-length\n") + HINT, 2, false},
        {{"--max-d", "nan", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid D 'nan': a number\n") + HINT, 2, false},
        {{"--max-d", "1e-400", "-r", "w1.txt", "-t", "rec.txt"}, "", 0, true},
        {{"--max-d", "1e400", "-r", "w1.txt", "-t", "rec.txt"}, "", 0, true},
        // A recording that cannot be read is said when its searches come up.
        {{"-r", "w1.txt", "-t", "short.txt", "-t", "gone.txt", "-t", "bad.txt"},
         "featdist-spot: short.txt against w1.txt: the recording has 3 frames, fewer than the "
         "shortest segment for the template, 8\n"
         "featdist-spot: gone.txt: cannot open gone.txt.\n"
         "featdist-spot: bad.txt: error: readdata(): illegal file format\n", 1, true},
        {{"-k", "-1", "-r", "w1.txt", "-t", "rec.txt"},
         std::string("featdist-spot: invalid number of matches '-1': a whole number, 0 for all "
                     "of them\n") + HINT, 2, false},
        {{"-r", "w1.txt", "-t", "rec.txt", "extra"},
         std::string("featdist-spot: unexpected argument 'extra': files are given with -r, -t, "
                     "-R or -T\n") + HINT, 2, false},
    };
    for (const auto& c : cases) {
        const runResult r = spot(c.args);
        // A failure is labelled by the case's first two arguments.
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out.rfind(HEADER, 0) == 0, c.header) << c.args[0] << " " << c.args[1];
    }
    const runResult help = spot({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: featdist-spot [OPTION]...", 0), 0u);
    const runResult version = spot({"--version"});
    // String literal concatenation joins the name, FEATDIST_VERSION and the newline.
    EXPECT_EQ(version.out, "featdist-spot " FEATDIST_VERSION "\n");
    runRequest full;
    full.program = FEATDIST_SPOT_BIN;
    full.argv = {"featdist-spot", "-r", "w1.txt", "-t", "rec.txt"};
    full.dir = dir.string();
    // Writes to /dev/full fail with ENOSPC, so the run must report that standard output cannot be
    // written and end with status 1.
    full.stdoutTo = "/dev/full";
    const runResult failed = runProgram(full);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "featdist-spot: error: cannot write standard output.\n");
}

// Each recording is read when its searches come up and let go after them: ten times the
// recordings take no more memory.
TEST_F(Spot, MemoryDoesNotGrowWithTheRecordings) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer keeps freed memory aside, so the peak grows with every file";
#else
    // A fixed seed keeps every recording the same on each run.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> value(-1, 1);
    std::string list;
    fs::create_directory(dir / "many");
    // 1000 recordings of 400 frames. The list of the first 100 is written when f is 99, so 100.lst
    // is a prefix of 1000.lst.
    for (int f = 0; f < 1000; ++f) {
        std::vector<std::vector<double>> frames(400);
        for (auto& v : frames) v = {value(rng), value(rng), value(rng)};
        const std::string name = "many/" + std::to_string(f) + ".txt";
        write(name, featureText(frames));
        list += name + "\n";
        if (f == 99) write("100.lst", list);
    }
    write("1000.lst", list);
    // -T reads the recordings from a list file; both runs use two threads.
    const runResult hundred = spot({"-j", "2", "-r", "w1.txt", "-T", "100.lst"});
    const runResult thousand = spot({"-j", "2", "-r", "w1.txt", "-T", "1000.lst"});
    ASSERT_EQ(thousand.status, 0) << thousand.err;
    // The header and one line for each recording.
    EXPECT_EQ(std::count(thousand.out.begin(), thousand.out.end(), '\n'), 1001);
    // Ten times the recordings must stay under 1.3 times the peak; for example, 20,000 KiB for 100
    // allows less than 26,000 for 1000.
    EXPECT_LT(thousand.peakKiB, hundred.peakKiB * 13 / 10)
        << hundred.peakKiB << " KiB for 100 recordings, " << thousand.peakKiB << " for 1000";
#endif
}

}  // namespace
