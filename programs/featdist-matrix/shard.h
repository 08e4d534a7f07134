// Which files the lines of a share of featdist-matrix's output need.
#pragma once

#include <cstdint>

#include "corpus.h"
#include "share.h"

namespace featdist {

// Marks needed every file that the pairs of lines [first, end) compare: with nearest, a line
// is a test against every reference; otherwise line k is reference k / tests against test
// k % tests.
void markNeeded(corpus& c, bool nearest, lineRange lines);

}  // namespace featdist
