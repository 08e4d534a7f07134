// featdist-features: audio files made into feature files that featdist, featdist-matrix and
// featdist-spot read, by the front end of featdist's audio library, on every core.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "featdist/audio.h"
#include "makefeatures.h"
#include "pathlist.h"
#include "pool.h"
#include "workers.h"

namespace {

constexpr const char* PROGRAM = "featdist-features";

// Options gathered from the command line; inputs holds the paths from every -L list and then the
// operands, in the order they were read.
struct options {
    std::vector<std::string> inputs;
    std::string dir;     // -o: where the feature files go; empty: beside their audio
    // A bitwise OR of the flags that --trim and --no-level set; 0 makes the full features of the
    // whole file.
    int audio = 0;       // FEATDIST_AUDIO_*
    int jobs = 0;        // 0: the processors available
    bool help = false, version = false;
};

const char USAGE[] =
    "Usage: featdist-features [OPTION]... AUDIO...\n"
    "Make feature files from audio files (WAV, FLAC, Ogg...; mono, 16 bits or more or floats,\n"
    "16 to 192 kHz): 12 mel-cepstral coefficients and the frame's level in dB of full scale,\n"
    "one frame every 10 ms, as featdist, featdist-matrix and featdist-spot read them. The\n"
    "features of DIR/NAME.wav go to DIR/NAME.txt.\n"
    "\n"
    "  -o, --output DIR   write the feature files into DIR instead\n"
    "  -L, --list LIST    add every audio file listed in LIST, one a line ('-': standard input)\n"
    "      --trim         cut the silence before and after the word: the frames from the first\n"
    "                     to the last within 35 dB of the loudest (templates, isolated words)\n"
    "      --no-level     leave the level out: 12 values a frame\n"
    "  -j, --jobs N       worker threads (default: the processors available)\n"
    "  -h, --help         print this help and exit\n"
    "      --version      print the version and exit\n"
    "\n"
    "Exit status 0 when every file was made, 1 when one could not be read or written, 2 on a\n"
    "usage error. See featdist-features(1).\n";

// The long-only options get codes from 256 up, past any character that getopt_long returns for a
// short option, so they cannot collide with 'o', 'L', 'j' or 'h'.
enum : int { OPT_TRIM = 256, OPT_NO_LEVEL, OPT_VERSION };

// Reads the paths of list into inputs, as featdist-matrix reads its lists. Returns the usage
// error, or "".
std::string readList(const char* list, std::vector<std::string>& inputs) {
    // "-" names standard input, which is read but never closed, since the program does not own it.
    const bool fromStdin = std::strcmp(list, "-") == 0;
    FILE* fp = fromStdin ? stdin : std::fopen(list, "r");
    if (fp == nullptr) return std::string("cannot read list '") + list + "': " + std::strerror(errno);
    const programs::listResult r = programs::readPathList(fp, inputs);
    if (!fromStdin) std::fclose(fp);
    if (r.error != 0) return std::string("cannot read list '") + list + "': " + std::strerror(r.error);
    // A nonzero nulLine is the number of the list line that held a NUL byte.
    if (r.nulLine != 0)
        return std::string("list '") + list + "', line " + std::to_string(r.nulLine) + ": a NUL byte cannot be part of a path";
    return "";
}

std::string parse(int argc, char** argv, options& o) {
    static const option table[] = {
        {"output", required_argument, nullptr, 'o'}, {"list", required_argument, nullptr, 'L'},
        {"trim", no_argument, nullptr, OPT_TRIM},     {"no-level", no_argument, nullptr, OPT_NO_LEVEL},
        {"jobs", required_argument, nullptr, 'j'},    {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, OPT_VERSION}, {nullptr, 0, nullptr, 0},
    };
    // With opterr 0 and the leading ':' in the option string, getopt_long prints nothing itself
    // and returns ':' for a missing argument and '?' for an unknown option, so both are reported
    // here in the program's own words.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":o:L:j:h", table, nullptr)) != -1) {
        switch (c) {
            case 'o': o.dir = optarg; break;
            case 'L':
                if (std::string err = readList(optarg, o.inputs); !err.empty()) return err;
                break;
            case OPT_TRIM: o.audio |= FEATDIST_AUDIO_TRIM; break;
            case OPT_NO_LEVEL: o.audio |= FEATDIST_AUDIO_NO_LEVEL; break;
            case 'j':
                if (std::string err = programs::parseJobs(optarg, &o.jobs); !err.empty()) return err;
                break;
            // Help and version return at once, so options after them are not read and no audio
            // file is required: "featdist-features --help" alone succeeds.
            case 'h': o.help = true; return "";
            case OPT_VERSION: o.version = true; return "";
            case ':': return std::string("option '") + argv[optind - 1] + "' needs an argument";
            default: return std::string("unknown option '") + argv[optind - 1] + "'";
        }
    }
    // Operands are taken only after every option has been read, so they follow every path that the
    // lists gave.
    for (int k = optind; k < argc; ++k) o.inputs.push_back(argv[k]);
    if (o.inputs.empty()) return "no audio files: give at least one, or a list with -L LIST";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    // A usage error exits with status 2, as USAGE promises.
    if (const std::string err = parse(argc, argv, o); !err.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", PROGRAM, err.c_str(), PROGRAM);
        return 2;
    }
    if (o.help) {
        std::fputs(USAGE, stdout);
        // The status reflects whether the text was really written, for example when standard
        // output is a closed pipe.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (o.version) {
        std::printf("%s %s\n", PROGRAM, featdist_version());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Jobs stays 0 only when -j was not given, and then becomes the count of available processors,
    // capped at batch::MAX_THREADS.
    if (o.jobs == 0) o.jobs = batch::availableProcessors(batch::MAX_THREADS);
    batch::smallerStacks();
    const auto n = static_cast<int64_t>(o.inputs.size());
    std::vector<programs::features::madeFile> made(static_cast<size_t>(n));
    std::vector<std::string> outputs(static_cast<size_t>(n));
    // Every output path is worked out before the pool starts: the workers only read outputs, and
    // handOver can name the file that could not be written.
    for (int64_t k = 0; k < n; ++k)
        outputs[static_cast<size_t>(k)] = programs::features::outputFor(o.inputs[static_cast<size_t>(k)], o.dir);
    // Cleared by handOver on the first failure; only handOver writes it.
    bool all = true;
    batch::poolRun run{};
    run.count = n;
    // Each file is its own piece of work, and the run covers all n files.
    run.chunk = 1;
    run.window = n;
    // Each call writes only made[k] for its own range a..b, so workers never write the same
    // element.
    run.work = [&](int, int64_t a, int64_t b) {
        for (int64_t k = a; k < b; ++k)
            made[static_cast<size_t>(k)] = programs::features::makeFeatures(
                o.inputs[static_cast<size_t>(k)], outputs[static_cast<size_t>(k)], o.audio);
    };
    // Each file's message in the order the files were given.
    run.handOver = [&](int64_t a, int64_t b) {
        for (int64_t k = a; k < b; ++k) {
            const programs::features::madeFile& m = made[static_cast<size_t>(k)];
            // A failed read or decode is reported alone: its writeError is not looked at.
            if (m.status != FEATDIST_OK) {
                std::fprintf(stderr, "%s: %s: %s\n", PROGRAM, o.inputs[static_cast<size_t>(k)].c_str(),
                             featdist_status_message(m.status));
                all = false;
            } else if (!m.writeError.empty()) {
                std::fprintf(stderr, "%s: %s: cannot write: %s\n", PROGRAM, outputs[static_cast<size_t>(k)].c_str(),
                             m.writeError.c_str());
                all = false;
            }
        }
        return true;
    };
    batch::runPool(run, o.jobs, PROGRAM);
    // Status 1 when any file failed, whether it could not be read or could not be written.
    return all ? 0 : 1;
}
