// The fuzzer's bytes as the targets take them.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the fuzzer's bytes front to back; past their end it yields zeros.
struct byteSource {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    // Eight bytes, the first the most significant.
    uint64_t bits() {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = v << 8 | byte();
        return v;
    }
    // A number from lo to hi, both included (hi - lo below 256).
    int range(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
};
