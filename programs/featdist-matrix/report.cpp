// Composing and writing the output lines.
#include "report.h"

#include <cstdio>

#include "writeall.h"

namespace featdist {

namespace {

// Output is written in pieces of about this size, always whole lines.
constexpr size_t FLUSH_AT = 64 * 1024;

// The word printed for a pair's status: what a featdist run of the pair would say.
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
            // A file that could not be opened or is malformed.
            if (status >= FEATDIST_CANNOT_OPEN && status <= FEATDIST_NO_CONTENTS) return "unreadable";
            return "memory";
    }
}

// Appends one line: four tab-separated fields, the value empty unless there is one.
void appendLine(report& r, const std::string& first, const std::string* second, bool hasValue,
                double value, int status) {
    std::string& s = r.pending;
    s += first;
    s += '\t';
    if (second != nullptr) s += *second;
    s += '\t';
    if (hasValue) appendValue(s, value, r.precision);
    s += '\t';
    s += wordOf(status);
    s += '\n';
    if (status != FEATDIST_OK) r.anyNotOk = true;
}

// Writes the pending lines, unless an earlier write failed. Returns false once one has.
bool writePending(report& r) {
    if (!r.failed && !writeAll(1, r.pending.data(), r.pending.size())) r.failed = true;
    r.pending.clear();
    return !r.failed;
}

// Notes the result with reference position ref of the test under way: the search marks its
// nearest reference alone ok.
void noteNearest(report& r, int64_t ref, const pairResult& res) {
    if (ref == 0) {
        r.bestRef = -1;
        r.firstStatus = res.status;
    }
    if (res.status != FEATDIST_OK) return;
    r.bestRef = ref;
    r.bestValue = res.value;
}

}  // namespace

report startReport(const corpus& c, const matrixOptions& o) {
    report r{};
    r.files = &c;
    r.nearest = o.nearest;
    r.linear = o.linear;
    r.precision = o.precision;
    r.bestRef = -1;
    return r;
}

void addHeader(report& r) {
    const char* value = r.linear ? "average" : "D";
    r.pending += r.nearest ? "test\tref\t" : "ref\ttest\t";
    r.pending += value;
    r.pending += "\tstatus\n";
}

bool addResults(report& r, int64_t index, const pairResult* results, int64_t n) {
    const corpus& c = *r.files;
    const auto nref = static_cast<int64_t>(c.refs.size());
    const auto ntest = static_cast<int64_t>(c.tests.size());
    for (int64_t k = index; k < index + n; ++k) {
        const pairResult& res = results[k - index];
        if (!r.nearest) {
            const std::string& ref = c.files[c.refs[k / ntest]].path;
            const std::string& test = c.files[c.tests[k % ntest]].path;
            appendLine(r, ref, &test, res.status == FEATDIST_OK, res.value, res.status);
        } else {
            const int64_t ref = k % nref;
            noteNearest(r, ref, res);
            if (ref != nref - 1) continue;
            const std::string& test = c.files[c.tests[k / nref]].path;
            if (r.bestRef >= 0)
                appendLine(r, test, &c.files[c.refs[r.bestRef]].path, true, r.bestValue,
                           FEATDIST_OK);
            else
                appendLine(r, test, nullptr, false, 0.0, r.firstStatus);
        }
        if (r.pending.size() >= FLUSH_AT && !writePending(r)) return false;
    }
    return !r.failed;
}

bool finishReport(report& r) { return writePending(r); }

}  // namespace featdist
