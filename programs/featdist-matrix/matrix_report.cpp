// Composing and writing the output lines.
#include "matrix_report.h"

namespace programs::matrix {

namespace {

// The word printed for a line's status: what a featdist run of the pair would say.
const char* wordOf(int status) {
    switch (status) {
        case FEATDIST_OK: return "ok";
        case FEATDIST_REF_TYPE:
        case FEATDIST_TEST_TYPE: return "type";
        case FEATDIST_REF_DIMENSION:
        case FEATDIST_TEST_DIMENSION: return "dimension";
        case FEATDIST_BOUND: return "bound";
        case FEATDIST_GIVEN_UP: return "lost";
        default:
            // A file that could not be opened or is malformed, or audio the front end cannot take.
            if (status >= FEATDIST_CANNOT_OPEN && status <= FEATDIST_NO_CONTENTS) return "unreadable";
            if (status >= FEATDIST_NOT_AUDIO && status <= FEATDIST_AUDIO_RATE) return "unreadable";
            return "memory";
    }
}

// Appends one line: four tab-separated fields, the value empty unless there is one.
void appendLine(report& r, const std::string& first, const std::string* second, double value,
                int status) {
    std::string& s = r.out.pending;
    s += first;
    s += '\t';
    if (second != nullptr) s += *second;
    s += '\t';
    if (status == FEATDIST_OK) appendValue(s, value, r.precision);
    s += '\t';
    s += wordOf(status);
    s += '\n';
    if (status != FEATDIST_OK) r.anyNotOk = true;
}

}  // namespace

report startReport(const corpus& c, const matrixOptions& o) {
    report r{};
    r.files = &c;
    r.nearest = o.nearest;
    r.linear = o.linear;
    r.precision = o.precision;
    return r;
}

void addHeader(report& r) {
    const char* value = r.linear ? "average" : "D";
    r.out.pending += r.nearest ? "test\tref\t" : "ref\ttest\t";
    r.out.pending += value;
    r.out.pending += "\tstatus\n";
}

bool addLines(report& r, int64_t index, const lineResult* results, int64_t n) {
    const corpus& c = *r.files;
    for (int64_t k = index; k < index + n; ++k) {
        const lineResult& res = results[k - index];
        if (r.nearest) {
            const std::string* ref = res.ref >= 0 ? &c.files[c.refs[static_cast<size_t>(res.ref)]].path : nullptr;
            appendLine(r, c.files[c.tests[k]].path, ref, res.value, res.status);
        } else {
            const pairFiles f = pairFilesOf(c, k);
            appendLine(r, c.files[c.refs[f.ref]].path, &c.files[c.tests[f.test]].path, res.value, res.status);
        }
        if (!flush(r.out)) return false;
    }
    return true;
}

}  // namespace programs::matrix
