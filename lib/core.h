// What the library's folders share, over the public types of featdist/featdist.h: the limits
// and codes are the header's, and so are the views, results and steps the library works in.
#pragma once

#include "featdist/featdist.h"

namespace featdist {

// The Euclidean distance between the first n values of a and b, the squares summed in order;
// -1.0 when n <= 0.
double frameDistance(const double* a, const double* b, int n);

}  // namespace featdist
