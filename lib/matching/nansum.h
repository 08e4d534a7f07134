// Which NaN a sum of squares ends as.
#pragma once

namespace featdist {

// A sum of squares is NaN exactly when one of its squares is, and it then ends as the first
// of them: the running sum is the first operand of every addition. A compiler may swap the
// operands of an addition, and when two NaNs meet the hardware keeps the first operand's, so
// a NaN sum is settled here, as the first NaN square of a[k * stride] - b[k].
inline double firstNaNSquare(const double* a, long stride, const double* b, int n) {
    for (int k = 0; k < n; ++k) {
        double diff = a[k * stride] - b[k];
        double square = diff * diff;
        if (square != square) return square;
    }
    return 0.0;  // not reached for a NaN sum
}

}  // namespace featdist
