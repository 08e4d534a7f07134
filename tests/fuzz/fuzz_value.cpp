// The reader converts values with parseValue, a fast path in front of strtod that must be
// indistinguishable from it: same value (bit for bit), same end position, same ERANGE.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "features/parsevalue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > FEATDIST_MAXLINELEN) return 0;  // a value never lies in more than one piece
    std::string s(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

    char* endFast;
    errno = 0;
    double fast = featdist::parseValue(s.c_str(), &endFast);
    bool rangeFast = errno == ERANGE;

    char* endRef;
    errno = 0;
    double ref = std::strtod(s.c_str(), &endRef);
    bool rangeRef = errno == ERANGE;

    if (endFast != endRef || rangeFast != rangeRef || std::memcmp(&fast, &ref, sizeof fast) != 0) {
        std::fprintf(stderr,
                     "parseValue differs from strtod on \"%s\": %a end %td range %d, strtod %a "
                     "end %td range %d\n",
                     s.c_str(), fast, endFast - s.c_str(), rangeFast, ref, endRef - s.c_str(),
                     rangeRef);
        std::abort();
    }
    return 0;
}
