// The fast paths give what the plain definitions give, bit for bit:
// - parseValue against strtod: value (NaN sign bits included), end position and ERANGE;
// - scanHead against sscanf with the reader's format: the count and every field it stores;
// - the library's loader against the plain reader of plain_reader.h: the result and every field
//   of the frames, over memory streams, files and streams that deliver in odd sizes or fail;
// - the local-distance kernel, in every instruction-set variant, against the frame distance,
//   NaN and infinity included;
// - the spotting search with the recording's local distances kept and without, bounded and
//   exhaustive: the same matches;
// - fillDP, in every form this processor runs, against fillDPPlain: the result, the stop cell
//   and value, and every cell of both tables that the fill defines (all of them, or those
//   before the stop in fill order).
//   Both fills take their step codes from one shared choice (chooseStep), so this comparison
//   cannot catch a wrong tie-break or NaN rule in that choice: it would be wrong in both
//   alike. The hand-worked cases of the matching tests and the end-to-end reports catch that.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core.h"
#include "features/parsehead.h"
#include "features/parsevalue.h"
#include "matching/localband.h"
#include "matching/matching.h"
#include "matching/spot.h"
#include "matching/wavefront.h"
#include "support/bits.h"
#include "support/plain_reader.h"
#include "support/records.h"

using namespace featdist;

namespace {

std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// ==== parseValue against strtod ====

struct parseOutcome {
    uint64_t bits;
    long end;
    bool range;
};

parseOutcome runParse(double (*parse)(const char*, char**), const std::string& text) {
    char* end = nullptr;
    errno = 0;
    double v = parse(text.c_str(), &end);
    return {bitsOf(v), static_cast<long>(end - text.c_str()), errno == ERANGE};
}

double libcStrtod(const char* s, char** end) { return std::strtod(s, end); }

// Checks every text and reports the first few that differ, with both outcomes.
void expectSameAsStrtod(const std::vector<std::string>& texts) {
    int failures = 0;
    std::string report;
    for (const std::string& text : texts) {
        parseOutcome want = runParse(libcStrtod, text);
        parseOutcome got = runParse(parseValue, text);
        if (want.bits == got.bits && want.end == got.end && want.range == got.range) continue;
        if (++failures <= 10) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "\"%s\": strtod %a end %ld ERANGE %d, parseValue %a end %ld ERANGE %d\n",
                          visible(text).c_str(), fromBits(want.bits), want.end, want.range,
                          fromBits(got.bits), got.end, got.range);
            report += line;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << texts.size() << " texts, for example:\n" << report;
}

TEST(ParseValueSameness, AdversarialTexts) {
    const std::vector<std::string> cores = {
        "0", "-0", "+0", "00", "0.0", "-0.0", "1", "-1", "+1", "+", "-", "+-1", "-+1", "--1",
        ".", "-.", ".5", "5.", "-.5", "+.5", "-5.", "0.5", "1.5", "123456789", "1.",
        "1e", "1e+", "1e-", "1E5", "1e+5", "1e-5", "1e5x", ".e5", "e5", "1.e5", "1.5e+",
        "0x", "0X", "-0x", "0x1p3", "0X1P3", "-0x1p3", "0x1.8p1", "0x.8p1", "0xp3", "0x1p",
        "0x1p+", "0x1g", "0xffp-2", "0x1p-1074", "0x1p-1075", "0x1p-1076", "0x1p1024",
        "0x1.fffffffffffffp1023", "0x1p-1022", "0x0.fffffffffffffp-1022",
        "inf", "-inf", "+inf", "INF", "Inf", "infinity", "-Infinity", "INFINITY", "infinit",
        "infin", "in", "i", "nan", "-nan", "+nan", "NaN", "NAN", "nan(123)", "-nan(123)",
        "nan()", "nan(", "nan(abc_9)", "nan(0x7)", "nan(-1)", "na",
        "1e308", "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
        "-1.7976931348623159e308", "1e309", "-1e309", "1e400", "1e99999", "1e-99999",
        "1e-300", "1e-307", "1e-308", "1e-310", "1e-320", "1e-323", "4e-320", "-4e-320",
        "4.9406564584124654e-324", "5e-324", "3e-324", "2.5e-324", "2.4703282292062328e-324",
        "2.4703282292062327e-324", "1e-324", "1e-400", "-1e-400", "0e-400", "0e400",
        "0.000000000000000000000000000001e-300",
        "2.2250738585072011e-308", "2.2250738585072012e-308", "2.2250738585072013e-308",
        "2.2250738585072014e-308", "2.22507385850720138309e-308", "-2.2250738585072012e-308",
        "2.2250738585072009e-308", "2.22507385850720113605e-308",
        "2.2250738585072011360574097967091319759348195463516456480234261098e-308",
        "12345678901234567890123456789012345678901234567890",
        "1234567890123456789012345678901234567890123456789012345678901234567890123",
        "0.00000000000000000000000000000000000000000000000000000000000000000000001",
        "9007199254740993", "9007199254740992.5", "1.00000000000000011102230246251565404",
        "4.35", "8.5", "0.1", "-9.9", "3.14159265358979323846264338327950288",
        // Leading and trailing points, exponents at and beyond the exactly scaled ones.
        ".07", "-.24", "+.5", "+.5e3", "-.0", "+0.", "-0e5", "-0.0e-30", ".0e0", "0.e1",
        "1e22", "1e23", "-1e-22", "1e-23", "9007199254740992e22", "9007199254740993e22",
        "9007199254740992e-22", "9007199254740993e-22", "9007199254740991.5e-1",
        "123456789012345678901234567890e-8", "1000000000000000000000000000000e-8",
        "1.0000000000000000000000000000000000000001", "1.50000000000000000000000000",
        "0.000000000000000000000000000000000000001e+40", "100000000000000000000000e-22",
        "1e2147483647", "1e2147483648", "1e-2147483649", "1e4294967296", "1e-4294967297",
        "0e99999999999999999999", "5e-99999999999999999999", "1.e", "1.E-", ".5e+",
    };
    const std::vector<std::string> prefixes = {"", " ", "  ", "\t", "\n", "\v", "\f", "\r",
                                               " \t\v\f\r\n"};
    const std::vector<std::string> suffixes = {"", " ", "\n", "x", "e", "E", ".", "..", "5",
                                               "-1", "+2", ":", "p3", "a", "z", "_", ",",
                                               "e5", "(1)", "0", "f", "\t7"};
    std::vector<std::string> texts;
    for (const auto& p : prefixes)
        for (const auto& c : cores)
            for (const auto& s : suffixes) texts.push_back(p + c + s);
    // Long numbers, of 55 to 75 characters.
    for (int len = 55; len <= 75; ++len) {
        texts.push_back(std::string(len, '1'));
        texts.push_back(std::string(len - 1, '2') + "e");
        texts.push_back(std::string("0.") + std::string(len, '0') + "1");
        texts.push_back(std::string(len, '3') + ".5");
        texts.push_back(std::string(len, '4') + "e-300");
        texts.push_back(std::string(len, '5') + "e300");
        texts.push_back(std::string("-") + std::string(len, '6') + "x");
        texts.push_back(std::string(len, ' ') + "7.25");
    }
    expectSameAsStrtod(texts);
}

TEST(ParseValueSameness, RandomTexts) {
    std::mt19937_64 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    auto digits = [&](int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('0' + pick(10));
        return s;
    };
    std::vector<std::string> texts;

    // Decimal numbers from the grammar, with every optional part sometimes left out.
    const char* const ws[] = {"", "", "", " ", "\t", "\v", "\f", "\r", "  "};
    const char* const signs[] = {"", "", "-", "+"};
    const char* const tails[] = {"", "", " ", "x", ".", "e", "5", "-", ":", "p1", "e+", "a"};
    for (int n = 0; n < 60000; ++n) {
        std::string s = ws[pick(9)];
        s += signs[pick(4)];
        s += digits(pick(4) == 0 ? pick(40) : pick(8));
        if (pick(2)) {
            s += '.';
            s += digits(pick(4) == 0 ? pick(40) : pick(6));
        }
        if (pick(3) == 0) {
            s += pick(2) ? "e" : "E";
            s += signs[pick(4)];
            int e = pick(4) == 0 ? pick(400) : pick(30);
            s += std::to_string(e);
        }
        s += tails[pick(12)];
        texts.push_back(s);
    }
    // Shuffled characters that numbers are made of.
    const std::string alphabet = "0123456789.+-eExXpPinfatyINFATY() \t";
    for (int n = 0; n < 40000; ++n) {
        std::string s;
        for (int len = 1 + pick(12); len > 0; --len) s += alphabet[pick(alphabet.size())];
        texts.push_back(s);
    }
    // Doubles of every kind, printed at every precision: normal, subnormal, near the
    // boundaries of the normal range, and at the rounding points in between.
    char buf[64];
    for (int n = 0; n < 40000; ++n) {
        uint64_t b;
        switch (pick(5)) {
            case 0: b = rng(); break;                                         // anything
            case 1: b = rng() & 0x000fffffffffffffull; break;                  // subnormal
            case 2: b = 0x0010000000000000ull + (rng() % 64) - 32; break;      // near DBL_MIN
            case 3: b = 0x7fefffffffffffffull - (rng() % 64); break;           // near DBL_MAX
            default: b = (static_cast<uint64_t>(1023 + pick(60) - 30) << 52) | (rng() >> 12);
        }
        if (pick(2)) b |= 0x8000000000000000ull;
        double v = fromBits(b);
        int prec = 1 + pick(20);
        switch (pick(3)) {
            case 0: std::snprintf(buf, sizeof buf, "%.*e", prec, v); break;
            case 1: std::snprintf(buf, sizeof buf, "%.*g", prec, v); break;
            default: std::snprintf(buf, sizeof buf, "%a", v);
        }
        texts.push_back(buf);
    }
    // Plain decimals of 13 to 17 digits, around the longest that one exact division takes.
    for (int n = 0; n < 20000; ++n) {
        const std::string d = digits(13 + pick(5));
        const size_t point = static_cast<size_t>(pick(static_cast<int>(d.size()) + 1));
        std::string s = pick(2) ? "-" : "";
        s += d.substr(0, point);
        s += '.';
        s += d.substr(point);
        texts.push_back(s);
    }
    // Texts just around DBL_MIN, where a result that rounds up to the smallest normal double
    // may or may not be an underflow.
    for (int n = 0; n < 20000; ++n)
        texts.push_back("2.22507385850720" + digits(1 + pick(25)) + "e-308");
    expectSameAsStrtod(texts);
}

// Around the edges of the exactly scaled numbers: digit strings near 2^53 once their leading
// and trailing zeros are set aside, decimal exponents around +-22 however they come about,
// points before, inside and after the digits, and exponents without digits.
TEST(ParseValueSameness, AroundTheExactlyScaledNumbers) {
    std::mt19937_64 rng(2053);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    auto digits = [&](int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('0' + pick(10));
        return s;
    };
    auto zeros = [&](int most) { return std::string(pick(3) == 0 ? pick(most + 1) : 0, '0'); };
    const char* const signs[] = {"", "-", "+"};
    const char* const tails[] = {"", "", " 1", "\n", "e", "E", "e+", "e-", ".", "x", "5", ":"};
    std::vector<std::string> texts;
    for (int n = 0; n < 120000; ++n) {
        std::string s = signs[pick(3)];
        std::string mantissa;
        switch (pick(4)) {
            case 0: mantissa = "900719925474099" + digits(1 + pick(3)); break;  // near 2^53
            case 1: mantissa = digits(1 + pick(3)); break;                      // short, as in files
            default: mantissa = digits(1 + pick(20));
        }
        mantissa = zeros(25) + mantissa + zeros(25);
        const int point = pick(3) == 0 ? -1 : pick(static_cast<int>(mantissa.size()) + 1);
        if (point < 0) {
            s += mantissa;
        } else {
            s += mantissa.substr(0, static_cast<size_t>(point));
            s += '.';
            s += mantissa.substr(static_cast<size_t>(point));
        }
        if (pick(2)) {
            // Whatever the point and the zeros did, an exponent that brings the decimal
            // exponent near +-22 as often as anywhere else.
            const int fraction = point < 0 ? 0 : static_cast<int>(mantissa.size()) - point;
            const int target = (pick(2) ? 22 : -22) + pick(9) - 4;
            int e = pick(3) == 0 ? pick(61) - 30 : target + fraction;
            s += pick(2) ? 'e' : 'E';
            if (e < 0) {
                s += '-';
                e = -e;
            } else if (pick(2)) {
                s += '+';
            }
            s += zeros(12) + std::to_string(e);
        }
        s += tails[pick(12)];
        texts.push_back(s);
    }
    // Exponents too long for any integer type, with digits that make the value zero, tiny,
    // ordinary or huge.
    for (int n = 0; n < 4000; ++n) {
        std::string s = signs[pick(3)];
        s += pick(4) == 0 ? std::string(1 + pick(3), '0') : digits(1 + pick(4));
        s += pick(2) ? "e-" : "e";
        s += digits(8 + pick(30));
        texts.push_back(s);
    }
    expectSameAsStrtod(texts);
}

// ==== scanHead against sscanf ====

struct headOutcome {
    int count;
    int frame;
    uint64_t time;
    char type;
};

// Both start from the same values in every field, so a field left alone shows as well.
headOutcome runHead(bool fast, const std::string& text) {
    headOutcome o{0, -777, bitsOf(-12345.5), '?'};
    double time = fromBits(o.time);
    o.count = fast ? scanHead(text.c_str(), &o.frame, &time, &o.type)
                   : std::sscanf(text.c_str(), "%d pnt %lf ms %c:", &o.frame, &time, &o.type);
    o.time = bitsOf(time);
    return o;
}

void expectSameAsSscanf(const std::vector<std::string>& texts) {
    int failures = 0;
    std::string report;
    for (const std::string& text : texts) {
        const headOutcome want = runHead(false, text);
        const headOutcome got = runHead(true, text);
        if (want.count == got.count && want.frame == got.frame && want.time == got.time &&
            want.type == got.type)
            continue;
        if (++failures <= 10) {
            char line[400];
            std::snprintf(line, sizeof line,
                          "\"%s\": sscanf %d: %d %a '%c', scanHead %d: %d %a '%c'\n",
                          visible(text).c_str(), want.count, want.frame, fromBits(want.time),
                          want.type, got.count, got.frame, fromBits(got.time), got.type);
            report += line;
        }
    }
    EXPECT_EQ(failures, 0) << "of " << texts.size() << " texts, for example:\n" << report;
}

TEST(ScanHeadSameness, TheFastPathTakesTheCommonShapesAndNothingElse) {
    const char* const fast[] = {
        "1 pnt 0.0 ms A: 1", "2pnt 10.0ms A:0.5", " \t 1 pnt 0 ms A: 1\n", "1pnt0msA:\t5",
        "-0 pnt -0 ms ::", "+7 pnt +.5 ms x", "999999999 pnt 123456789012.345 ms B",
        "1\vpnt\f5.\rms\n\tZ", "0001 pnt 00000.0000 ms 7:", "1 pnt 0 ms #",
    };
    const char* const slow[] = {
        "1 pnt 1e3 ms A:", "1 pnt 0x1 ms A:", "1 pnt inf ms A:", "1 pnt nan ms A:",
        "1234567890 pnt 0 ms A:", "1 pnt 1234567890123456 ms A:", "1 pnt 0.0000000000000001 ms A:",
        "1 PNT 0 ms A:", "1 pnt 0 MS A:", "1 pnt 0 ms", "1 pnt 0 ms \n", "1 pnt . ms A",
        "1 pnt 1.5.5 ms A", "1 pnt 5e ms A", "x1 pnt 0 ms A", "1 pn 0 ms A", "1 pnt 0 m A",
    };
    for (const char* text : fast) {
        int frame = 0;
        double time = 0;
        char type = 0;
        EXPECT_TRUE(scanHeadFast(text, &frame, &time, &type)) << visible(text);
    }
    for (const char* text : slow) {
        int frame = 5;
        double time = 5;
        char type = 5;
        EXPECT_FALSE(scanHeadFast(text, &frame, &time, &type)) << visible(text);
        EXPECT_TRUE(frame == 5 && time == 5 && type == 5) << "stored: " << visible(text);
    }
    std::vector<std::string> all(std::begin(fast), std::end(fast));
    all.insert(all.end(), std::begin(slow), std::end(slow));
    expectSameAsSscanf(all);
}

TEST(ScanHeadSameness, RandomAndAdversarialHeads) {
    std::mt19937_64 rng(31337);
    auto pick = [&](size_t n) { return static_cast<int>(rng() % n); };
    auto digits = [&](int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('0' + pick(10));
        return s;
    };
    const char* const ws[] = {"", "", "", " ", " ", "\t", "\v", "\f", "\r", "\n", "  \t", " \r\v\f"};
    auto space = [&] { return std::string(ws[pick(std::size(ws))]); };
    const char* const signs[] = {"", "", "", "", "", "-", "-", "+", "--", "+-"};
    const char* const frames[] = {"2147483647", "2147483648", "-2147483648", "-2147483649",
                                  "4294967295", "4294967296", "99999999999999999999", "0x10",
                                  "1.5", "1e3", "", "a1", "999999999", "1000000000"};
    const char* const times[] = {"1e5", "1E-3", "1e", "1e+", "5e-x", "0x1p3", "0x10", "0X", "inf",
                                 "-inf", "INF", "infinity", "infx", "nan", "NAN", "nan(1)",
                                 "nan(", ".", "-", "+", "-.", "1.5.5", "1..", "-0", "+0.",
                                 "1e400", "1e-400", "0.1", "12345678901234567890",
                                 "0.000000000000000000001", "1,5", "1a", "1d", "1f", "1p3",
                                 "1i", "1n"};
    const char* const pnts[] = {"PNT", "Pnt", "pn", "", "pntpnt", "p nt", "pnt:"};
    const char* const mss[] = {"MS", "Ms", "m", "", "mss", "m s", "ms:"};
    const char* const typesAndTails[] = {"A:", "A: 1 2", ":", "::1", ": 1", "A", "", "\n", "7:",
                                         "#:", "\xc3\xa9:", "AB: 1", " \t A :"};
    std::vector<std::string> texts;
    for (int n = 0; n < 150000; ++n) {
        std::string s = space();
        if (pick(6) == 0) {
            s += frames[pick(std::size(frames))];
        } else {
            s += signs[pick(std::size(signs))];
            s += std::string(pick(4) == 0 ? pick(6) : 0, '0') + digits(pick(5) == 0 ? pick(13) : 1 + pick(4));
        }
        s += space();
        s += pick(5) == 0 ? pnts[pick(std::size(pnts))] : "pnt";
        s += space();
        if (pick(4) == 0) {
            s += times[pick(std::size(times))];
        } else {
            s += signs[pick(std::size(signs))];
            s += digits(pick(4) == 0 ? pick(20) : 1 + pick(5));
            if (pick(2)) {
                s += '.';
                s += digits(pick(4) == 0 ? pick(20) : pick(4));
            }
        }
        s += space();
        s += pick(5) == 0 ? mss[pick(std::size(mss))] : "ms";
        s += space();
        s += typesAndTails[pick(std::size(typesAndTails))];
        // Some lines end early, anywhere.
        if (pick(8) == 0) s.resize(static_cast<size_t>(pick(static_cast<int>(s.size()) + 1)));
        texts.push_back(s);
    }
    // Shuffled characters that heads are made of.
    const std::string alphabet = "0123456789.+-eExXpntmsPNTMSAinfa:# \t\v\f\r\n";
    for (int n = 0; n < 50000; ++n) {
        std::string s;
        for (int len = 1 + pick(20); len > 0; --len) s += alphabet[pick(alphabet.size())];
        texts.push_back(s);
    }
    // Every prefix of a few well-formed heads.
    for (const char* head : {"12 pnt 340.5 ms A: 1", "\t-3pnt-0.25ms::", "+0 pnt .5 ms\vb"}) {
        const std::string whole = head;
        for (size_t len = 0; len <= whole.size(); ++len) texts.push_back(whole.substr(0, len));
    }
    expectSameAsSscanf(texts);
    // The comparison means something only if the fast path took a good share of them.
    int taken = 0;
    for (const std::string& text : texts) {
        int frame;
        double time;
        char type;
        taken += scanHeadFast(text.c_str(), &frame, &time, &type);
    }
    EXPECT_GT(taken, 20000) << "of " << texts.size();
}

// ==== The loader against the plain reader ====

// A stream that hands out at most chunk bytes per read, up to failAt, and then fails: for good,
// or once and then goes on.
struct trickleSource {
    const std::string* text;
    size_t pos;
    size_t chunk;
    size_t failAt;  // SIZE_MAX for never
    bool failOnce;
    bool failed;
};

ssize_t trickleRead(void* cookie, char* buf, size_t size) {
    auto* t = static_cast<trickleSource*>(cookie);
    if (t->pos >= t->failAt && !(t->failOnce && t->failed)) {
        t->failed = true;
        errno = EIO;
        return -1;
    }
    size_t n = std::min({size, t->chunk, t->text->size() - t->pos});
    if (t->pos < t->failAt) n = std::min(n, t->failAt - t->pos);
    std::memcpy(buf, t->text->data() + t->pos, n);
    t->pos += n;
    return static_cast<ssize_t>(n);
}

enum class streamKind { memory, file, trickle };

struct loadOutcome {
    loadResult r;
    std::vector<featureFrame> frames;
};

// The frames of a load that succeeds; none of one that fails.
loadOutcome loadThrough(bool plain, streamKind kind, const std::string& text, trickleSource t) {
    static featureFrame frames[MAXNFRAME];
    FILE* fp = nullptr;
    switch (kind) {
        case streamKind::memory:
            fp = text.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            break;
        case streamKind::file:
            fp = std::tmpfile();
            std::fwrite(text.data(), 1, text.size(), fp);
            std::rewind(fp);
            break;
        case streamKind::trickle:
            fp = fopencookie(&t, "r", cookie_io_functions_t{trickleRead, nullptr, nullptr, nullptr});
            break;
    }
    EXPECT_NE(fp, nullptr);
    loadOutcome o;
    o.r = plain ? plainLoadFeatures(fp, frames) : loadRecords(fp, frames);
    std::fclose(fp);
    if (o.r.status == FEATDIST_OK) o.frames.assign(frames, frames + o.r.nframe);
    return o;
}

bool sameFrames(const std::vector<featureFrame>& a, const std::vector<featureFrame>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (bitsOf(a[i].time) != bitsOf(b[i].time) || a[i].type != b[i].type ||
            a[i].nvalue != b[i].nvalue ||
            std::memcmp(a[i].value, b[i].value, sizeof(double) * a[i].nvalue) != 0)
            return false;
    return true;
}

// A feature file from the pieces that make the reader's rules matter: comments and data lines
// on both sides of every length limit, CR LF and lone CRs, values of every form, malformed and
// overflowing lines, NUL bytes, and sometimes more than MAXNFRAME data lines. Each file has its
// own share of trouble, so that loads fail at any depth, or not at all.
std::string randomFeatureFile(std::mt19937_64& rng) {
    auto pick = [&](size_t n) { return static_cast<int>(rng() % n); };
    const int troublePerMille = std::array<int, 4>{0, 3, 10, 60}[static_cast<size_t>(pick(4))];
    auto trouble = [&] { return pick(1000) < troublePerMille; };
    // The good ones first: heads, values, line ends.
    const char* const heads[] = {"%d pnt %d.0 ms A:", "%d pnt %d ms A: ", "%dpnt%d.5msA:",
                                 " %d pnt %d.25 ms\tA :", "%d pnt %de1 ms A:", "%d pnt %d ms :",
                                 "%d pnt -%d ms A::", "%d pnt %d ms A", "%d PNT %d ms A:",
                                 "%d pnt %d ms B:"};
    const int goodHeads = 7;
    const char* const values[] = {" 1.5", " -.07", " .24", " -2.21210e-01", " 7", " +3",
                                  "\t0.071234", " 0x1p3", " inf", " nan", " -0", " 5.",
                                  " 12345678901234567890", " 9007199254740993e-22", " 1,2", " x",
                                  " 1e999", " 4e-320"};
    const int goodValues = 14;
    const char* const ends[] = {"\n", "\r\n", "\r\r\n", "\r", ""};
    const int lines = pick(30) == 0 ? MAXNFRAME - 2 + pick(5) : 1 + pick(40);
    const bool many = lines > 100;
    std::string s;
    char buf[64];
    for (int i = 0; i < lines; ++i) {
        std::string line;
        const int kind = many ? 0 : pick(10);
        if (kind <= 6) {
            std::snprintf(buf, sizeof buf, heads[pick(trouble() ? std::size(heads) : goodHeads)],
                          i + 1, 10 * i);
            line = buf;
            const int nvalue = many ? 1 : trouble() ? 45 + pick(10) : pick(20);
            // Around MAXNVALUE the values are short, so that the line stays within its limit.
            for (int k = 0; k < nvalue; ++k)
                line += nvalue > 40                ? " 7"
                        : pick(8) == 0 ? values[pick(trouble() ? std::size(values) : goodValues)]
                                       : values[pick(5)];
        } else if (kind <= 8) {
            line = "#" + std::string(static_cast<size_t>(trouble() ? pick(600) : pick(60)), 'c');
        } else {
            line = trouble() ? (pick(2) ? "junk" : "  # indented") : "";
        }
        // Near the limit of a piece: padded with blanks to 250..253 characters, or beyond.
        if (!many && pick(4) == 0) line.resize(250 + static_cast<size_t>(pick(trouble() ? 9 : 4)), ' ');
        if (!line.empty() && trouble()) line[static_cast<size_t>(pick(line.size()))] = '\0';
        // A line end that joins two lines (a lone CR, or none) only where few lines are.
        const size_t endChoices = many ? 2 : std::size(ends);
        line += (i + 1 == lines || pick(10) == 0) ? ends[pick(endChoices)] : "\n";
        s += line;
    }
    return s;
}

TEST(LoadSameness, LoaderEqualsThePlainReaderBitForBit) {
    std::mt19937_64 rng(8128);
    auto pick = [&](size_t n) { return rng() % n; };
    int failures = 0;
    int readErrors = 0;
    std::string report;
    for (int c = 0; c < 3000; ++c) {
        const std::string text = randomFeatureFile(rng);
        trickleSource t{&text, 0, 1 + pick(pick(2) ? 300 : 9000), SIZE_MAX, pick(2) == 0, false};
        if (pick(3) == 0) t.failAt = pick(text.size() + 1);
        // Where the reader's blocks of 4096 bytes end.
        if (pick(6) == 0 && text.size() >= 4096) t.failAt = 4096 * (1 + pick(text.size() / 4096));
        for (streamKind kind : {streamKind::memory, streamKind::file, streamKind::trickle}) {
            const loadOutcome want = loadThrough(true, kind, text, t);
            const loadOutcome got = loadThrough(false, kind, text, t);
            if (kind == streamKind::trickle && want.r.status == FEATDIST_READ_FAILED) ++readErrors;
            const bool same = want.r.status == got.r.status && want.r.nframe == got.r.nframe &&
                              want.r.line == got.r.line && sameFrames(want.frames, got.frames);
            if (same) continue;
            if (++failures <= 5) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "case %d, stream %d (%zu bytes): plain %d/%d/%d, loader %d/%d/%d\n",
                              c, static_cast<int>(kind), text.size(), want.r.status, want.r.nframe,
                              want.r.line, got.r.status, got.r.nframe, got.r.line);
                report += line;
            }
        }
    }
    EXPECT_EQ(failures, 0) << report;
    // The failing streams must have failed loads, not only been read to their end first.
    EXPECT_GT(readErrors, 100);
}

// ==== The local-distance kernel against distance ====

// Values for the frames: mostly ordinary, sometimes huge (sums beyond double), infinite or NaN
// with either sign bit and assorted payloads.
double randomValue(std::mt19937_64& rng, int unusualPercent) {
    std::uniform_real_distribution<double> uni(-10.0, 10.0);
    if (static_cast<int>(rng() % 100) >= unusualPercent) return uni(rng);
    switch (rng() % 5) {
        case 0: return (rng() & 1) ? INFINITY : -INFINITY;
        case 1: return uni(rng) * 1e200;
        case 2: return uni(rng) * 1e-200;
        default: {
            uint64_t payload = (rng() & 0x0007ffffffffffffull) | 0x0008000000000000ull;
            uint64_t sign = (rng() & 1) ? 0x8000000000000000ull : 0;
            return fromBits(sign | 0x7ff0000000000000ull | payload);
        }
    }
}

featureSeq refSeq;
featureSeq testSeq;

void randomFrames(featureSeq& seq, int count, int n, std::mt19937_64& rng, int unusualPercent) {
    seq.nframe = count;
    for (int i = 0; i < count; ++i) {
        seq.frames[i].nvalue = n;
        for (int k = 0; k < MAXNVALUE; ++k)
            seq.frames[i].value[k] = (k < n) ? randomValue(rng, unusualPercent) : 999.0;
    }
}

TEST(LocalBandSameness, EqualsDistanceBitForBit) {
    std::mt19937_64 rng(777);
    std::vector<double> refT(static_cast<size_t>(MAXNVALUE) * localStride(MAXNFRAME));
    std::vector<double> d(static_cast<size_t>(LOCAL_BAND) * localStride(MAXNFRAME));
    localBandVariant variantStore[LOCAL_BAND_VARIANTS];
    const std::vector<localBandVariant> variants(variantStore,
                                                 variantStore + localBandVariants(variantStore));
    int mismatches = 0;
    std::string report;
    for (int c = 0; c < 2000; ++c) {
        const int p = (c % 50 == 0) ? MAXNFRAME - static_cast<int>(rng() % 3)
                                    : 1 + static_cast<int>(rng() % 50);
        const int n = 1 + static_cast<int>(rng() % MAXNVALUE);
        const int nt = 1 + static_cast<int>(rng() % LOCAL_BAND);
        const int unusual = (c % 3 == 0) ? 0 : 10;
        randomFrames(refSeq, p, n, rng, unusual);
        randomFrames(testSeq, nt, n, rng, unusual);
        const int stride = transposeReference(viewOf(refSeq, n), n, refT.data());
        ASSERT_GE(stride, p);
        ASSERT_LE(stride, p + 2 * LOCAL_BLOCK);
        ASSERT_EQ(stride % LOCAL_BLOCK, 0);
        // Every instruction set this processor runs, not only the one the fill picks.
        for (const localBandVariant& variant : variants) {
            const featdist_view tv = viewOf(testSeq, n);
            variant.run(refT.data(), stride, n, tv.values, tv.stride, nt, d.data());
            for (int b = 0; b < nt; ++b)
                for (int i = 0; i < p; ++i) {
                    double want = frameDistance(refSeq.frames[i].value, testSeq.frames[b].value, n);
                    double got = d[static_cast<long>(b) * stride + i];
                    if (bitsOf(want) == bitsOf(got)) continue;
                    if (++mismatches <= 10) {
                        char line[96];
                        std::snprintf(line, sizeof line, "%s: p %d n %d b %d i %d\n",
                                      variant.name, p, n, b, i);
                        report += line;
                    }
                }
        }
    }
    EXPECT_EQ(mismatches, 0) << report;
}

// ==== fillDP against fillDPPlain ====

struct fillOutcome {
    bool done;
    featdist_result stop;
    std::vector<double> g;
    std::vector<uint8_t> pg;
};

// The fills: the plain one, and the fast one frame by frame or by the wavefront.
enum class fillForm { plain, columns, wavefront };

fillOutcome runFill(fillForm form, int refDim) {
    featdist_workspace* ws = newWorkspace();
    EXPECT_EQ(allocDP(ws, refSeq.nframe, testSeq.nframe, MAXNVALUE, FEATDIST_KEEP_ALL), FEATDIST_OK);
    dpTables& t = ws->t;
    fillOutcome out{};
    out.stop = featdist_result{0, 0.0, -7, -7, 0.0};
    const featdist_view r = viewOf(refSeq, refDim), s = viewOf(testSeq, refDim);
    out.done = (form == fillForm::plain)
                   ? fillDPPlain(ws, r, s, &out.stop)
                   : fillDP(ws, r, s, form == fillForm::wavefront, &out.stop);
    // A cell's place in the tables is its place in fill order: after a stop, the cells before
    // it are the ones that the fill defines.
    const size_t cells = out.done ? static_cast<size_t>(t.p) * t.q
                                  : static_cast<size_t>(out.stop.j) * t.p + out.stop.i;
    out.g.assign(t.g, t.g + cells);
    out.pg.assign(t.pg, t.pg + cells);
    freeWorkspace(ws);
    return out;
}

// Kinds of input, each aimed at one part of the fill.
enum class fillKind { calm, ties, stops, nonFinite, bigFirst };

void makeFillInput(fillKind kind, int p, int q, int n, std::mt19937_64& rng) {
    randomFrames(refSeq, p, n, rng, kind == fillKind::nonFinite ? 3 : 0);
    randomFrames(testSeq, q, n, rng, kind == fillKind::nonFinite ? 3 : 0);
    for (featureSeq* seq : {&refSeq, &testSeq})
        for (int i = 0; i < seq->nframe; ++i)
            for (int k = 0; k < n; ++k) {
                double& v = seq->frames[i].value[k];
                switch (kind) {
                    case fillKind::calm: v *= 0.1; break;          // no stop in small tables
                    case fillKind::ties: v = static_cast<double>(rng() % 3); break;  // equal sums
                    case fillKind::stops: v *= 20.0 + static_cast<double>(rng() % 200); break;
                    default: break;
                }
            }
    if (kind == fillKind::bigFirst) {  // g[0][0] at or above MAX_G, or just below
        refSeq.frames[0].value[0] = 0.0;
        testSeq.frames[0].value[0] = 4999.0 + static_cast<double>(rng() % 3);
        for (int k = 1; k < n; ++k) testSeq.frames[0].value[k] = refSeq.frames[0].value[k];
    }
}

TEST(FillSameness, FillDPEqualsPlainFillBitForBit) {
    std::mt19937_64 rng(4242);
    const fillKind kinds[] = {fillKind::calm, fillKind::ties, fillKind::stops, fillKind::nonFinite,
                              fillKind::bigFirst};
    std::vector<std::pair<const char*, fillForm>> variants = {{"columns", fillForm::columns}};
    if (wavefrontAvailable()) variants.push_back({"wavefront", fillForm::wavefront});
    int stopsSeen = 0;
    int nanStops = 0;
    for (int c = 0; c < 2500; ++c) {
        const fillKind kind = kinds[c % 5];
        // Mostly small tables, whose ends are where the fills differ; now and then larger
        // ones, which take every part of a long run.
        const int most = (c % 10 == 0) ? 120 : 30;
        int p = 1 + static_cast<int>(rng() % most);
        int q = 1 + static_cast<int>(rng() % most);
        int n = 1 + static_cast<int>(rng() % (kind == fillKind::ties ? 3 : 12));
        if (c == 0) p = q = MAXNFRAME, n = MAXNVALUE;  // the largest tables, once
        makeFillInput(kind, p, q, n, rng);
        if (c == 0)  // complete, so that every cell is compared
            for (featureSeq* seq : {&refSeq, &testSeq})
                for (int i = 0; i < seq->nframe; ++i)
                    for (int k = 0; k < n; ++k) seq->frames[i].value[k] *= 0.01;

        const fillOutcome plain = runFill(fillForm::plain, n);
        if (c == 0) {
            ASSERT_TRUE(plain.done);
        }
        for (const auto& [name, form] : variants) {
            const fillOutcome fast = runFill(form, n);
            SCOPED_TRACE(std::string(name) + ", case " + std::to_string(c) + ": p " +
                         std::to_string(p) + " q " + std::to_string(q) + " n " + std::to_string(n));
            ASSERT_EQ(fast.done, plain.done);
            if (!plain.done) {
                ASSERT_EQ(fast.stop.i, plain.stop.i);
                ASSERT_EQ(fast.stop.j, plain.stop.j);
                ASSERT_EQ(bitsOf(fast.stop.value), bitsOf(plain.stop.value));
            }
            ASSERT_EQ(fast.g.size(), plain.g.size());
            ASSERT_EQ(std::memcmp(fast.g.data(), plain.g.data(), fast.g.size() * sizeof(double)), 0);
            ASSERT_EQ(fast.pg, plain.pg);
        }
        if (!plain.done) {
            ++stopsSeen;
            if (std::isnan(plain.stop.value)) ++nanStops;
        }
    }
    // The inputs must have reached the stops they are meant to reach.
    EXPECT_GT(stopsSeen, 600);
    EXPECT_GT(nanStops, 20);
}

// ==== The spotting search, its distances kept or not ====

TEST(SpotSameness, KeptDistancesOrNotBoundedOrExhaustiveTheSameMatches) {
    std::mt19937_64 rng(31337);
    featdist_workspace* ws = newWorkspace();
    int matches = 0;
    for (int c = 0; c < 300; ++c) {
        const int p = 1 + static_cast<int>(rng() % 40), n = 1 + static_cast<int>(rng() % 300);
        const int dim = 1 + static_cast<int>(rng() % 13);
        randomFrames(refSeq, p, dim, rng, c % 4 == 0 ? 2 : 0);
        randomFrames(testSeq, n, dim, rng, c % 4 == 0 ? 2 : 0);
        const featdist_view ref = viewOf(refSeq, dim), rec = viewOf(testSeq, dim);
        const int k = c % 7 == 0 ? 10 : static_cast<int>(rng() % 5);
        std::vector<std::vector<featdist_match>> outcomes;
        for (const spotWay way : {spotWay{false, true, true, {0, 1}}, spotWay{false, false, true, {0, 1}},
                                  spotWay{false, true, false, {0, 1}}, spotWay{true, true, true, {0, 1}},
                                  spotWay{true, false, false, {0, 1}}, spotWay{false, true, true, {0, 1}, false},
                                  spotWay{false, true, true, {0, 1}, true, false}}) {
            featdist_spot_result result{};
            ws->spot.matches.n = 0;
            ASSERT_EQ(spotOne(ws, ref, 0, rec, lengthsFor(nullptr, p), k, INFINITY, way, &result),
                      FEATDIST_OK);
            const auto* m = static_cast<const featdist_match*>(ws->spot.matches.store.data);
            outcomes.emplace_back(m, m + ws->spot.matches.n);
        }
        for (size_t w = 1; w < outcomes.size(); ++w) {
            ASSERT_EQ(outcomes[w].size(), outcomes[0].size()) << "case " << c << ", way " << w;
            for (size_t k2 = 0; k2 < outcomes[0].size(); ++k2) {
                ASSERT_EQ(outcomes[w][k2].start, outcomes[0][k2].start) << "case " << c;
                ASSERT_EQ(outcomes[w][k2].end, outcomes[0][k2].end) << "case " << c;
                ASSERT_EQ(bitsOf(outcomes[w][k2].D), bitsOf(outcomes[0][k2].D)) << "case " << c;
            }
        }
        matches += static_cast<int>(outcomes[0].size());
    }
    freeWorkspace(ws);
    EXPECT_GT(matches, 300);
}

}  // namespace
