// The DP fill exactly as its definition reads: three candidates per cell, each evaluating the
// frame distance afresh.
#include "matching.h"
#include "step.h"

namespace featdist {

bool fillDPPlain(featdist_workspace* ws, const featdist_view& ref, const featdist_view& test,
                 featdist_result* stop) {
    dpTables& t = ws->t;
    auto d = [&](int i, int j) {
        return frameDistance(ref.values + i * ref.stride, test.values + j * test.stride, ref.dim);
    };
    for (int j = 0; j < t.q; ++j) {
        if (stopRequested(ws)) {
            ws->stopped = true;
            return false;
        }
        for (int i = 0; i < t.p; ++i) {
            if (i == 0 && j == 0) {
                // No test here: with a single cell, D is printed whatever its size.
                gAt(t, 0, 0) = 2 * d(0, 0);
                pgAt(t, 0, 0) = 2;
                continue;
            }
            double c1 = (i > 0) ? gAt(t, i - 1, j) + d(i, j) : FEATDIST_MAX_G;
            double c2 = (i > 0 && j > 0) ? gAt(t, i - 1, j - 1) + 2 * d(i, j) : FEATDIST_MAX_G;
            double c3 = (j > 0) ? gAt(t, i, j - 1) + 2 * d(i, j) : FEATDIST_MAX_G;
            uint8_t code;
            double v = chooseStep(c1, c2, c3, &code);
            if (!belowBound(v)) {
                stop->i = i;
                stop->j = j;
                stop->value = v;
                return false;
            }
            gAt(t, i, j) = v;
            pgAt(t, i, j) = code;
        }
    }
    return true;
}

}  // namespace featdist
