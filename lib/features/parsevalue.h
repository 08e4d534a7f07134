// Number conversion for the value lists of the reader.
#pragma once

namespace featdist {

// strtod with the same value, end position and ERANGE behaviour, faster on the decimals that
// feature files hold, with or without a sign, a leading point or an exponent.
double parseValue(const char* s, char** end);

}  // namespace featdist
