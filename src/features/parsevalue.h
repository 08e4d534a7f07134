// Number conversion for the value lists of the reader.
#pragma once

namespace featdist {

// strtod with the same value, end position and ERANGE behaviour, faster on plain decimals.
double parseValue(const char* s, char** end);

}  // namespace featdist
