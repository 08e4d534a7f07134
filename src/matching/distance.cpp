// Frame distance: Euclidean over the first n values.
#include <cmath>
#include <cstdio>

#include "featdist.h"

namespace featdist {

// Returns the distance, or -1.0 (after a message) when n is not positive; callers use that
// -1.0 as if it were a distance.
double distance(const double* a, const double* b, int n) {
    if (n <= 0) {
        std::fprintf(stderr, "error: distance(): negative dimension given.\n");
        return -1.0;
    }
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        double diff = a[k] - b[k];
        sum += diff * diff;
    }
    if (sum != sum) sum = firstNaNSquare(a, 1, b, n);
    return std::sqrt(sum);
}

}  // namespace featdist
