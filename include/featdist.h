// featdist: records, limits and entry points shared by every part of the tool.
#pragma once

#include <cstdint>
#include <cstdio>

namespace featdist {

// ==== Limits ====
constexpr int MAXNFRAME = 1000;  // most data lines (frames) in one feature file
constexpr int MAXNVALUE = 50;    // most values on one data line
constexpr int MAXLINELEN = 256;  // reader's line buffer, terminating zero included
constexpr double MAX_G = 10000;  // out-of-table candidate, and bound on every accumulated distance
constexpr int NPARTIAL = 5;      // side of the two partial views

// ==== Exit statuses ====
constexpr int EXIT_DP_DONE = 0;      // complete DP run
constexpr int EXIT_FAILURE_RUN = 1;  // usage, open, read, consistency, allocation; also a complete linear run
constexpr int EXIT_MAX_G = -1;       // an accumulated distance reached MAX_G (255 in a shell)

// ==== Records ====
struct featureFrame {
    int32_t frame;            // frame number as written on the line; read by nothing
    double time;              // time stamp, milliseconds
    char type;                // one-character vector type
    double value[MAXNVALUE];  // values in line order; only the first nvalue are set
    int32_t nvalue;           // how many entries of value are filled, 0..MAXNVALUE
};

struct featureSeq {
    const char* path;                 // as typed on the command line
    featureFrame frames[MAXNFRAME];   // fixed storage, file order
    int32_t nframe;                   // frames loaded
};

// The DP tables. Cell (i, j) — reference frame i, test frame j — lives at j * p + i, so that
// the cells of one test frame, which the fill visits together, are contiguous.
struct dpTables {
    int p;           // reference frames (rows)
    int q;           // test frames (cells per row)
    double* g;       // accumulated distances
    uint8_t* pg;     // code of the step into each cell: 1, 2 or 3 (0 before the fill)
};

inline double& gAt(const dpTables& t, int i, int j) { return t.g[static_cast<long>(j) * t.p + i]; }
inline uint8_t& pgAt(const dpTables& t, int i, int j) { return t.pg[static_cast<long>(j) * t.p + i]; }

// ==== Feature input ====
// Loads one feature file into frames. Returns the frame count (1..MAXNFRAME), -1 after a
// rejected line or a read error, 0 for a file without data lines; each failure writes one
// message to stderr.
int readdata(featureFrame* frames, FILE* fp);

// strtod with the same value, end position and ERANGE behaviour, faster on plain decimals.
double parseValue(const char* s, char** end);

// ==== Matching ====
double distance(const double* a, const double* b, int n);

// A sum of squares is NaN exactly when one of its squares is, and it then ends as the first
// of them: the running sum is the first operand of every addition. A compiler may swap the
// operands of an addition, and when two NaNs meet the hardware keeps the first operand's, so
// a NaN sum is settled here, as the first NaN square of a[k * stride] - b[k].
inline double firstNaNSquare(const double* a, long stride, const double* b, int n) {
    for (int k = 0; k < n; ++k) {
        double diff = a[k * stride] - b[k];
        double square = diff * diff;
        if (square != square) return square;
    }
    return 0.0;  // not reached for a NaN sum
}

dpTables allocDP(int p, int q);
void freeDP(dpTables& t);
void calcDP(const featureSeq& ref, const featureSeq& test, int refDim, dpTables& t);

// Where a fill stopped at MAX_G: the cell and the value that reached it.
struct dpStop {
    int i;
    int j;
    double value;
};
// The fill behind calcDP. Returns false, with *stop set, when a cell reaches MAX_G.
bool fillDP(const featureSeq& ref, const featureSeq& test, int refDim, dpTables& t, dpStop* stop);
// The same fill computing every frame distance afresh for each candidate, as the definition
// reads. The yardstick for fillDP, and the path taken when refDim <= 0.
bool fillDPPlain(const featureSeq& ref, const featureSeq& test, int refDim, dpTables& t,
                 dpStop* stop);

void printDistanceLine(const char* refPath, const char* testPath, const dpTables& t);
int backtrack(const dpTables& t, int i, int j);
int linearComp(const featureFrame* ref, const featureFrame* test, int n, int refDim);

// ==== Report views ====
void printPartialLocal(const featureSeq& ref, const featureSeq& test, int refDim);
void printPartialDP(const dpTables& t, const char* refPath, const char* testPath);

// ==== Run end ====
// Flushes stdout and ends the process. A report that could not be written is reported and
// never ends with status 0.
[[noreturn]] void endRun(int status);

}  // namespace featdist
