// The feature file reader over a table of inputs: every rule, every message, both sides of
// every limit.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "featdist/featdist.h"
#include "support/plain_reader.h"
#include "support/records.h"

using namespace featdist;

namespace {

featureFrame frames[MAXNFRAME];

struct readResult {
    int n;
    std::string err;
};

FILE* openString(const std::string& text) {
    if (text.empty()) return fopen("/dev/null", "r");  // fmemopen refuses a zero size
    return fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}

readResult readString(const std::string& text) {
    FILE* fp = openString(text);
    testing::internal::CaptureStderr();
    int n = readdata(frames, fp);
    std::string err = testing::internal::GetCapturedStderr();
    fclose(fp);
    return {n, err};
}

// A data line of exactly len characters before its line end, carrying the value 1.
std::string dataLine(size_t len) {
    std::string s = "1 pnt 0 ms A: 1";
    s.resize(len, ' ');
    return s;
}

// A comment line: "#" and then len characters.
std::string comment(size_t len) {
    std::string s(len + 1, 'x');
    s[0] = '#';
    return s;
}

std::string values(int count) {
    std::string s = "1 pnt 0 ms A:";
    for (int i = 0; i < count; ++i) s += " 1";
    return s;
}

// Comment lines of exactly bytes bytes (none for 0; never 1), then line: line starts at that
// offset of the file, to put a block boundary of the reader where a case needs it.
std::string at(size_t bytes, const std::string& line) {
    std::string s;
    while (bytes > 0) {
        const size_t len = bytes > 101 ? 100 : bytes;  // never leaves a single byte
        s += comment(len - 2) + "\n";
        bytes -= len;
    }
    return s + line;
}

constexpr size_t BLOCK = 4096;

std::string repeat(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += line;
    return s;
}

const char* const ILLEGAL = "error: readdata(): illegal file format\n";
const char* const EMPTY = "error: readdata(): no valid contents in file\n";
const std::string LENGTH0 = "error: readdata(): line length overflow at line 0.\n";

struct readerCase {
    const char* name;
    std::string input;
    int result;
    std::string err;
};

std::vector<readerCase> readerCases() {
    const std::string ok = "1 pnt 0 ms A: 1\n";
    return {
        {"Example", "# any comment\n1 pnt 0.0 ms A: 0.25 -1.5 3\n\n"
                    "2pnt 10.0ms A:0.5 -1.25 2.75 end of frame two\n3 pnt 20 ms A: 1e-2 -1 2.5\n",
         3, ""},
        {"NoBytes", "", 0, EMPTY},
        {"OnlyCommentsAndEmptyLines", "# a\n\n#b\n\n", 0, EMPTY},
        {"NothingAfterColon", "1 pnt 0 ms A:\n", 1, ""},
        {"FiftyValues", values(50) + "\n", 1, ""},
        {"FiftyOneValues", values(51) + "\n", -1,
         "readdata(): Number of value exceed MAXNVALUE at line 0\n"},
        {"FiftyOneValuesThirdDataLine", ok + "# c\n\n" + ok + values(51) + "\n", -1,
         "readdata(): Number of value exceed MAXNVALUE at line 2\n"},
        {"Line253PlusLF", dataLine(253) + "\n", 1, ""},
        {"Line254PlusLF", dataLine(254) + "\n", -1, LENGTH0},
        {"LastLine254NoLF", dataLine(254), 1, ""},
        {"LastLine255NoLF", dataLine(255), -1, LENGTH0},
        {"LengthCountsDataLinesOnly", "#\n" + ok + "\n" + dataLine(300) + "\n", -1,
         "error: readdata(): line length overflow at line 1.\n"},
        {"Line253PlusCRLF", dataLine(253) + "\r\n", 1, ""},
        {"Line254PlusCRLF", dataLine(254) + "\r\n", -1, LENGTH0},
        {"CRLFAloneIsEmptyLine", "\r\n" + ok + "\r\n", 1, ""},
        {"CRLFFile", "# c\r\n1 pnt 0 ms A: 1 2\r\n\r\n2 pnt 10 ms A: 3 4\r\n", 2, ""},
        // The CR is the 255th character of the buffer: the pair still ends the comment.
        {"CRLFAcrossBufferEndOfComment", comment(253) + "\r\n" + ok, 1, ""},
        // A 255-character comment fills the buffer; its CR LF arrives as the next piece.
        {"CRLFAfterFullComment", comment(254) + "\r\n" + ok, 1, ""},
        {"LoneCRIsWhiteSpace", "1 pnt 0 ms A: 1\r2\n", 1, ""},
        {"Comment255PlusLF", comment(254) + "\n" + ok, 1, ""},
        {"CommentSecondPieceIsData", comment(260) + "\n" + ok, -1, ILLEGAL},
        {"CommentSecondPieceIsComment", comment(254) + "#more\n" + ok, 1, ""},
        {"CommentSecondPieceFullBuffer", comment(600) + "\n", -1, LENGTH0},
        {"Frames1000", repeat(ok, 1000) + "# trailing\n\n", 1000, ""},
        {"Frames1001", repeat(ok, 1001), -1, "error: readdata(): too many lines\n"},
        {"Frames1001Malformed", repeat(ok, 1000) + "junk\n", -1,
         "error: readdata(): too many lines\n"},
        {"BlanksOnly", "   \n", -1, ILLEGAL},
        {"BlanksBeforeHash", "  # c\n", -1, ILLEGAL},
        {"BlanksBeforeFrameNumber", " \t 1 pnt 0 ms A: 1\n", 1, ""},
        {"NoColon", "1 pnt 0 ms A 1 2\n", -1, ILLEGAL},
        {"MissingType", "1 pnt 0 ms\n", -1, ILLEGAL},
        {"UpperCaseWords", "1 PNT 0 ms A: 1\n", -1, ILLEGAL},
        {"BomStartsDataLine", "\xEF\xBB\xBF" "1 pnt 0 ms A: 1\n", -1, ILLEGAL},
        {"NulStartsPiece", std::string("\0 pnt\n", 6), -1, ILLEGAL},
        {"Overflow", ok + "1 pnt 0 ms A: 1 1e999\n", -1, "readdata(): strtod overflow at line 1.\n"},
        {"Underflow", "1 pnt 0 ms A: 1e-400\n", -1, "readdata(): strtod overflow at line 0.\n"},
        {"SubnormalUnderflow", "1 pnt 0 ms A: 4e-320\n", -1,
         "readdata(): strtod overflow at line 0.\n"},
        // The 51st value is converted, and range-tested, before the count is.
        {"RangeBeforeCount", values(50) + " 1e999\n", -1, "readdata(): strtod overflow at line 0.\n"},
        {"TimeStampNeverRangeTested", "1 pnt 1e999 ms A: 1\n", 1, ""},
        {"SpecialValues", "1 pnt 0 ms A: inf -INFINITY nan 0x1p3 +2\n", 1, ""},
        {"CommaListTakesFirst", "1 pnt 0 ms A: 1,2,3\n", 1, ""},
    };
}

// Where the reader's blocks of 4096 bytes end: inside a CR LF, at a cut, at the end of the file.
struct blockCase {
    readerCase c;
    size_t cr;    // the offset of the CR the case is about, or 0 for none
    size_t size;  // the size of the file, where that matters, or 0
};

std::vector<blockCase> blockCases() {
    const std::string ok = "1 pnt 0 ms A: 1\n";
    const size_t last = BLOCK - 1;
    return {
        {{"CRLFAcrossBlockEnd", at(BLOCK - 254, dataLine(253) + "\r\n" + ok), 2, ""}, last, 0},
        {{"CRLFAcrossBlockEndTooLong", at(BLOCK - 255, dataLine(254) + "\r\n" + ok), -1, LENGTH0},
         last, 0},
        {{"CRLFAcrossSecondBlockEnd", at(2 * BLOCK - 254, dataLine(253) + "\r\n"), 1, ""},
         2 * BLOCK - 1, 0},
        {{"CRLFAtCutAcrossBlockEnd", at(BLOCK - 255, comment(253) + "\r\n" + ok), 1, ""}, last, 0},
        {{"LoneCRAtCutAcrossBlockEnd", at(BLOCK - 255, comment(253) + "\r" + ok), 1, ""}, last, 0},
        {{"LoneCRAcrossBlockEnd", at(BLOCK - 16, "1 pnt 0 ms A: 1\r2\n"), 1, ""}, last, 0},
        {{"LastLine255EndsInCRAtBlockEnd", at(BLOCK - 255, dataLine(254) + "\r"), -1, LENGTH0},
         last, BLOCK},
        {{"LastLine254EndsInCRAtBlockEnd", at(BLOCK - 254, dataLine(253) + "\r"), 1, ""}, last,
         BLOCK},
        {{"CutAcrossBlockEnd", at(BLOCK - 100, dataLine(300) + "\n"), -1, LENGTH0}, 0, 0},
        {{"CommentPiecesAcrossBlockEnd", at(BLOCK - 100, comment(254) + "#more\n" + ok), 1, ""}, 0,
         0},
        {{"CommentRestAcrossBlockEndIsData", at(BLOCK - 100, comment(260) + "\n" + ok), -1,
          ILLEGAL},
         0, 0},
        {{"LineEndsAtBlockEnd", at(BLOCK - 16, ok + ok), 2, ""}, 0, 0},
    };
}

std::vector<readerCase> allReaderCases() {
    std::vector<readerCase> all = readerCases();
    for (const blockCase& b : blockCases()) all.push_back(b.c);
    return all;
}

// The block cases put their CR and their end where they say.
TEST(ReaderBlocks, CasesPutTheirCRWhereTheySay) {
    for (const blockCase& b : blockCases()) {
        if (b.cr > 0) {
            ASSERT_GT(b.c.input.size(), b.cr) << b.c.name;
            EXPECT_EQ(b.c.input[b.cr], '\r') << b.c.name;
        }
        if (b.size > 0) {
            EXPECT_EQ(b.c.input.size(), b.size) << b.c.name;
        }
    }
}

void PrintTo(const readerCase& c, std::ostream* os) { *os << c.name; }

class Reader : public testing::TestWithParam<readerCase> {};

TEST_P(Reader, ResultAndMessage) {
    const readerCase& c = GetParam();
    readResult r = readString(c.input);
    EXPECT_EQ(r.n, c.result);
    EXPECT_EQ(r.err, c.err);
}

// A sequence loaded from a stream or from the bytes in memory, without a word on any stream:
// the plain reader's status and line, its message byte for byte, and its frames.
TEST_P(Reader, SequenceLoadHoldsThePlainReadersFrames) {
    const readerCase& c = GetParam();
    FILE* fp = openString(c.input);
    const loadResult want = plainLoadFeatures(fp, frames);
    fclose(fp);
    for (bool memory : {false, true}) {
        featdist_seq* seq = nullptr;
        int line = -1, status;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        if (memory) {
            status = featdist_load_memory(c.input.data(), c.input.size(), 0, &seq, &line);
        } else {
            fp = openString(c.input);
            status = featdist_load_stream(fp, 0, &seq, &line);
            fclose(fp);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(status, want.status) << "memory " << memory;
        char message[128];
        featdist_load_message(message, sizeof message, status, line, "", nullptr);
        EXPECT_EQ(message, c.err) << "memory " << memory;
        EXPECT_EQ(line, want.line);
        ASSERT_EQ(seq != nullptr, want.status == FEATDIST_OK);
        EXPECT_EQ(featdist_seq_nframe(seq), want.nframe);
        std::vector<double> times(static_cast<size_t>(featdist_seq_nframe(seq)));
        size_t ntimes = 0;
        if (seq != nullptr) {
            EXPECT_EQ(featdist_seq_times(seq, times.data(), times.size(), &ntimes), FEATDIST_OK);
        }
        for (int i = 0; i < featdist_seq_nframe(seq); ++i) {
            EXPECT_EQ(times[i], frames[i].time);
            featdist_frame f;
            ASSERT_EQ(featdist_seq_frame(seq, i, &f), FEATDIST_OK);
            EXPECT_EQ(f.time, frames[i].time);
            EXPECT_EQ(f.type, frames[i].type);
            ASSERT_EQ(f.nvalue, frames[i].nvalue);
            EXPECT_EQ(0, std::memcmp(f.values, frames[i].value, sizeof(double) * f.nvalue)) << i;
        }
        featdist_seq_free(seq);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Reader, testing::ValuesIn(allReaderCases()),
                         [](const testing::TestParamInfo<readerCase>& i) { return i.param.name; });

TEST(ReaderFields, ExampleLoadsFieldsAndValues) {
    readResult r = readString("# any comment\n1 pnt 0.0 ms A: 0.25 -1.5 3\n\n"
                              "2pnt 10.0ms A:0.5 -1.25 2.75 end of frame two\n"
                              "3 pnt 20 ms A: 1e-2 -1 2.5\n");
    ASSERT_EQ(r.n, 3);
    EXPECT_EQ(frames[1].time, 10.0);
    EXPECT_EQ(frames[1].type, 'A');
    EXPECT_EQ(frames[1].nvalue, 3);
    EXPECT_EQ(frames[1].value[2], 2.75);
    EXPECT_EQ(frames[2].value[0], 1e-2);
    EXPECT_EQ(frames[2].time, 20.0);
}

TEST(ReaderFields, TypeAndValuesAroundTheColon) {
    struct {
        const char* line;
        char type;
        std::vector<double> values;
    } cases[] = {
        {"1 pnt 0 ms A: 1,2,3\n", 'A', {1}},
        {"1 pnt 0 ms B 7 8 words: 4 5 text 6\n", 'B', {4, 5}},
        {"1 pnt 0 ms :1 2\n", ':', {1, 2}},
        {"1 pnt 0 ms ::1 2\n", ':', {}},
        {"1 pnt 0 ms 7: 1-2+3\n", '7', {1, -2, 3}},
        {"1 pnt 0 ms A: 0x1p3 +2 -0\n", 'A', {8, 2, -0.0}},
        {"1 pnt 0 ms A: 1\r2\n", 'A', {1, 2}},
        {"1pnt0msA:\t5\n", 'A', {5}},
    };
    for (auto& c : cases) {
        readResult r = readString(c.line);
        ASSERT_EQ(r.n, 1) << c.line;
        EXPECT_EQ(frames[0].type, c.type) << c.line;
        ASSERT_EQ(frames[0].nvalue, static_cast<int>(c.values.size())) << c.line;
        for (size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(frames[0].value[k], c.values[k]) << c.line;
    }
}

TEST(ReaderFields, InfinityAndNaNAreValues) {
    readResult r = readString("1 pnt 0 ms A: inf -INFINITY nan\n");
    ASSERT_EQ(r.n, 1);
    EXPECT_TRUE(std::isinf(frames[0].value[0]) && frames[0].value[0] > 0);
    EXPECT_TRUE(std::isinf(frames[0].value[1]) && frames[0].value[1] < 0);
    EXPECT_TRUE(std::isnan(frames[0].value[2]));
}

TEST(ReaderFields, CRLFReadsLikeLF) {
    std::string lf = "# c\n1 pnt 0 ms A: 1.5 2\n\n2 pnt 10 ms A: 3 4e1\n";
    std::string crlf;
    for (char c : lf) crlf += (c == '\n') ? std::string("\r\n") : std::string(1, c);
    ASSERT_EQ(readString(lf).n, 2);
    featureFrame a[2] = {frames[0], frames[1]};
    ASSERT_EQ(readString(crlf).n, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(frames[i].nvalue, a[i].nvalue);
        EXPECT_EQ(frames[i].time, a[i].time);
        EXPECT_EQ(0, std::memcmp(frames[i].value, a[i].value, sizeof(double) * a[i].nvalue));
    }
}

// A stream that hands out its text and then fails, as a disk might. Its first read may instead
// report an end of file, or fail, once, as a terminal or a flaky disk might.
enum class firstRead { text, end, failure };

struct failingSource {
    std::string text;
    size_t pos = 0;
    firstRead first = firstRead::text;
};

ssize_t failingRead(void* cookie, char* buf, size_t size) {
    auto* s = static_cast<failingSource*>(cookie);
    const firstRead first = s->first;
    s->first = firstRead::text;
    if (first == firstRead::end) return 0;
    if (first == firstRead::failure || s->pos >= s->text.size()) {
        errno = EIO;
        return -1;
    }
    size_t n = std::min(size, s->text.size() - s->pos);
    std::memcpy(buf, s->text.data() + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
}

TEST(ReaderErrors, ReadErrorWinsOverLoadedFrames) {
    failingSource src{repeat("1 pnt 0 ms A: 1\n", 3)};
    cookie_io_functions_t io{failingRead, nullptr, nullptr, nullptr};
    FILE* fp = fopencookie(&src, "r", io);
    testing::internal::CaptureStderr();
    int n = readdata(frames, fp);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: readdata(): fail to read file\n");
    EXPECT_EQ(n, -1);
    fclose(fp);
}

TEST(ReaderErrors, ReadErrorOnEmptyStream) {
    failingSource src{""};
    cookie_io_functions_t io{failingRead, nullptr, nullptr, nullptr};
    FILE* fp = fopencookie(&src, "r", io);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readdata(frames, fp), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: readdata(): fail to read file\n");
    fclose(fp);
}

// Where the stream fails decides what is read: the pieces before the failure count, in order;
// the piece the failure cuts off is lost, wherever the failure falls, and the read error then
// wins. Each case is also read by the plain reader, which must say the same.
struct failureCase {
    const char* name;
    std::string text;
    firstRead first;
    int status;
    int line;
};

TEST(ReaderErrors, WhatTheFailureCutsOff) {
    const std::string ok = "1 pnt 0 ms A: 1\n";
    const failureCase cases[] = {
        {"FailsAfterFrames", repeat(ok, 3), firstRead::text, FEATDIST_READ_FAILED, 3},
        {"FailsAfterFramesOverBlocks", repeat(ok, 600), firstRead::text, FEATDIST_READ_FAILED, 600},
        {"MalformedLineBeforeTheFailure", ok + "junk\n", firstRead::text, FEATDIST_FORMAT, 1},
        {"LongLineBeforeTheFailure", at(BLOCK - 100, dataLine(300) + "\n"), firstRead::text,
         FEATDIST_LINE_LENGTH, 0},
        {"DataLineInFlightIsLost", ok + "2 pnt 0 ms A: 1", firstRead::text, FEATDIST_READ_FAILED, 1},
        {"MalformedLineInFlightIsLost", ok + "junk", firstRead::text, FEATDIST_READ_FAILED, 1},
        {"LineInFlightAtBlockEndIsLost", at(BLOCK - 10, "junk junk "), firstRead::text,
         FEATDIST_READ_FAILED, 0},
        {"CRInFlightIsLost", at(BLOCK - 16, "1 pnt 0 ms A: 1\r"), firstRead::text,
         FEATDIST_READ_FAILED, 0},
        {"CRAtTheCutInFlightIsLost", at(BLOCK - 255, dataLine(254) + "\r"), firstRead::text,
         FEATDIST_READ_FAILED, 0},
        {"EndBeforeTheLoadStays", ok, firstRead::end, FEATDIST_NO_CONTENTS, 0},
        {"FailureBeforeTheLoadStays", ok, firstRead::failure, FEATDIST_READ_FAILED, 0},
    };
    // The stream's own buffer decides how fread reaches the source: through the buffer when it
    // is larger than the reader's block (the default here), straight when it is not.
    for (const size_t buffer : {size_t{0}, BLOCK, size_t{1000}})
    for (const failureCase& c : cases) {
        SCOPED_TRACE("stream buffer " + std::to_string(buffer));
        loadResult results[2];
        for (int plain = 0; plain < 2; ++plain) {
            failingSource src{c.text, 0, c.first};
            FILE* fp = fopencookie(&src, "r", cookie_io_functions_t{failingRead, nullptr, nullptr,
                                                                   nullptr});
            std::vector<char> own(buffer);  // glibc takes the size only with the buffer
            if (buffer > 0) setvbuf(fp, own.data(), _IOFBF, buffer);
            // The caller met the end of file, or the failure, before the load.
            if (c.first != firstRead::text) {
                EXPECT_EQ(std::fgetc(fp), EOF) << c.name;
            }
            results[plain] = plain ? plainLoadFeatures(fp, frames) : loadRecords(fp, frames);
            fclose(fp);
        }
        EXPECT_EQ(results[0].status, c.status) << c.name;
        EXPECT_EQ(results[0].line, c.line) << c.name;
        EXPECT_EQ(results[1].status, c.status) << c.name << ", plain reader";
        EXPECT_EQ(results[1].line, c.line) << c.name << ", plain reader";
    }
}

TEST(LoadFile, PathOpenFailureAndMessages) {
    const std::string path = testing::TempDir() + "featdist-load-file.txt";
    FILE* fp = fopen(path.c_str(), "w");
    fputs("1 pnt 0 ms A: 1 2\n2 pnt 10 ms A: 3 4\n", fp);
    fclose(fp);
    featdist_seq* seq = nullptr;
    int line = -1;
    EXPECT_EQ(featdist_load_path(path.c_str(), 0, &seq, nullptr), FEATDIST_OK);
    EXPECT_EQ(featdist_seq_nframe(seq), 2);
    double values[4];
    size_t n = 0;
    EXPECT_EQ(featdist_seq_values(seq, values, 3, &n), FEATDIST_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(featdist_seq_values(seq, values, 4, &n), FEATDIST_OK);
    EXPECT_EQ(values[3], 4.0);
    featdist_seq_free(seq);
    // A frame limit of its own: one frame more is too many lines.
    EXPECT_EQ(featdist_load_path(path.c_str(), 1, &seq, &line), FEATDIST_TOO_MANY_LINES);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(featdist_load_path(path.c_str(), 2, &seq, nullptr), FEATDIST_OK);
    featdist_seq_free(seq);
    std::remove(path.c_str());

    line = -1;
    EXPECT_EQ(featdist_load_path("no/such/file.txt", 0, &seq, &line), FEATDIST_CANNOT_OPEN);
    EXPECT_EQ(seq, nullptr);
    EXPECT_EQ(line, 0);
    char message[64];
    EXPECT_EQ(featdist_load_message(message, sizeof message, FEATDIST_CANNOT_OPEN, 0,
                                    "no/such/file.txt", &n),
              FEATDIST_OK);
    EXPECT_EQ(n, 30u);
    EXPECT_STREQ(message, "cannot open no/such/file.txt.\n");
    // Too small a buffer: nothing written but the length, as every size is asked for.
    EXPECT_EQ(featdist_load_message(message, 30, FEATDIST_CANNOT_OPEN, 0, "no/such/file.txt", &n),
              FEATDIST_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 30u);
    EXPECT_STREQ(message, "cannot open no/such/file.txt.\n");
}

TEST(ReaderErrors, DirectoryOpensThenFailsToRead) {
    FILE* fp = fopen(testing::TempDir().c_str(), "r");
    ASSERT_NE(fp, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readdata(frames, fp), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: readdata(): fail to read file\n");
    fclose(fp);
}

}  // namespace
