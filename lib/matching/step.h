// The choice among the three candidates of a cell, shared by both fills.
#pragma once

#include <cstdint>

#include "core.h"

namespace featdist {

// Chooses among the three candidates of one cell (FEATDIST_MAX_G stands for a missing predecessor) and
// returns the value, with its code in *code. Every test is a strict greater-than: c3 wins
// ties, then c2; a NaN loses every comparison, so it falls through to c2 and then to c3.
// Written as selects, not branches: which candidate wins is data, and unpredictable.
inline double chooseStep(double c1, double c2, double c3, uint8_t* code) {
    const bool c1Wins = c2 > c1;
    const double m = c1Wins ? c1 : c2;
    const bool mWins = c3 > m;
    *code = mWins ? (c1Wins ? 1 : 2) : 3;
    return mWins ? m : c3;
}

// A cell is stored only below the bound; NaN fails the test too.
inline bool belowBound(double v) { return v < FEATDIST_MAX_G; }

}  // namespace featdist
