// Linear comparison: reference frame i against test frame i, no alignment.
#include "matching.h"

namespace featdist {

// Once NaN, the total keeps its first NaN: a compiler may swap the operands of an addition,
// and when two NaNs meet the hardware keeps the first operand's.
static double addToTotal(double total, double d) { return (total == total) ? total + d : total; }

featdist_linear_result linearCompare(const featdist_view& ref, const featdist_view& test,
                                     double* distances) {
    const int n = (test.nframe <= ref.nframe) ? test.nframe : ref.nframe;
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d =
            frameDistance(ref.values + i * ref.stride, test.values + i * test.stride, ref.dim);
        if (distances != nullptr) distances[i] = d;
        total = addToTotal(total, d);
    }
    return {n, total, total / static_cast<double>(n)};
}

}  // namespace featdist
