// Microbenchmarks of featdist's pieces on the benchmark inputs: the reader, the frame
// distance, a band of local distances, the two fills, the fill with its table allocation
// (first touch of the memory included) and the path printout.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core.h"
#include "inputs.h"
#include "matching/localband.h"
#include "matching/matching.h"
#include "tablemem.h"
#include "support/records.h"

using namespace featdist;
using namespace featdist_bench;

namespace {

// The first three are the sizes every benchmark takes; the other largest styles matter to the
// reader alone, whose cost depends on how the numbers are written.
const inputSize SIZES[] = {SMALL, MEDIUM, LARGEST, LARGEST_COMPACT, LARGEST_SIX, LARGEST_EXPONENT};
constexpr int NSIZES = sizeof SIZES / sizeof SIZES[0];

struct loadedPair {
    std::string refText;
    std::string testText;
    featureSeq ref;
    featureSeq test;
};

// Loads one size through the reader itself, so the values are those featdist computes with.
loadedPair& pairFor(int size) {
    static loadedPair pairs[NSIZES];
    static bool loaded[NSIZES] = {};
    loadedPair& lp = pairs[size];
    if (!loaded[size]) {
        unitsPair t = makeUnits(SIZES[size], SEED);
        lp.refText = featureText(t.ref, SIZES[size].style, "reference");
        lp.testText = featureText(t.test, SIZES[size].style, "time-warped noisy copy");
        for (auto [text, seq] : {std::pair{&lp.refText, &lp.ref}, std::pair{&lp.testText, &lp.test}}) {
            FILE* fp = fmemopen(text->data(), text->size(), "r");
            seq->nframe = loadRecords(fp, seq->frames).nframe;
            std::fclose(fp);
        }
        loaded[size] = true;
    }
    return lp;
}

void sizeLabel(benchmark::State& state, int size) {
    const inputSize& sz = SIZES[size];
    state.SetLabel(std::string(sz.name) + " " + std::to_string(sz.p) + "x" + std::to_string(sz.q) +
                   "x" + std::to_string(sz.n));
}

void BM_Readdata(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    loadedPair& lp = pairFor(size);
    for (auto _ : state) {
        featdist_seq* seq = nullptr;
        benchmark::DoNotOptimize(
            featdist_load_memory(lp.refText.data(), lp.refText.size(), 0, &seq, nullptr));
        featdist_seq_free(seq);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(lp.refText.size()));
    sizeLabel(state, size);
}

void BM_Distance(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    loadedPair& lp = pairFor(size);
    const int n = SIZES[size].n;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(frameDistance(lp.ref.frames[i].value, lp.test.frames[i].value, n));
        i = (i + 1) % 64;
    }
    sizeLabel(state, size);
}

// One band of LOCAL_BAND test frames against every reference frame.
void BM_LocalBand(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    loadedPair& lp = pairFor(size);
    const inputSize& sz = SIZES[size];
    std::vector<double> refT(static_cast<size_t>(sz.n) * localStride(sz.p));
    std::vector<double> d(static_cast<size_t>(LOCAL_BAND) * localStride(sz.p));
    const int stride = transposeReference(viewOf(lp.ref, sz.n), sz.n, refT.data());
    const featdist_view test = viewOf(lp.test, sz.n);
    const localBandFunction localBand = widestLocalBand();
    int j = 0;
    for (auto _ : state) {
        localBand(refT.data(), stride, sz.n, test.values + j * test.stride, test.stride, LOCAL_BAND,
                  d.data());
        benchmark::DoNotOptimize(d.data());
        benchmark::ClobberMemory();
        j = (j + LOCAL_BAND) % (sz.q - LOCAL_BAND);
    }
    state.SetItemsProcessed(state.iterations() * sz.p * LOCAL_BAND);
    sizeLabel(state, size);
}

// Every test frame of the largest pair through the kernel, with the reference copied at a
// given stride (in doubles): 1024 is the whole number of blocks that holds 1000 frames, 1056
// what transposeReference gives for them, one block more.
void BM_LocalBandStride(benchmark::State& state) {
    loadedPair& lp = pairFor(2);
    const inputSize& sz = LARGEST;
    const int stride = static_cast<int>(state.range(0));
    std::vector<double> refT(static_cast<size_t>(sz.n) * stride, 0.0);
    std::vector<double> d(static_cast<size_t>(LOCAL_BAND) * stride);
    for (int k = 0; k < sz.n; ++k)
        for (int i = 0; i < sz.p; ++i) refT[static_cast<size_t>(k) * stride + i] = lp.ref.frames[i].value[k];
    const featdist_view test = viewOf(lp.test, sz.n);
    const localBandFunction localBand = widestLocalBand();
    for (auto _ : state) {
        for (int j = 0; j < sz.q; j += LOCAL_BAND)
            localBand(refT.data(), stride, sz.n, test.values + j * test.stride, test.stride,
                      std::min(LOCAL_BAND, sz.q - j), d.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("largest, stride " + std::to_string(stride));
}

// The fills on tables that are allocated and touched once, outside the timing.
template <bool Plain>
void BM_Fill(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    loadedPair& lp = pairFor(size);
    const inputSize& sz = SIZES[size];
    featdist_workspace* ws = newWorkspace();
    allocDP(ws, sz.p, sz.q, sz.n, FEATDIST_KEEP_ALL);
    const featdist_view ref = viewOf(lp.ref, sz.n), test = viewOf(lp.test, sz.n);
    featdist_result stop;
    for (auto _ : state) {
        const bool done = Plain ? fillDPPlain(ws, ref, test, &stop)
                                : fillDP(ws, ref, test, true, &stop);
        if (!done) state.SkipWithError("stopped at MAX_G");
        benchmark::ClobberMemory();
    }
    freeWorkspace(ws);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sz.p) * sz.q);
    sizeLabel(state, size);
}

// What a featdist run does: a new workspace, zero-filled tables, the fill (the first touch of
// every page of both happens here), and the release.
void BM_AllocFillFree(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    loadedPair& lp = pairFor(size);
    const inputSize& sz = SIZES[size];
    for (auto _ : state) {
        featdist_workspace* ws = newWorkspace();
        benchmark::DoNotOptimize(
            align(ws, viewOf(lp.ref, sz.n), viewOf(lp.test, sz.n), FEATDIST_KEEP_ALL));
        freeWorkspace(ws);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sz.p) * sz.q);
    sizeLabel(state, size);
}

// What a program aligning many pairs does: one workspace, reused.
void BM_AlignReused(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    loadedPair& lp = pairFor(size);
    const inputSize& sz = SIZES[size];
    featdist_workspace* ws = newWorkspace();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            align(ws, viewOf(lp.ref, sz.n), viewOf(lp.test, sz.n), FEATDIST_KEEP_ALL));
    freeWorkspace(ws);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sz.p) * sz.q);
    sizeLabel(state, size);
}

// Allocation and first touch alone: one byte written in every page of both full tables.
void BM_AllocTouchFree(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const inputSize& sz = SIZES[size];
    const size_t cells = static_cast<size_t>(sz.p) * sz.q;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (auto _ : state) {
        auto* g = static_cast<double*>(tableMemory(cells * sizeof(double)));
        auto* pg = static_cast<uint8_t*>(tableMemory(cells));
        for (size_t k = 0; k < cells; k += page / sizeof(double)) g[k] = 1.0;
        for (size_t k = 0; k < cells; k += page) pg[k] = 1;
        benchmark::ClobberMemory();
        releaseTable(g, cells * sizeof(double));
        releaseTable(pg, cells);
    }
    sizeLabel(state, size);
}

// The trace of the optimum path.
void BM_Path(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    loadedPair& lp = pairFor(size);
    const inputSize& sz = SIZES[size];
    featdist_workspace* ws = newWorkspace();
    align(ws, viewOf(lp.ref, sz.n), viewOf(lp.test, sz.n), FEATDIST_KEEP_ALL);
    std::vector<featdist_step> path(static_cast<size_t>(sz.p + sz.q - 1));
    for (auto _ : state) {
        tracePath(ws->t, path.data());
        benchmark::ClobberMemory();
    }
    freeWorkspace(ws);
    sizeLabel(state, size);
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1)->Arg(2); }
void everyStyle(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < NSIZES; ++size) b->Arg(size);
}

BENCHMARK(BM_Readdata)->Apply(everyStyle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Distance)->Apply(sizes);
BENCHMARK(BM_LocalBand)->Apply(sizes);
BENCHMARK(BM_LocalBandStride)->Arg(1024)->Arg(1056)->Arg(1088)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fill<false>)->Name("BM_FillDP")->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fill<true>)->Name("BM_FillDPPlain")->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllocFillFree)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AlignReused)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllocTouchFree)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Path)->Apply(sizes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
