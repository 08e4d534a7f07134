// Frame distance: Euclidean over the first n values.
#include <cmath>

#include "core.h"
#include "nansum.h"

namespace featdist {

double frameDistance(const double* a, const double* b, int n) {
    if (n <= 0) return -1.0;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        double diff = a[k] - b[k];
        sum += diff * diff;
    }
    if (sum != sum) sum = firstNaNSquare(a, 1, b, n);
    return std::sqrt(sum);
}

}  // namespace featdist
