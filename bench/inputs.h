// Deterministic benchmark inputs: a reference made of slow random walks, and a test that is a
// time-warped copy of it with a little noise. Everything is integer arithmetic on fixed-point
// units, so the same seed gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace featdist_bench {

// How the values are written: the number styles that feature files come in.
enum class numberStyle {
    tenths,      // one decimal: 4.3
    hundredths,  // two decimals without a leading zero, as a 253-character line invites: .07 -.24
    micro,       // six decimals: -0.071234
    exponent,    // exponent form as numeric libraries write it: 7.12340e-02
};

struct inputSize {
    const char* name;
    int p;              // reference frames
    int q;              // test frames
    int n;              // values per frame
    numberStyle style;  // how they are written
};

// small: the size of a short word; medium and the largest: the sizes that compare.sh times.
// Each largest pair has 1000 frames of as many values as a data line of 253 characters holds
// in its style.
constexpr inputSize SMALL{"small", 80, 95, 12, numberStyle::tenths};
constexpr inputSize MEDIUM{"medium", 300, 400, 20, numberStyle::tenths};
constexpr inputSize LARGEST{"largest", 1000, 1000, 50, numberStyle::tenths};
constexpr inputSize LARGEST_COMPACT{"compact", 1000, 1000, 50, numberStyle::hundredths};
constexpr inputSize LARGEST_SIX{"sixdecimals", 1000, 1000, 23, numberStyle::micro};
constexpr inputSize LARGEST_EXPONENT{"exponent", 1000, 1000, 17, numberStyle::exponent};

constexpr inputSize ALL_SIZES[] = {SMALL, MEDIUM, LARGEST, LARGEST_COMPACT, LARGEST_SIX,
                                   LARGEST_EXPONENT};

class splitmix {
public:
    explicit splitmix(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

private:
    uint64_t s_;
};

struct unitsPair {
    std::vector<std::vector<int>> ref;   // ref[i][k], in units of the style
    std::vector<std::vector<int>> test;  // test[j][k], in units of the style
};

// Where a component's level lies, how far it walks from it and by how much per frame, in
// units. Levels keep their sign, so a line's length is known: the first fifth of the
// components is negative, the rest positive.
struct walkShape {
    int levelMin, levelMax;  // magnitude of a level
    int reach;               // farthest a component walks from its level
    int step;                // most it moves per frame (and the noise of the test)
};

inline walkShape shapeOf(numberStyle style) {
    switch (style) {
        case numberStyle::hundredths: return {10, 90, 4, 1};
        case numberStyle::micro: return {10000, 900000, 4000, 1000};
        case numberStyle::exponent: return {10000, 900000, 4000, 1000};
        default: return {10, 80, 4, 1};
    }
}

// Frame distances stay near 2 or below and no accumulated distance of a 1000 x 1000 table
// comes near 10000.
inline unitsPair makeUnits(const inputSize& sz, uint64_t seed) {
    splitmix rng(seed);
    const walkShape w = shapeOf(sz.style);
    unitsPair t;
    std::vector<int> level(sz.n), offset(sz.n, 0);
    for (int k = 0; k < sz.n; ++k) {
        level[k] = w.levelMin + rng.below(w.levelMax - w.levelMin + 1);
        if (sz.style != numberStyle::tenths && k < sz.n / 5) level[k] = -level[k];
    }
    t.ref.assign(sz.p, std::vector<int>(sz.n));
    for (int i = 0; i < sz.p; ++i)
        for (int k = 0; k < sz.n; ++k) {
            offset[k] += (rng.below(3) - 1) * (1 + rng.below(w.step));
            if (offset[k] > w.reach) offset[k] = w.reach;
            if (offset[k] < -w.reach) offset[k] = -w.reach;
            t.ref[i][k] = level[k] + offset[k];
        }
    // Time warp: test frame j shows reference frame c_j * (p - 1) / c_{q-1}, where c runs up by
    // a random 1, 2 or 3 per frame: monotone, from the first reference frame to the last.
    std::vector<long> c(sz.q, 0);
    for (int j = 1; j < sz.q; ++j) c[j] = c[j - 1] + 1 + rng.below(3);
    t.test.assign(sz.q, std::vector<int>(sz.n));
    for (int j = 0; j < sz.q; ++j) {
        long i = (sz.q > 1) ? c[j] * (sz.p - 1) / c[sz.q - 1] : 0;
        for (int k = 0; k < sz.n; ++k)
            t.test[j][k] = t.ref[i][k] + (rng.below(3) - 1) * (1 + rng.below(w.step));
    }
    return t;
}

// One value in its style, with the blank before it.
inline void appendValue(std::string& s, int v, numberStyle style) {
    char buf[32];
    const char* sign = v < 0 ? "-" : "";
    const int a = v < 0 ? -v : v;
    switch (style) {
        case numberStyle::hundredths: std::snprintf(buf, sizeof buf, " %s.%02d", sign, a); break;
        case numberStyle::micro: std::snprintf(buf, sizeof buf, " %s%d.%06d", sign, a / 1000000, a % 1000000); break;
        case numberStyle::exponent: std::snprintf(buf, sizeof buf, " %.5e", v / 1e6); break;
        default: std::snprintf(buf, sizeof buf, " %s%d.%d", sign, a / 10, a % 10);
    }
    s += buf;
}

// One feature file: a comment line, then one data line per frame, 10 ms apart.
inline std::string featureText(const std::vector<std::vector<int>>& frames, numberStyle style,
                               const char* what) {
    std::string s = "# featdist benchmark input: ";
    s += what;
    s += "\n";
    char buf[64];
    for (size_t i = 0; i < frames.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%zu pnt %zu.0 ms A:", i + 1, i * 10);
        s += buf;
        for (int v : frames[i]) appendValue(s, v, style);
        s += "\n";
    }
    return s;
}

constexpr uint64_t SEED = 20240611;

}  // namespace featdist_bench
