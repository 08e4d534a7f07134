// Composing the output lines.
#include "spot_report.h"

#include <charconv>

namespace programs::spot {

namespace {

// A time stamp in the fewest digits that read back as the same double, without an exponent:
// 0, 12.5, 3600000.
void appendTime(std::string& s, double ms) {
    // 400 bytes hold any double in fixed form: the largest needs 309 digits, and the smallest
    // denormal needs about 326 characters with its leading zeros. to_chars therefore always fits,
    // and r.ptr marks the end.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed);
    s.append(buf, r.ptr);
}

double timeOf(const featdist_seq* seq, int i) {
    // Only the time field of the frame is read; f starts zeroed.
    featdist_frame f{};
    featdist_seq_frame(seq, i, &f);
    return f.time;
}

}  // namespace

std::string headerLine() { return "recording\ttemplate\tstart\tend\tstart_ms\tend_ms\tD\n"; }

void appendMatch(std::string& text, const std::string& recording, const std::string& tmpl,
                 const featdist_match& m, double startMs, double endMs, precisionMode precision) {
    text += recording;
    text += '\t';
    text += tmpl;
    text += '\t';
    // Frames are printed counting from 1, so m.start 0 prints as 1. The end is inclusive, as endMs
    // is the time of frame m.end itself.
    text += std::to_string(m.start + 1);
    text += '\t';
    text += std::to_string(m.end + 1);
    text += '\t';
    appendTime(text, startMs);
    text += '\t';
    appendTime(text, endMs);
    text += '\t';
    appendValue(text, m.D, precision);
    text += '\n';
}

void appendMatches(std::string& text, const corpus& c, const spotOptions& o, int64_t k,
                   const searchResult& result) {
    const searchFiles f = searchFilesOf(c, o, k);
    const loadedFile& rec = c.files[c.tests[static_cast<size_t>(f.recording)]];
    for (const featdist_match& m : result.matches) {
        // A negative f.tmpl means the search covered every template, so each match names its own
        // template through m.ref, a position in c.refs.
        const auto r = static_cast<size_t>(f.tmpl >= 0 ? f.tmpl : m.ref);
        appendMatch(text, rec.path, c.files[c.refs[r]].path, m, timeOf(rec.seq, m.start),
                    timeOf(rec.seq, m.end), o.precision);
    }
}

}  // namespace programs::spot
