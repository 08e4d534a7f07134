// Writing and blanking the progress line.
#include "progress.h"

#include <cstdio>
#include <string>

namespace programs {

namespace {

constexpr auto SHOW_EVERY = std::chrono::milliseconds(200);

// Writes s to stderr in one call, so that the line never shows half rewritten.
void putStderr(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
}

// Seconds as M:SS, or H:MM:SS from an hour up.
std::string clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[48];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

}  // namespace

progressLine startProgress(const char* program, bool on) {
    const auto now = std::chrono::steady_clock::now();
    return {program, on, now, now - SHOW_EVERY, 0};
}

void showProgress(progressLine& p, const char* noun, int64_t done, int64_t total) {
    if (!p.on) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - p.lastShown < SHOW_EVERY) return;
    p.lastShown = now;
    const double elapsed = std::chrono::duration<double>(now - p.start).count();
    const double rate = (elapsed > 0) ? static_cast<double>(done) / elapsed : 0.0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s: %lld/%lld %s", p.program, static_cast<long long>(done),
                  static_cast<long long>(total), noun);
    std::string line = "\r";
    line += buf;
    if (done > 0) {
        std::snprintf(buf, sizeof buf, ", %.0f %s/s, %s left", rate, noun,
                      clock(static_cast<double>(total - done) / rate).c_str());
        line += buf;
    }
    // Blanks cover whatever a longer previous line left behind.
    const size_t width = line.size() - 1;
    if (width < p.width) line.append(p.width - width, ' ');
    p.width = width;
    putStderr(line);
}

void clearProgress(progressLine& p) {
    if (!p.on || p.width == 0) return;
    std::string blank = "\r";
    blank.append(p.width, ' ');
    blank += '\r';
    putStderr(blank);
    p.width = 0;
}

}  // namespace programs
