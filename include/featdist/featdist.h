// featdist: how far apart two sequences of feature vectors are, by dynamic-programming time
// alignment (the normalised distance D) or frame by frame.
//
// The library never prints, never ends the process and keeps no global state. An alignment
// works in a dpWorkspace that the caller makes once per thread and reuses from pair to pair;
// two threads need nothing but a workspace each. Every result equals, digit for digit, what
// the featdist command prints for the same files.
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

// ==== Records ====
struct featureFrame {
    int32_t frame;            // frame number as written on the line; read by nothing
    double time;              // time stamp, milliseconds
    char type;                // one-character vector type
    double value[MAXNVALUE];  // values in line order; only the first nvalue are set
    int32_t nvalue;           // how many entries of value are filled, 0..MAXNVALUE
};

struct featureSeq {
    const char* path;                // as the caller named the file
    featureFrame frames[MAXNFRAME];  // fixed storage, file order
    int32_t nframe;                  // frames loaded
};

// The values of a sequence as an alignment reads them, wherever they are kept: frame i's
// values begin at values + i * stride. A program may point it at its own frame-major array
// (stride = dim) as well as at a loaded featureSeq (viewOf).
struct seqView {
    const double* values;  // the values of frame 0
    ptrdiff_t stride;      // doubles from one frame's values to the next frame's
    int nframe;            // frames, 1..MAXNFRAME
    int dim;               // values per frame that take part
};

// The view of the frames of seq, over the first dim values of each.
seqView viewOf(const featureSeq& seq, int dim);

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
};

struct loadResult {
    loadError error;
    int nframe;  // frames loaded (1..MAXNFRAME) when error is none, else 0
    int line;    // data lines accepted before the failing one (its 0-based index among them)
};

// Loads one feature file from fp, read forward to its end and not closed, into frames (room
// for MAXNFRAME). On failure the frames before the failing line stay stored. Writes nothing.
loadResult loadFeatures(FILE* fp, featureFrame* frames);

// Opens path, loads it into seq (seq.path = path) and closes it. Writes nothing.
loadResult loadFeatureFile(const char* path, featureSeq& seq);

// Writes featdist's message for a failed load into buf (at most size bytes, terminated), as
// featdist prints it on standard error, newline included; path is named by cannotOpen alone.
// Returns the message's length, as snprintf does; 0 for loadError::none.
int loadMessage(char* buf, size_t size, const loadResult& r, const char* path);

// ==== Checks ====
enum class frameCheck {
    ok,            // every frame of both has the first reference frame's type and dimension
    refType,       // a reference frame has another type (featdist names the reference file)
    refDimension,  // a reference frame has another number of values
    testType,      // a test frame has another type (featdist names the test file)
    testDimension, // a test frame has another number of values
};

// featdist's check before it compares two loaded sequences: every reference frame, then every
// test frame, type before dimension, against the first reference frame; the first fault wins.
frameCheck checkFrames(const featureSeq& ref, const featureSeq& test);

// ==== Frame distance ====
// The Euclidean distance between the first n values of a and b, the squares summed in order;
// -1.0 when n <= 0, which featdist then uses as a distance. Writes nothing.
double frameDistance(const double* a, const double* b, int n);

// ==== Alignment ====
struct dpWorkspace;  // tables and work buffers of one thread's alignments

// A new, empty workspace; it grows to the largest pair aligned in it. nullptr without memory.
dpWorkspace* newWorkspace();
// Releases ws and everything it holds; nullptr is fine.
void freeWorkspace(dpWorkspace* ws);

enum class dpStatus {
    ok,          // aligned: D, the tables and the path are ready
    noMemoryG,   // no memory for the accumulated distances g
    noMemoryPg,  // no memory for the step codes pg
    bound,       // an accumulated distance reached MAX_G (or is NaN): i, j and value tell where
};

struct dpResult {
    dpStatus status;
    double D;      // ok: g[p - 1][q - 1] / (p + q)
    int i;         // bound: the reference index (0-based) of the cell that stopped the fill
    int j;         // bound: its test index
    double value;  // bound: the value featdist shows for that cell
};

// Aligns test with ref in ws over ref.dim values per frame (test must have as many) and
// returns D, or why there is none. With ref.dim <= 0 every frame distance is -1.0, as in
// featdist. Writes nothing.
dpResult align(dpWorkspace* ws, const seqView& ref, const seqView& test);

// After an alignment with status ok, and until the next one in ws: the accumulated distance
// g of cell (i, j) (reference index first, 0-based), and the code of the step into it: 1 from
// (i - 1, j), 2 from (i - 1, j - 1), 3 from (i, j - 1); 2 at (0, 0).
double cellG(const dpWorkspace* ws, int i, int j);
int cellPg(const dpWorkspace* ws, int i, int j);

struct pathStep {
    int i;  // reference index, 0-based
    int j;  // test index, 0-based
};

// After an alignment with status ok: writes its optimum path into out, from (0, 0) to
// (p - 1, q - 1) (room for p + q - 1 steps), and returns the number of steps.
int alignmentPath(const dpWorkspace* ws, pathStep* out);

// ==== Linear comparison ====
struct linearResult {
    int n;           // frame pairs compared: min(p, q)
    double total;    // sum of their frame distances, in order
    double average;  // total / n
};

// Frame i of ref against frame i of test for i < min(p, q), over ref.dim values, as
// featdist -nodp sums them. Writes nothing.
linearResult linearCompare(const seqView& ref, const seqView& test);

}  // namespace featdist
