// The check of two loaded sequences is the check over every frame: for every ordered pair of a
// table of small files, each loaded once.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"
#include "support/records.h"

using namespace featdist;

namespace {

// Each file as the type and number of values of its frames, one word per frame: "A3 B2" is a
// frame of type A with 3 values, then one of type B with 2.
const char* const FILES[] = {
    "A3",           // one frame
    "A3 A3 A3",     // uniform
    "A3 A3",        // uniform, another length
    "B3 B3",        // another type
    "a3",           // the type's case matters
    "A2 A2",        // another dimension
    "A0 A0",        // no values
    "B2",           // another type and dimension
    "A3 B3 A3",     // departs by type
    "A3 A3 A2",     // departs by dimension, late
    "A3 B2",        // departs by both at once: type first
    "A3 A2 B3",     // dimension, then type
    "A3 B3 A2",     // type, then dimension
    "B3 A3 A3",     // first frame alone differs in type
    "A2 A3 A3",     // first frame alone differs in dimension
    "A0 A3",        // from no values to some
};

// The feature file of the frames "A3 B2 ...", values made up.
std::string featureText(const std::string& frames) {
    std::string text = "# hand-made\n";
    int number = 1;
    for (size_t at = 0; at < frames.size();) {
        const size_t end = frames.find(' ', at) == std::string::npos ? frames.size()
                                                                      : frames.find(' ', at);
        const char type = frames[at];
        const int nvalue = std::stoi(frames.substr(at + 1, end - at - 1));
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d pnt %d ms %c:", number, 10 * (number - 1), type);
        text += buf;
        for (int k = 0; k < nvalue; ++k) {
            std::snprintf(buf, sizeof buf, " %d.5", number + k);
            text += buf;
        }
        text += '\n';
        ++number;
        at = end + 1;
    }
    return text;
}

// The frames "A3 B2 ..." loaded into records, and into a sequence of the public interface.
struct loaded {
    std::unique_ptr<featureSeq> records = std::make_unique<featureSeq>();
    featdist_seq* seq = nullptr;
    explicit loaded(const std::string& frames) {
        std::string text = featureText(frames);
        FILE* fp = fmemopen(text.data(), text.size(), "r");
        EXPECT_NE(fp, nullptr);
        const loadResult r = loadRecords(fp, records->frames);
        std::fclose(fp);
        EXPECT_EQ(r.status, FEATDIST_OK) << frames;
        records->path = "hand-made";
        records->nframe = r.nframe;
        EXPECT_EQ(featdist_load_memory(text.data(), text.size(), 0, &seq, nullptr), FEATDIST_OK);
    }
    ~loaded() { featdist_seq_free(seq); }
};

// featdist_check_frames decides from what each sequence knows of its own frames, in constant
// time.
TEST(Check, EverySequencePairOfTheTableChecksAsFrameByFrame) {
    std::vector<std::unique_ptr<loaded>> files;
    for (const char* f : FILES) files.push_back(std::make_unique<loaded>(f));
    int faults = 0;
    for (size_t r = 0; r < files.size(); ++r)
        for (size_t t = 0; t < files.size(); ++t) {
            const int want = checkFrames(*files[r]->records, *files[t]->records);
            EXPECT_EQ(featdist_check_frames(files[r]->seq, files[t]->seq), want)
                << "reference \"" << FILES[r] << "\", test \"" << FILES[t] << "\"";
            faults += (want != FEATDIST_OK);
        }
    // The table reaches every outcome, not only ok.
    EXPECT_GT(faults, 0);
}

// A sequence whose frames differ in dimension has no view; one whose frames differ in type
// alone has.
TEST(Check, ViewOnlyOfFramesOfOneDimension) {
    const struct {
        const char* frames;
        int view;
    } cases[] = {
        {"A3", FEATDIST_OK}, {"A3 A3 A3", FEATDIST_OK}, {"A3 B3 A3", FEATDIST_OK},
        {"A3 B3 A2", FEATDIST_BAD_DIMENSION}, {"A0 A3", FEATDIST_BAD_DIMENSION},
    };
    for (const auto& c : cases) {
        loaded f(c.frames);
        featdist_view v;
        EXPECT_EQ(featdist_seq_view(f.seq, &v), c.view) << c.frames;
        EXPECT_EQ(featdist_seq_type(f.seq), c.frames[0]) << c.frames;
        EXPECT_EQ(featdist_seq_dim(f.seq), c.frames[1] - '0') << c.frames;
    }
}

}  // namespace
