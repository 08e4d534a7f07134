// The progress line on standard error: rewritten in place with a carriage return, a few times a
// second, and blanked at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace programs {

enum class progressMode { automatic, on, off };  // on a terminal, always, never

struct progressLine {
    const char* program;                              // the name the line begins with
    bool on;                                          // shown at all
    std::chrono::steady_clock::time_point start;      // when the work counted began
    std::chrono::steady_clock::time_point lastShown;  // when the line was last written
    size_t width;                                     // characters of the line now shown
};

// A progress line of program, shown only when on, whose count begins now.
progressLine startProgress(const char* program, bool on);

// Rewrites the line as "PROGRAM: DONE/TOTAL NOUN, RATE NOUN/s, TIME left", unless it was
// written less than a fifth of a second ago.
void showProgress(progressLine& p, const char* noun, int64_t done, int64_t total);

// Blanks the line and leaves the cursor at its start, so what follows on stderr starts clean.
void clearProgress(progressLine& p);

}  // namespace programs
