// The head of a data line: frame number, time and type, as "N pnt T ms C".
#pragma once

namespace featdist {

// What sscanf(s, "%d pnt %lf ms %c:", frame, time, type) stores and returns, without sscanf
// for the lines that feature files are made of.
int scanHead(const char* s, int* frame, double* time, char* type);

// The fast path of scanHead alone: true when s has the common shape and frame, time and type
// now hold what sscanf would store with its 3 conversions; false, with nothing stored, for
// every other line, which sscanf must then read.
bool scanHeadFast(const char* s, int* frame, double* time, char* type);

}  // namespace featdist
