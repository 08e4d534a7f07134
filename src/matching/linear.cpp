// Linear comparison: reference frame i against test frame i, no alignment.
#include <cstdio>

#include "featdist.h"

namespace featdist {

// Prints the frame-by-frame table over n pairs, its total and its average. Returns 0.
int linearComp(const featureFrame* ref, const featureFrame* test, int n, int refDim) {
    std::printf("%5s %6s  %8s\n", "frame", "time", "distance");
    double total = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = distance(ref[i].value, test[i].value, refDim);
        std::printf("%5d %6.1f  %8f\n", i + 1, ref[i].time, d);
        // Once NaN, the total keeps its first NaN: a compiler may swap the operands of an
        // addition, and when two NaNs meet the hardware keeps the first operand's.
        if (total == total) total += d;
    }
    std::printf("# Total distance: %f\n", total);
    std::printf("# Average (Total distance / %d): %f\n", n, total / static_cast<double>(n));
    return 0;
}

}  // namespace featdist
