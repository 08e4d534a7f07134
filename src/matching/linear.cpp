// Linear comparison: reference frame i against test frame i, no alignment.
#include <cstdio>

#include "matching.h"

namespace featdist {

// Once NaN, the total keeps its first NaN: a compiler may swap the operands of an addition,
// and when two NaNs meet the hardware keeps the first operand's.
static double addToTotal(double total, double d) { return (total == total) ? total + d : total; }

int linearComp(const seqView& ref, const double* refTimes, const seqView& test, int n) {
    std::printf("%5s %6s  %8s\n", "frame", "time", "distance");
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = distance(ref.values + i * ref.stride, test.values + i * test.stride, ref.dim);
        std::printf("%5d %6.1f  %8f\n", i + 1, refTimes[i * ref.stride], d);
        total = addToTotal(total, d);
    }
    std::printf("# Total distance: %f\n", total);
    std::printf("# Average (Total distance / %d): %f\n", n, total / static_cast<double>(n));
    return 0;
}

linearResult linearCompare(const seqView& ref, const seqView& test) {
    const int n = (test.nframe <= ref.nframe) ? test.nframe : ref.nframe;
    double total = 0.0;
    for (int i = 0; i < n; ++i)
        total = addToTotal(total, frameDistance(ref.values + i * ref.stride,
                                                test.values + i * test.stride, ref.dim));
    return {n, total, total / static_cast<double>(n)};
}

}  // namespace featdist
