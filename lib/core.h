// The library's own vocabulary, shared by its folders and never installed: the limits, the
// reader's record of one data line, views, and the alignment's results. The public C interface
// in include/featdist/ is written over these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace featdist {

// ==== Limits ====
constexpr int MAXNFRAME = 1000;  // most data lines (frames) in one feature file
constexpr int MAXNVALUE = 50;    // most values on one data line
constexpr int MAXLINELEN = 256;  // reader's line buffer, terminating zero included
constexpr double MAX_G = 10000;  // out-of-table candidate, and bound on every accumulated distance
constexpr int NPARTIAL = 5;      // side of the two partial views of a report
constexpr int MAX_ALIGN_FRAMES = 1 << 28;  // most frames of one side of an alignment

// ==== Records ====
// One accepted data line, as the reader parses it.
struct featureFrame {
    int32_t frame;            // frame number as written on the line; read by nothing
    double time;              // time stamp, milliseconds
    char type;                // one-character vector type
    double value[MAXNVALUE];  // values in line order; only the first nvalue are set
    int32_t nvalue;           // how many entries of value are filled, 0..MAXNVALUE
};

// The values of a sequence as an alignment reads them, wherever they are kept: frame i's
// values begin at values + i * stride.
struct seqView {
    const double* values;  // the values of frame 0
    ptrdiff_t stride;      // doubles from one frame's values to the next frame's
    int nframe;            // frames, 1..MAX_ALIGN_FRAMES
    int dim;               // values per frame that take part
};

// ==== Loading ====
enum class loadError {
    none,           // loaded
    cannotOpen,     // the file could not be opened for reading
    lineLength,     // a data line of more than 253 characters before its line end
    tooManyLines,   // a data line after MAXNFRAME of them
    format,         // a data line without "N pnt T ms C" or without a ':'
    range,          // a value too large for a double, or too small (underflow)
    tooManyValues,  // more than MAXNVALUE values on one line
    readFailed,     // the stream reported a read error
    noContents,     // not a single data line
    noMemory,       // no memory to keep what was read
};

struct loadResult {
    loadError error;
    int nframe;  // frames loaded (1..MAXNFRAME) when error is none, else 0
    int line;    // data lines accepted before the failing one (its 0-based index among them)
};

// ==== Checks ====
enum class frameCheck {
    ok,            // every frame of both has the first reference frame's type and dimension
    refType,       // a reference frame has another type
    refDimension,  // a reference frame has another number of values
    testType,      // a test frame has another type
    testDimension, // a test frame has another number of values
};

// ==== Frame distance ====
// The Euclidean distance between the first n values of a and b, the squares summed in order;
// -1.0 when n <= 0.
double frameDistance(const double* a, const double* b, int n);

// ==== Alignment ====
struct dpWorkspace;  // tables and work buffers of one thread's alignments

// A new, empty workspace; it grows to the largest pair aligned in it. nullptr without memory.
dpWorkspace* newWorkspace();
// Releases ws and everything it holds; nullptr is fine.
void freeWorkspace(dpWorkspace* ws);

// What an alignment keeps for the calls after it.
enum class keepTables {
    all,   // g and pg of every cell
    path,  // pg of every cell; g of the corner and of the last test frames
    d,     // D alone: both tables are rings of a few test frames
};

enum class dpStatus {
    ok,          // aligned: D, and what was kept, are ready
    noMemoryG,   // no memory for the accumulated distances g
    noMemoryPg,  // no memory for the step codes pg
    bound,       // an accumulated distance reached MAX_G (or is NaN): i, j and value tell where
    abandoned,   // given up: D cannot be below the limit (alignBelow)
};

struct dpResult {
    dpStatus status;
    double D;      // ok: g[p - 1][q - 1] / (p + q)
    int i;         // bound: the reference index (0-based) of the cell that stopped the fill
    int j;         // bound: its test index
    double value;  // bound: the value featdist shows for that cell
};

// Aligns test with ref in ws over ref.dim values per frame (test has as many) and returns D,
// or why there is none. With ref.dim <= 0 every frame distance is -1.0. The views must be
// valid: the public interface checks them.
dpResult align(dpWorkspace* ws, const seqView& ref, const seqView& test, keepTables keep);

struct pathStep {
    int i;  // reference index, 0-based
    int j;  // test index, 0-based
};

// ==== Linear comparison ====
struct linearResult {
    int n;           // frame pairs compared: min(p, q)
    double total;    // sum of their frame distances, in order
    double average;  // total / n
};

// Frame i of ref against frame i of test for i < min(p, q), over ref.dim values; each
// distance also into distances[i] when distances is not null.
linearResult linearCompare(const seqView& ref, const seqView& test, double* distances);

}  // namespace featdist
