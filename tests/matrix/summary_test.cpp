// The pair check decided from two per-file summaries is featdist's check over every frame: for
// every ordered pair of a table of small files, each loaded once.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"
#include "summary.h"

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

// The frames "A3 B2 ..." loaded by featdist's reader, once.
std::unique_ptr<featureSeq> load(const std::string& frames) {
    std::string text = featureText(frames);
    FILE* fp = fmemopen(text.data(), text.size(), "r");
    EXPECT_NE(fp, nullptr);
    auto seq = std::make_unique<featureSeq>();
    const loadResult r = loadFeatures(fp, seq->frames);
    std::fclose(fp);
    EXPECT_EQ(r.error, loadError::none) << frames;
    seq->path = "hand-made";
    seq->nframe = r.nframe;
    return seq;
}

TEST(Summary, PairCheckIsCheckFramesForEveryPairOfTheTable) {
    std::vector<std::unique_ptr<featureSeq>> seqs;
    std::vector<fileSummary> summaries;
    for (const char* f : FILES) {
        seqs.push_back(load(f));
        summaries.push_back(summarize(*seqs.back()));
    }
    int faults = 0;
    for (size_t r = 0; r < seqs.size(); ++r)
        for (size_t t = 0; t < seqs.size(); ++t) {
            const frameCheck want = checkFrames(*seqs[r], *seqs[t]);
            EXPECT_EQ(pairCheck(summaries[r], summaries[t]), want)
                << "reference \"" << FILES[r] << "\", test \"" << FILES[t] << "\"";
            faults += (want != frameCheck::ok);
        }
    // The table reaches every outcome, not only ok.
    EXPECT_GT(faults, 0);
}

TEST(Summary, RecordsTheFirstDeparture) {
    const struct {
        const char* frames;
        deviation dev;
    } cases[] = {
        {"A3", deviation::none},         {"A3 A3 A3", deviation::none},
        {"A3 B3 A2", deviation::type},   {"A3 A2 B3", deviation::dimension},
        {"A3 B2", deviation::type},      {"A0 A3", deviation::dimension},
    };
    for (const auto& c : cases) {
        const fileSummary s = summarize(*load(c.frames));
        EXPECT_EQ(s.type, c.frames[0]) << c.frames;
        EXPECT_EQ(s.dim, c.frames[1] - '0') << c.frames;
        EXPECT_EQ(s.dev, c.dev) << c.frames;
    }
}

}  // namespace
