// Deterministic benchmark inputs: a reference made of slow random walks, and a test that is a
// time-warped copy of it with a little noise. Everything is integer arithmetic on tenths, so
// the same seed gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace featdist_bench {

struct inputSize {
    const char* name;
    int p;  // reference frames
    int q;  // test frames
    int n;  // values per frame
};

// small: the size of a short word; medium and largest: the sizes that compare.sh times.
// Largest is the most the reader accepts: 1000 frames of 50 values.
constexpr inputSize SMALL{"small", 80, 95, 12};
constexpr inputSize MEDIUM{"medium", 300, 400, 20};
constexpr inputSize LARGEST{"largest", 1000, 1000, 50};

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

struct tenthsPair {
    std::vector<std::vector<int>> ref;   // ref[i][k], in tenths
    std::vector<std::vector<int>> test;  // test[j][k], in tenths
};

// Each component walks by at most a tenth per frame around its own level (1.0 to 8.0), within
// 0.4 of it, so frame distances stay near 2 or below and no accumulated distance of a
// 1000 x 1000 table comes near 10000. Every value is 0.5 to 8.5: one digit, one decimal.
inline tenthsPair makeTenths(const inputSize& sz, uint64_t seed) {
    splitmix rng(seed);
    tenthsPair t;
    std::vector<int> level(sz.n), offset(sz.n, 0);
    for (int k = 0; k < sz.n; ++k) level[k] = 10 + rng.below(71);
    t.ref.assign(sz.p, std::vector<int>(sz.n));
    for (int i = 0; i < sz.p; ++i)
        for (int k = 0; k < sz.n; ++k) {
            offset[k] += rng.below(3) - 1;
            if (offset[k] > 4) offset[k] = 4;
            if (offset[k] < -4) offset[k] = -4;
            t.ref[i][k] = level[k] + offset[k];
        }
    // Time warp: test frame j shows reference frame c_j * (p - 1) / c_{q-1}, where c runs up by
    // a random 1, 2 or 3 per frame: monotone, from the first reference frame to the last.
    std::vector<long> c(sz.q, 0);
    for (int j = 1; j < sz.q; ++j) c[j] = c[j - 1] + 1 + rng.below(3);
    t.test.assign(sz.q, std::vector<int>(sz.n));
    for (int j = 0; j < sz.q; ++j) {
        long i = (sz.q > 1) ? c[j] * (sz.p - 1) / c[sz.q - 1] : 0;
        for (int k = 0; k < sz.n; ++k) t.test[j][k] = t.ref[i][k] + rng.below(3) - 1;
    }
    return t;
}

// One feature file: a comment line, then one data line per frame, 10 ms apart.
inline std::string featureText(const std::vector<std::vector<int>>& frames, const char* what) {
    std::string s = "# featdist benchmark input: ";
    s += what;
    s += "\n";
    char buf[64];
    for (size_t i = 0; i < frames.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%zu pnt %zu.0 ms A:", i + 1, i * 10);
        s += buf;
        for (int v : frames[i]) {
            std::snprintf(buf, sizeof buf, " %d.%d", v / 10, v % 10);
            s += buf;
        }
        s += "\n";
    }
    return s;
}

constexpr uint64_t SEED = 20240611;

}  // namespace featdist_bench
