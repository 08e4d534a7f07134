/* featdist: how far apart two sequences of feature vectors are, by dynamic-programming time
 * alignment (the normalised distance D) or frame by frame.
 *
 * A C interface, for C, C++ and any language that can call C. Every function checks its
 * arguments and returns a status code (FD_OK is 0); none prints, ends the process or keeps
 * global state. An alignment works in an fd_workspace that the caller makes once per thread
 * and reuses from pair to pair; threads need nothing but a workspace each. Every result
 * equals, digit for digit, what the featdist command prints for the same files.
 *
 * Link with pkg-config (`pkg-config --cflags --libs featdist`) or with CMake
 * (`find_package(featdist)`, target featdist::featdist or featdist::featdist_static). */
#ifndef FEATDIST_FEATDIST_H
#define FEATDIST_FEATDIST_H

#include <stddef.h>
#include <stdio.h>

#if defined(_WIN32)
#define FD_API
#elif defined(__GNUC__)
#define FD_API __attribute__((visibility("default")))
#else
#define FD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== Version ==== */
#define FD_VERSION_MAJOR 2
#define FD_VERSION_MINOR 0
#define FD_VERSION_PATCH 0
#define FD_VERSION_NUMBER (FD_VERSION_MAJOR * 10000 + FD_VERSION_MINOR * 100 + FD_VERSION_PATCH)

/* The version of the library actually linked: "2.0.0", and 20000 for it. */
FD_API const char* fd_version(void);
FD_API int fd_version_number(void);

/* ==== Limits of the feature file format ====
 * The loader keeps these; sequences made from the caller's own arrays are bound by memory
 * alone (up to FD_MAX_ALIGN_FRAMES frames a side). */
#define FD_MAXNFRAME 1000     /* most data lines (frames) in one feature file */
#define FD_MAXNVALUE 50       /* most values on one data line */
#define FD_MAXLINELEN 256     /* a data line holds at most FD_MAXLINELEN - 3 characters */
#define FD_MAX_G 10000.0      /* bound on every accumulated distance */
#define FD_NPARTIAL 5         /* side of the corner of the tables that featdist's views show */
#define FD_MAX_ALIGN_FRAMES (1 << 28) /* most frames of one side of an alignment */

/* ==== Status codes ==== */
enum {
    FD_OK = 0,

    /* loading a feature file */
    FD_CANNOT_OPEN = 1,      /* the file could not be opened for reading */
    FD_LINE_LENGTH = 2,      /* a data line of more than 253 characters before its line end */
    FD_TOO_MANY_LINES = 3,   /* a data line after FD_MAXNFRAME of them */
    FD_FORMAT = 4,           /* a data line without "N pnt T ms C" or without a ':' */
    FD_RANGE = 5,            /* a value too large for a double, or too small (underflow) */
    FD_TOO_MANY_VALUES = 6,  /* more than FD_MAXNVALUE values on one line */
    FD_READ_FAILED = 7,      /* the stream reported a read error */
    FD_NO_CONTENTS = 8,      /* not a single data line */

    /* the frame check of two loaded sequences */
    FD_REF_TYPE = 20,        /* a reference frame has another type than the first */
    FD_REF_DIMENSION = 21,   /* a reference frame has another number of values */
    FD_TEST_TYPE = 22,       /* a test frame has another type than the first reference frame */
    FD_TEST_DIMENSION = 23,  /* a test frame has another number of values */

    /* alignment */
    FD_NO_MEMORY_G = 30,     /* no memory for the accumulated distances g */
    FD_NO_MEMORY_PG = 31,    /* no memory for the step codes pg */
    FD_BOUND = 32,           /* an accumulated distance reached FD_MAX_G (or is NaN) */
    FD_ABANDONED = 33,       /* given up by fd_nearest: the pair cannot be the nearest */

    /* misuse: an argument that the function cannot take */
    FD_NO_MEMORY = 40,       /* no memory for the object asked for */
    FD_NULL_ARGUMENT = 41,   /* a pointer that must not be null is null */
    FD_BAD_NFRAME = 42,      /* a frame count below 1 or above FD_MAX_ALIGN_FRAMES */
    FD_BAD_DIMENSION = 43,   /* a dimension below 0, or above what the frames hold */
    FD_DIMENSION_MISMATCH = 44, /* reference and test of different dimension */
    FD_BAD_STRIDE = 45,      /* a stride smaller than the dimension, or too large to address */
    FD_BUFFER_TOO_SMALL = 46, /* an output buffer smaller than the result */
    FD_NOT_ALIGNED = 47,     /* the workspace holds no complete alignment */
    FD_NOT_KEPT = 48,        /* the alignment did not keep what is asked for */
    FD_BAD_INDEX = 49,       /* a frame or cell index outside the sequence or the table */
    FD_BAD_OPTION = 50       /* an option value that the function does not know */
};

/* The code's name ("FD_BOUND"), and a one-line description of it without a line end;
 * "FD_UNKNOWN" and "unknown status code" for a number that is no code. Never null. */
FD_API const char* fd_status_name(int status);
FD_API const char* fd_status_message(int status);

/* ==== Sequences ====
 * A view of the caller's own values: frame i's dim values begin at values + i * stride. The
 * library reads them where they are and never keeps the pointer beyond the call. */
typedef struct fd_view {
    const double* values; /* frame 0's values; may be null when dim is 0 */
    ptrdiff_t stride;     /* doubles from one frame's values to the next's, >= dim */
    int nframe;           /* frames, 1..FD_MAX_ALIGN_FRAMES */
    int dim;              /* values per frame that take part, >= 0 */
} fd_view;

/* A loaded feature file: only what the file holds. */
typedef struct fd_seq fd_seq;

/* One frame of a loaded sequence. */
typedef struct fd_frame {
    double time;          /* time stamp, milliseconds */
    const double* values; /* its nvalue values, owned by the sequence */
    int nvalue;           /* values on the line, 0..FD_MAXNVALUE */
    char type;            /* one-character vector type */
} fd_frame;

/* Load one feature file into a new sequence *seq (null on failure), from a path, from a stream
 * (read forward to its end, not closed) or from size bytes holding a file's contents. Return
 * FD_OK or a loading code (FD_CANNOT_OPEN to FD_NO_CONTENTS), FD_NO_MEMORY, or
 * FD_NULL_ARGUMENT. On a rejected line, *line (when line is not null) is the number of data
 * lines accepted before it, as featdist's messages count; 0 otherwise. */
FD_API int fd_load_path(const char* path, fd_seq** seq, int* line);
FD_API int fd_load_stream(FILE* fp, fd_seq** seq, int* line);
FD_API int fd_load_memory(const void* data, size_t size, fd_seq** seq, int* line);

/* Releases seq; null is fine. */
FD_API void fd_seq_free(fd_seq* seq);

/* featdist's own message for a failed load, line end included, as it prints it on standard
 * error: into buf (at most size bytes, always terminated when size > 0). path is named by
 * FD_CANNOT_OPEN alone and may be null otherwise. Returns the message's length as snprintf
 * does, 0 for FD_OK and for codes that are not loading codes. */
FD_API int fd_load_message(char* buf, size_t size, int status, int line, const char* path);

/* The frame count of seq (0 for null), and the number of values and the type of its first
 * frame (0 for null). */
FD_API int fd_seq_nframe(const fd_seq* seq);
FD_API int fd_seq_dim(const fd_seq* seq);
FD_API char fd_seq_type(const fd_seq* seq);

/* Frame i of seq (0-based) into *frame: FD_OK, FD_NULL_ARGUMENT or FD_BAD_INDEX. */
FD_API int fd_seq_frame(const fd_seq* seq, int i, fd_frame* frame);

/* Copies of seq's time stamps (nframe of them) and of all its values, frame after frame (a
 * frame-major nframe x dim array when every frame has dim values), into out, which has room
 * for room doubles; *count (when not null) is how many there are. FD_OK, FD_NULL_ARGUMENT or
 * FD_BUFFER_TOO_SMALL (*count still set). */
FD_API int fd_seq_times(const fd_seq* seq, double* out, size_t room, size_t* count);
FD_API int fd_seq_values(const fd_seq* seq, double* out, size_t room, size_t* count);

/* The view of seq's values where the sequence keeps them (frame i's dim values at
 * view->values + i * view->stride), valid until fd_seq_free: FD_OK, FD_NULL_ARGUMENT, or
 * FD_BAD_DIMENSION when its frames do not all have as many values as its first. */
FD_API int fd_seq_view(const fd_seq* seq, fd_view* view);

/* featdist's check before it compares two loaded files: every reference frame, then every
 * test frame, type before dimension, against the first reference frame; the first fault
 * wins. FD_OK, FD_REF_TYPE, FD_REF_DIMENSION, FD_TEST_TYPE, FD_TEST_DIMENSION, or
 * FD_NULL_ARGUMENT. Takes constant time: each sequence knows how it departs from itself. */
FD_API int fd_check_frames(const fd_seq* ref, const fd_seq* test);

/* ==== Frame distance ====
 * The Euclidean distance between the first n values of a and b, the squares summed in order,
 * into *d; -1.0 when n is 0, as featdist uses it. FD_OK, FD_NULL_ARGUMENT, or
 * FD_BAD_DIMENSION for n < 0. a and b may be null when n is 0. */
FD_API int fd_frame_distance(const double* a, const double* b, int n, double* d);

/* ==== Alignment ==== */
typedef struct fd_workspace fd_workspace;

/* A new, empty workspace, which grows to the largest pair aligned in it; null without memory.
 * fd_workspace_free releases it and everything it holds; null is fine. */
FD_API fd_workspace* fd_workspace_new(void);
FD_API void fd_workspace_free(fd_workspace* ws);

/* What an alignment keeps in its workspace for the calls after it. */
enum {
    FD_KEEP_ALL = 0,  /* g and pg of every cell, and so the path */
    FD_KEEP_PATH = 1, /* pg of every cell (the path), g of the corner i, j < FD_NPARTIAL and of
                         the last test frame: what featdist's report reads, in less memory */
    FD_KEEP_D = 2     /* nothing but D: memory grows with the reference's frames alone */
};

typedef struct fd_result {
    int status;   /* FD_OK, FD_BOUND, FD_NO_MEMORY_G, FD_NO_MEMORY_PG, or a misuse code */
    double D;     /* FD_OK: g[p - 1][q - 1] / (p + q) */
    int i;        /* FD_BOUND: the reference index (0-based) of the cell that stopped the fill */
    int j;        /* FD_BOUND: its test index */
    double value; /* FD_BOUND: the value featdist shows for that cell */
} fd_result;

/* Aligns test with ref in ws (reference frames are the rows i, test frames the columns j) and
 * fills *result; returns result->status. ref and test must have the same dim; with dim 0
 * every frame distance is -1.0, as in featdist. keep is one of FD_KEEP_*. Misuse codes:
 * FD_NULL_ARGUMENT, FD_BAD_NFRAME, FD_BAD_DIMENSION, FD_BAD_STRIDE, FD_DIMENSION_MISMATCH,
 * FD_BAD_OPTION; after any status but FD_OK the workspace holds no alignment. */
FD_API int fd_align(fd_workspace* ws, const fd_view* ref, const fd_view* test, int keep,
                    fd_result* result);

/* The size of the alignment that ws holds: p reference and q test frames. FD_OK, or
 * FD_NOT_ALIGNED (both 0). Either pointer may be null. */
FD_API int fd_table_size(const fd_workspace* ws, int* p, int* q);

/* After an alignment with status FD_OK, until the next one in ws: the accumulated distance g
 * and the code of the step into cell (i, j): 1 from (i - 1, j), 2 from (i - 1, j - 1), 3 from
 * (i, j - 1); 2 at (0, 0). Either output may be null. FD_NOT_ALIGNED, FD_BAD_INDEX, or
 * FD_NOT_KEPT for what the alignment's keep did not keep. */
FD_API int fd_cell(const fd_workspace* ws, int i, int j, double* g, int* pg);

/* Both tables, row-major (cell (i, j) at i * q + j), into g (room for gsize doubles) and pg
 * (room for pgsize bytes); either may be null to skip it. FD_BUFFER_TOO_SMALL when a room is
 * below p * q, FD_NOT_KEPT without FD_KEEP_ALL (for pg alone, FD_KEEP_PATH will do). */
FD_API int fd_tables(const fd_workspace* ws, double* g, size_t gsize, unsigned char* pg,
                     size_t pgsize);

typedef struct fd_step {
    int i; /* reference index, 0-based */
    int j; /* test index, 0-based */
} fd_step;

/* The optimum path of the alignment in ws, from (0, 0) to (p - 1, q - 1), into out (room for
 * room steps), its length into *nstep. Between q and p + q - 1 steps; with room 0 and out
 * null, *nstep says how many. FD_BUFFER_TOO_SMALL when room is below the length (*nstep is
 * still set), FD_NOT_ALIGNED, FD_NOT_KEPT after FD_KEEP_D, FD_NULL_ARGUMENT. */
FD_API int fd_path(const fd_workspace* ws, fd_step* out, size_t room, size_t* nstep);

/* ==== The nearest reference ==== */
enum {
    FD_NEAREST_ABANDON = 0,   /* give pairs up as soon as they cannot win */
    FD_NEAREST_EXHAUSTIVE = 1 /* align every pair to its end (the same result, for comparison) */
};

/* References prepared for many searches: the set keeps a copy of each view (the caller's
 * values must stay where they are until fd_templates_free) and a summary of each reference:
 * the mean frames of its quarters, which order the trials, and the box that holds its frames,
 * which bounds what a pair can still become. FD_OK, FD_NO_MEMORY, FD_NULL_ARGUMENT,
 * FD_BAD_NFRAME for nref < 0, or the misuse codes of fd_align for any view (the views may
 * differ in dimension). fd_templates_free releases set; null is fine. */
typedef struct fd_templates fd_templates;
FD_API int fd_templates_new(const fd_view* refs, int nref, fd_templates** set);
FD_API void fd_templates_free(fd_templates* set);

typedef struct fd_nearest_result {
    int index;       /* the nearest reference (its position in refs), -1 when no pair has a D */
    double D;        /* its D */
    long long cells; /* cells of the tables filled, over every pair: the work done */
} fd_nearest_result;

/* The reference of set nearest to test: the one that a run over every pair in reference order
 * would choose, as featdist-matrix --nearest does. Only pairs with status FD_OK compete, a
 * number beats NaN, and a later reference wins only by a smaller D. With FD_NEAREST_ABANDON
 * a pair is given up as soon as it can no longer win; the result is the same to the last bit.
 * use (when not null, one byte per reference) leaves out the references whose byte is 0.
 * statuses (when not null, one per reference) gets each pair's status: FD_OK, FD_BOUND,
 * FD_NO_MEMORY_G, FD_NO_MEMORY_PG or FD_ABANDONED; a reference left out keeps what its entry
 * held. With every pair failing, nothing is abandoned, so every status is the pair's own.
 * Returns FD_OK, FD_NO_MEMORY, FD_NULL_ARGUMENT, FD_BAD_OPTION, the misuse codes of fd_align
 * for test, or FD_DIMENSION_MISMATCH for a reference used that differs from test in
 * dimension; an empty set, or every reference left out, gives index -1. */
FD_API int fd_nearest(fd_workspace* ws, const fd_templates* set, const fd_view* test,
                      const unsigned char* use, int mode, int* statuses,
                      fd_nearest_result* result);

/* ==== Linear comparison ==== */
typedef struct fd_linear_result {
    int n;          /* frame pairs compared: min(p, q) */
    double total;   /* sum of their frame distances, in order; once NaN, the first NaN */
    double average; /* total / n */
} fd_linear_result;

/* Frame i of ref against frame i of test for i < min(p, q), as featdist -nodp compares them:
 * into *result, and, when distances is not null, each pair's frame distance into
 * distances[i] (room for room values). FD_OK, FD_BUFFER_TOO_SMALL, or the misuse codes of
 * fd_align. */
FD_API int fd_linear(const fd_view* ref, const fd_view* test, double* distances, size_t room,
                     fd_linear_result* result);

#ifdef __cplusplus
}
#endif

#endif /* FEATDIST_FEATDIST_H */
