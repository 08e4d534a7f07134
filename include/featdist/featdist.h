/* featdist: how far apart two sequences of feature vectors are, by dynamic-programming time
 * alignment (the normalised distance D) or frame by frame.
 *
 * A C interface for C (C99 or later), C++ and any language that can call C. Every function
 * checks its arguments and returns a status code (FEATDIST_OK is 0); none prints, ends the
 * process or keeps global state. An alignment works in a featdist_workspace that the caller
 * makes once per thread and reuses from pair to pair; threads need nothing but a workspace
 * each. Every D equals, digit for digit, what the featdist command prints for the same files.
 *
 * Sizes. A function that writes an array takes its room (in elements) and, where the caller
 * cannot know the length beforehand, a place for it, which may be null: when the room is too
 * small it writes nothing, still sets the length, and returns FEATDIST_BUFFER_TOO_SMALL, so a
 * call with room 0 (the array may then be null) asks for the length alone. Every count that
 * sizes an array is a size_t; the work done (cells, starts) and the counts in the frozen result
 * structs (matches, words) are long long, each equal to the size_t count of the same things.
 *
 * Results. Every function with a result struct writes all of it, whatever it returns: after
 * any status but FEATDIST_OK it holds no answer (no D, no index: -1, no matches or words),
 * only the work done until then and what the status names (the cell of FEATDIST_BOUND).
 *
 * Threads. A workspace, and a stream, serves one thread at a time; sequences and reference
 * sets are read-only once made, and any number of threads may use one at once. The only calls
 * that may be made from another thread while one works are featdist_workspace_stop and
 * featdist_workspace_progress on a workspace, and featdist_stream_stop and
 * featdist_stream_progress on a stream; the two stops may be called from a signal handler.
 *
 * Compatibility. Within one soname (libfeatdist.so.3) the interface only grows: functions,
 * status codes and option values are added, never changed or removed; the public structs are
 * frozen (a new field comes as a new function, such as featdist_align_v2, beside the old);
 * codes keep their numbers. A caller treats a status it does not know as a failure. Anything
 * else is a new soname.
 *
 * Link with pkg-config (`pkg-config --cflags --libs featdist`) or with CMake
 * (`find_package(featdist)`, target featdist::featdist or featdist::featdist_static). */
#ifndef FEATDIST_FEATDIST_H
#define FEATDIST_FEATDIST_H

#include <stddef.h>
#include <stdio.h>

#if defined(_WIN32)
#define FEATDIST_API
#elif defined(__GNUC__)
#define FEATDIST_API __attribute__((visibility("default")))
#else
#define FEATDIST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== Version ====
 * The one place the version is written: every build reads it from here. */
#define FEATDIST_VERSION_MAJOR 3
#define FEATDIST_VERSION_MINOR 0
#define FEATDIST_VERSION_PATCH 0
#define FEATDIST_VERSION_NUMBER \
    (FEATDIST_VERSION_MAJOR * 10000 + FEATDIST_VERSION_MINOR * 100 + FEATDIST_VERSION_PATCH)
#define FEATDIST_STRINGIFY_(x) #x
#define FEATDIST_STRINGIFY(x) FEATDIST_STRINGIFY_(x)
#define FEATDIST_VERSION_STRING                                                     \
    FEATDIST_STRINGIFY(FEATDIST_VERSION_MAJOR) "." FEATDIST_STRINGIFY(            \
        FEATDIST_VERSION_MINOR) "." FEATDIST_STRINGIFY(FEATDIST_VERSION_PATCH)

/* The version of the library actually linked: "3.0.0", and 30000 for it. */
FEATDIST_API const char* featdist_version(void);
FEATDIST_API int featdist_version_number(void);

/* ==== Limits ==== */
#define FEATDIST_MAXNFRAME 1000  /* data lines (frames) a feature file may hold, unless a loader
                                    is given another limit */
#define FEATDIST_MAXNVALUE 50    /* values on one data line */
#define FEATDIST_MAXLINELEN 256  /* a data line holds at most 253 characters before its line
                                    end (FEATDIST_MAXLINELEN - 3), or 254 when it is the last
                                    line and has none; a CR of a CR LF does not count */
#define FEATDIST_MAX_G 10000.0   /* every accumulated distance stays below it */
#define FEATDIST_MAX_FRAMES (1 << 28) /* most frames of any sequence */

/* ==== Status codes ==== */
enum {
    FEATDIST_OK = 0,

    /* loading a feature file */
    FEATDIST_CANNOT_OPEN = 1,      /* the file could not be opened for reading */
    FEATDIST_LINE_LENGTH = 2,      /* a data line beyond the length limit */
    FEATDIST_TOO_MANY_LINES = 3,   /* a data line after the loader's frame limit */
    FEATDIST_FORMAT = 4,           /* a data line without "N pnt T ms C" or without a ':' */
    FEATDIST_RANGE = 5,            /* a value too large for a double, or too small (underflow) */
    FEATDIST_TOO_MANY_VALUES = 6,  /* more than FEATDIST_MAXNVALUE values on one line */
    FEATDIST_READ_FAILED = 7,      /* the stream reported a read error */
    FEATDIST_NO_CONTENTS = 8,      /* not a single data line */

    /* the frame check of two loaded sequences */
    FEATDIST_REF_TYPE = 20,        /* a reference frame has another type than the first */
    FEATDIST_REF_DIMENSION = 21,   /* a reference frame has another number of values */
    FEATDIST_TEST_TYPE = 22,       /* a test frame has another type than the first reference
                                      frame */
    FEATDIST_TEST_DIMENSION = 23,  /* a test frame has another number of values */

    /* alignment: the outcome of one pair, which a search over many pairs reports per pair
       and goes on after; the two memory codes name the table that an alignment could not
       have */
    FEATDIST_NO_MEMORY_G = 30,     /* no memory for the accumulated distances g */
    FEATDIST_NO_MEMORY_PG = 31,    /* no memory for the step codes pg */
    FEATDIST_BOUND = 32,           /* an accumulated distance reached FEATDIST_MAX_G, or NaN */
    FEATDIST_GIVEN_UP = 33,        /* a search gave the pair up: it could not win */
    FEATDIST_STOPPED = 34,         /* stopped on request: featdist_workspace_stop */

    /* no memory for anything else a call needs (a sequence, a set, a stream, the buffers of a
       search, spotting's tables included): the whole call fails; not a misuse */
    FEATDIST_NO_MEMORY = 40,

    /* misuse: an argument that the function cannot take, or a question that the workspace
       cannot answer */
    FEATDIST_NULL_ARGUMENT = 41,   /* a pointer that must not be null is null */
    FEATDIST_BAD_NFRAME = 42,      /* a frame count below 1 or above its limit */
    FEATDIST_BAD_DIMENSION = 43,   /* a dimension below 0, or above what the frames hold */
    FEATDIST_DIMENSION_MISMATCH = 44, /* sequences of different dimension */
    FEATDIST_BAD_STRIDE = 45,      /* a stride smaller than the dimension, or too large */
    FEATDIST_BUFFER_TOO_SMALL = 46, /* an output buffer smaller than the result */
    FEATDIST_NOT_ALIGNED = 47,     /* the workspace holds no complete alignment */
    FEATDIST_NOT_KEPT = 48,        /* the alignment did not keep what is asked for */
    FEATDIST_BAD_INDEX = 49,       /* a frame or cell index outside the sequence or the table */
    FEATDIST_BAD_OPTION = 50,      /* an option value that the function does not know */
    FEATDIST_NO_SEARCH = 51,       /* the workspace holds no search's matches: none since its
                                      last other work, or the last one failed */

    /* reading audio (featdist/audio.h) */
    FEATDIST_NOT_AUDIO = 60,       /* the file is no audio file that can be read */
    FEATDIST_AUDIO_CHANNELS = 61,  /* more than one channel */
    FEATDIST_AUDIO_SAMPLES = 62,   /* samples of 8 bits, or of an encoding that cannot be taken */
    FEATDIST_AUDIO_RATE = 63       /* a sample rate outside 16000 to 192000 Hz */
};

/* The code's name ("FEATDIST_BOUND") and a one-line description of it without a line end;
 * "FEATDIST_UNKNOWN" and "unknown status code" for a number that is no code. Never null. */
FEATDIST_API const char* featdist_status_name(int status);
FEATDIST_API const char* featdist_status_message(int status);

/* ==== Sequences ====
 * A view of the caller's own values: frame i's dim values begin at values + i * stride. The
 * library reads them where they are and keeps the pointer only where a function says so. */
typedef struct featdist_view {
    const double* values; /* frame 0's values; may be null when dim is 0 */
    ptrdiff_t stride;     /* doubles from one frame's values to the next's, >= dim */
    int nframe;           /* frames, 1..FEATDIST_MAX_FRAMES */
    int dim;              /* values per frame that take part, >= 0 */
} featdist_view;

/* A sequence of frames that the library holds: a loaded feature file, or frames given. */
typedef struct featdist_seq featdist_seq;

/* One frame of a sequence. */
typedef struct featdist_frame {
    double time;          /* time stamp, milliseconds */
    const double* values; /* its nvalue values */
    int nvalue;           /* values, 0..FEATDIST_MAXNVALUE */
    char type;            /* one-character vector type */
} featdist_frame;

/* Load one feature file into a new sequence *seq (null on failure), from a path, from a stream
 * (read forward to its end, not closed) or from size bytes holding a file's contents.
 * maxframes is the most data lines the file may hold: 0 for FEATDIST_MAXNFRAME, else
 * 1..FEATDIST_MAX_FRAMES. Returns FEATDIST_OK or a loading code (FEATDIST_CANNOT_OPEN to
 * FEATDIST_NO_CONTENTS), FEATDIST_NO_MEMORY, FEATDIST_BAD_NFRAME for maxframes, or
 * FEATDIST_NULL_ARGUMENT. On a rejected line, *line (when line is not null) is the number of
 * data lines accepted before it, as the reader's messages count; 0 otherwise. */
FEATDIST_API int featdist_load_path(const char* path, int maxframes, featdist_seq** seq,
                                    int* line);
FEATDIST_API int featdist_load_stream(FILE* fp, int maxframes, featdist_seq** seq, int* line);
FEATDIST_API int featdist_load_memory(const void* data, size_t size, int maxframes,
                                      featdist_seq** seq, int* line);

/* A new sequence *seq holding copies of frames[0..nframe), as if loaded from a file that holds
 * them: FEATDIST_OK, FEATDIST_NO_MEMORY, FEATDIST_NULL_ARGUMENT, FEATDIST_BAD_NFRAME for nframe
 * outside 1..FEATDIST_MAX_FRAMES, or FEATDIST_BAD_DIMENSION for an nvalue outside
 * 0..FEATDIST_MAXNVALUE. */
FEATDIST_API int featdist_seq_new(const featdist_frame* frames, int nframe, featdist_seq** seq);

/* Releases seq; null is fine. */
FEATDIST_API void featdist_seq_free(featdist_seq* seq);

/* The reader's message for a failed load, as the featdist command prints it on standard error
 * (line end included), into buf (room bytes, its terminating zero included); its length
 * without the zero into *length (when not null). path is named by FEATDIST_CANNOT_OPEN alone
 * and may be null otherwise. A code for which the reader has no message gives "". FEATDIST_OK,
 * FEATDIST_BUFFER_TOO_SMALL (room below *length + 1), or FEATDIST_NULL_ARGUMENT (buf null with
 * room above 0). */
FEATDIST_API int featdist_load_message(char* buf, size_t room, int status, int line,
                                       const char* path, size_t* length);

/* The frame count of seq (0 for null), and the number of values and the type of its first
 * frame (0 for null). */
FEATDIST_API int featdist_seq_nframe(const featdist_seq* seq);
FEATDIST_API int featdist_seq_dim(const featdist_seq* seq);
FEATDIST_API char featdist_seq_type(const featdist_seq* seq);

/* Frame i of seq (0-based) into *frame, its values owned by seq: FEATDIST_OK,
 * FEATDIST_NULL_ARGUMENT or FEATDIST_BAD_INDEX. */
FEATDIST_API int featdist_seq_frame(const featdist_seq* seq, int i, featdist_frame* frame);

/* Copies of seq's time stamps (nframe of them) and of all its values, frame after frame (a
 * frame-major nframe x dim array when every frame has dim values), into out (room doubles);
 * their number into *count when count is not null. FEATDIST_OK, FEATDIST_NULL_ARGUMENT or
 * FEATDIST_BUFFER_TOO_SMALL. */
FEATDIST_API int featdist_seq_times(const featdist_seq* seq, double* out, size_t room,
                                    size_t* count);
FEATDIST_API int featdist_seq_values(const featdist_seq* seq, double* out, size_t room,
                                     size_t* count);

/* The view of seq's values where the sequence keeps them (frame i's dim values at
 * view->values + i * view->stride), valid until featdist_seq_free: FEATDIST_OK,
 * FEATDIST_NULL_ARGUMENT, or FEATDIST_BAD_DIMENSION when its frames do not all have as many
 * values as its first. */
FEATDIST_API int featdist_seq_view(const featdist_seq* seq, featdist_view* view);

/* The check before two sequences are compared: every reference frame, then every test frame,
 * type before dimension, against the first reference frame; the first fault wins.
 * FEATDIST_OK, FEATDIST_REF_TYPE, FEATDIST_REF_DIMENSION, FEATDIST_TEST_TYPE,
 * FEATDIST_TEST_DIMENSION, or FEATDIST_NULL_ARGUMENT. Takes constant time: each sequence knows
 * how it departs from itself. */
FEATDIST_API int featdist_check_frames(const featdist_seq* ref, const featdist_seq* test);

/* The same check for a pair of which either side may be bare values instead of a sequence:
 * a side with a sequence (its view unread, and may be null) is checked as featdist_check_frames
 * checks it; bare values (a null sequence) have no type, and the dimension of their view. The
 * codes of featdist_check_frames; FEATDIST_NULL_ARGUMENT for a side with neither. */
FEATDIST_API int featdist_check_pair(const featdist_seq* ref, const featdist_view* refValues,
                                     const featdist_seq* test, const featdist_view* testValues);

/* ==== Frame distance ====
 * The Euclidean distance between the first n values of a and b, the squares summed in order,
 * into *d; -1.0 when n is 0, as an alignment without values uses it. FEATDIST_OK,
 * FEATDIST_NULL_ARGUMENT, or FEATDIST_BAD_DIMENSION for n < 0. a and b may be null when n is
 * 0. */
FEATDIST_API int featdist_frame_distance(const double* a, const double* b, int n, double* d);

/* ==== Alignment ==== */
typedef struct featdist_workspace featdist_workspace;

/* A new, empty workspace, which grows to the largest work done in it and then allocates no
 * more; null without memory. featdist_workspace_free releases it and everything it holds;
 * null is fine. */
FEATDIST_API featdist_workspace* featdist_workspace_new(void);
FEATDIST_API void featdist_workspace_free(featdist_workspace* ws);

/* With stop nonzero, asks the work under way in ws, and every call in it after, to stop: each
 * returns FEATDIST_STOPPED soon (a fill looks between bands of eight test frames), until
 * featdist_workspace_stop(ws, 0) withdraws the request. It may be called from another thread
 * while one works in ws, and from a signal handler. */
FEATDIST_API void featdist_workspace_stop(featdist_workspace* ws, int stop);

/* What an alignment of p reference and q test frames of dim values keeps in its workspace
 * for the calls after it, and the memory it takes for that, with p rounded up to whole blocks
 * of 32 frames (and now and then one block more):
 *   FEATDIST_KEEP_D     D alone: (145 + 8 dim) p bytes; at dim 0, none
 *   FEATDIST_KEEP_PATH  D and pg of every cell, for the path: (136 + 8 dim) p + p q bytes
 *   FEATDIST_KEEP_ALL   D, and g and pg of every cell: (64 + 8 dim) p + 9 p q bytes
 * A workspace keeps the memory of the largest work done in it. */
enum {
    FEATDIST_KEEP_D = 0,
    FEATDIST_KEEP_PATH = 1,
    FEATDIST_KEEP_ALL = 2
};

typedef struct featdist_result {
    int status;   /* FEATDIST_OK, FEATDIST_BOUND, FEATDIST_NO_MEMORY_G,
                     FEATDIST_NO_MEMORY_PG, FEATDIST_STOPPED, or a misuse code */
    double D;     /* FEATDIST_OK: g[p - 1][q - 1] / (p + q) */
    int i;        /* FEATDIST_BOUND: the reference index (0-based) of the cell that stopped the
                     fill */
    int j;        /* FEATDIST_BOUND: its test index */
    double value; /* FEATDIST_BOUND: the value shown for that cell: its chosen candidate, or
                     FEATDIST_MAX_G standing for a predecessor outside the table */
} featdist_result;

/* Aligns test with ref in ws (reference frames are the rows i, test frames the columns j) and
 * fills *result; returns result->status. ref and test must have the same dim; with dim 0
 * every frame distance is -1.0. keep is one of FEATDIST_KEEP_*. Misuse codes:
 * FEATDIST_NULL_ARGUMENT, FEATDIST_BAD_NFRAME, FEATDIST_BAD_DIMENSION, FEATDIST_BAD_STRIDE,
 * FEATDIST_DIMENSION_MISMATCH, FEATDIST_BAD_OPTION. After any status but FEATDIST_OK, and after
 * any other use of ws, the workspace holds no alignment. */
FEATDIST_API int featdist_align(featdist_workspace* ws, const featdist_view* ref,
                                const featdist_view* test, int keep, featdist_result* result);

/* The size of the alignment that ws holds: p reference and q test frames. FEATDIST_OK, or
 * FEATDIST_NOT_ALIGNED (both 0). Either pointer may be null. */
FEATDIST_API int featdist_table_size(const featdist_workspace* ws, int* p, int* q);

/* The accumulated distance g and the code of the step into cell (i, j): 1 from (i - 1, j),
 * 2 from (i - 1, j - 1), 3 from (i, j - 1); 2 at (0, 0). Either output may be null.
 * FEATDIST_OK, FEATDIST_NOT_ALIGNED, FEATDIST_BAD_INDEX, or FEATDIST_NOT_KEPT for what the
 * alignment's keep did not keep. */
FEATDIST_API int featdist_cell(const featdist_workspace* ws, int i, int j, double* g, int* pg);

/* Both tables, row-major (cell (i, j) at i * q + j), into g (room for gsize doubles) and pg
 * (room for pgsize bytes); either may be null to skip it. FEATDIST_OK, FEATDIST_NOT_ALIGNED,
 * FEATDIST_NOT_KEPT (g needs FEATDIST_KEEP_ALL, pg FEATDIST_KEEP_PATH or more), or
 * FEATDIST_BUFFER_TOO_SMALL when a room is below p * q. */
FEATDIST_API int featdist_tables(const featdist_workspace* ws, double* g, size_t gsize,
                                 unsigned char* pg, size_t pgsize);

typedef struct featdist_step {
    int i; /* reference index, 0-based */
    int j; /* test index, 0-based */
} featdist_step;

/* The optimum path of the alignment in ws, from (0, 0) to (p - 1, q - 1), into out (room
 * steps), its length into *nstep (when not null): between max(p, q) and p + q - 1 steps.
 * FEATDIST_OK, FEATDIST_BUFFER_TOO_SMALL, FEATDIST_NOT_ALIGNED, FEATDIST_NOT_KEPT after
 * FEATDIST_KEEP_D, or FEATDIST_NULL_ARGUMENT (out null with room above 0). */
FEATDIST_API int featdist_path(const featdist_workspace* ws, featdist_step* out, size_t room,
                               size_t* nstep);

/* ==== The nearest reference ==== */

/* References prepared for many searches: the set keeps a copy of each view (the caller's
 * values must stay where they are until featdist_refset_free) and a summary of each
 * reference: the mean frames of its quarters, which order the trials, and the box that holds
 * its frames, which bounds what a pair can still become. A view of no frames (nframe 0, its
 * other fields unread) holds the place of a reference that the caller has none of, such as a
 * file that could not be read: every search leaves it out, whatever its use byte says. The set
 * never changes once made: threads may search with it at once, each in its own workspace.
 * FEATDIST_OK, FEATDIST_NO_MEMORY, FEATDIST_NULL_ARGUMENT, FEATDIST_BAD_NFRAME for nref < 0, or
 * the misuse codes of featdist_align for any other view (the views may differ in dimension).
 * featdist_refset_free releases set; null is fine. */
typedef struct featdist_refset featdist_refset;
FEATDIST_API int featdist_refset_new(const featdist_view* refs, int nref,
                                     featdist_refset** set);
FEATDIST_API void featdist_refset_free(featdist_refset* set);

/* Options of featdist_nearest, or-ed together; 0 is D with pairs given up. */
enum {
    FEATDIST_NEAREST_EXHAUSTIVE = 1, /* align every pair to its end: the same result, for
                                        comparison */
    FEATDIST_NEAREST_LINEAR = 2      /* the smallest featdist_linear average instead of D */
};

typedef struct featdist_nearest_result {
    int index;       /* the nearest reference (its position in refs), -1 when no pair has a
                        value */
    double D;        /* its D, or its average */
    long long cells; /* cells of the tables filled, over every pair: the work done */
} featdist_nearest_result;

/* The reference of set nearest to test, as a fold over every pair in reference order chooses
 * it: only pairs with status FEATDIST_OK compete, a number beats NaN, and a later reference
 * wins only by a smaller value. Unless FEATDIST_NEAREST_EXHAUSTIVE, a pair is given up as soon
 * as it can no longer win; the result is the same to the last bit. use (when not null, one
 * byte per reference) leaves out the references whose byte is 0. statuses (when not null, one
 * per reference) gets each pair's status: FEATDIST_OK, FEATDIST_BOUND, FEATDIST_NO_MEMORY_G,
 * FEATDIST_NO_MEMORY_PG or FEATDIST_GIVEN_UP; a reference left out keeps what its entry held,
 * and so does every reference not yet tried when the call fails or stops (the pairs tried
 * before it hold theirs). With every pair failing, nothing is given up, so every status is the
 * pair's own. Once the workspace has grown to the test and the set, nothing is allocated. Returns
 * FEATDIST_OK, FEATDIST_NO_MEMORY, FEATDIST_STOPPED, FEATDIST_NULL_ARGUMENT, FEATDIST_BAD_OPTION,
 * the misuse codes of featdist_align for test, or FEATDIST_DIMENSION_MISMATCH for a reference
 * used that differs from test in dimension; an empty set, or every reference left out, gives
 * index -1. */
FEATDIST_API int featdist_nearest(featdist_workspace* ws, const featdist_refset* set,
                                  const featdist_view* test, const unsigned char* use,
                                  int options, int* statuses, featdist_nearest_result* result);

/* ==== Spotting: where a template occurs in a recording ====
 * A segment of a recording of n frames is its frames s..e, 0 <= s <= e < n, L = e - s + 1 of
 * them. Its D is the D of the template (the reference, p frames) against those frames alone
 * (the test), exactly as featdist_align gives it; a segment whose fill stops at the bound has
 * none. Only segments of Lmin to Lmax frames count. A template's matches are its segments with
 * a D in ascending D (NaN last; between equal D, the smaller s, then the smaller e), each kept
 * when it overlaps no segment kept before it: the first k of them, or all, and only those with
 * D <= max_d. The workspace keeps the matches of its last search for featdist_matches. */

/* Lmin and Lmax for a template of p frames; the zero struct gives the defaults. */
typedef struct featdist_lengths {
    int min_frames;   /* > 0: Lmin, in frames */
    double min_ratio; /* > 0, with min_frames 0: Lmin = min_ratio * p rounded down, at least 1;
                         both 0: p / 2 rounded down, at least 1 */
    int max_frames;   /* > 0: Lmax, in frames */
    double max_ratio; /* > 0, with max_frames 0: Lmax = max_ratio * p rounded down, at least 1;
                         both 0: 2 p */
} featdist_lengths;

/* The Lmin and Lmax that lengths (null: the defaults) give a template of p frames; Lmin above
 * Lmax when no segment fits. Either output may be null. FEATDIST_OK, FEATDIST_BAD_NFRAME for p
 * outside 1..FEATDIST_MAX_FRAMES, or FEATDIST_BAD_OPTION for a negative or NaN length. */
FEATDIST_API int featdist_spot_lengths(const featdist_lengths* lengths, int p, int* lmin,
                                       int* lmax);

typedef struct featdist_match {
    int ref;   /* the template: its position in the set (0 for featdist_spot) */
    int start; /* s, the segment's first frame in the recording, 0-based */
    int end;   /* e, its last frame, inclusive */
    double D;  /* its D */
} featdist_match;

typedef struct featdist_spot_result {
    long long matches; /* matches found, which featdist_matches copies out */
    long long cells;   /* cells of the tables filled: the work done */
    long long starts;  /* starts whose tables were filled, whole or in part */
} featdist_spot_result;

/* Options of featdist_spot and featdist_transcribe, or-ed together; 0 skips every start whose
 * segments cannot be matches and gives up every fill as soon as its ends cannot. */
enum {
    FEATDIST_SPOT_EXHAUSTIVE = 1 /* fill every start to its end: the same matches, for
                                    comparison, holding every segment in memory */
};

/* The matches of the template ref in recording (k > 0 keeps the first k, 0 all; max_d may be
 * INFINITY for no limit; lengths null for the defaults), in ascending D, kept in ws; their
 * number, and the work, into *result. A recording shorter than Lmin, or Lmin above Lmax, has
 * no matches. FEATDIST_OK, FEATDIST_NO_MEMORY, FEATDIST_STOPPED, FEATDIST_BAD_OPTION (k below 0,
 * max_d NaN, a negative length, an unknown option), or the misuse codes of featdist_align. */
FEATDIST_API int featdist_spot(featdist_workspace* ws, const featdist_view* ref,
                               const featdist_view* recording, const featdist_lengths* lengths,
                               int k, double max_d, int options,
                               featdist_spot_result* result);

/* The k of a search whose caller asks for none: with a limit of D given (limited nonzero),
 * every match under it (0); else the best match (1). */
FEATDIST_API int featdist_spot_default_k(int limited);

/* The transcription of recording by the references of set that use leaves in (use null: all;
 * each template's own Lmin and Lmax from lengths): every template's matches with D <= max_d,
 * in ascending D (between equal D, as for one template, then the earlier template), each kept
 * when it overlaps no match kept before it, of any template; kept in ws in time order (by s,
 * then e). A use byte other than FEATDIST_USE_NONE takes the template part. The codes of
 * featdist_spot, FEATDIST_BAD_OPTION for a use byte that is none of FEATDIST_USE_*, and
 * FEATDIST_DIMENSION_MISMATCH for a template used that differs from the recording in
 * dimension. */
FEATDIST_API int featdist_transcribe(featdist_workspace* ws, const featdist_refset* set,
                                     const unsigned char* use, const featdist_view* recording,
                                     const featdist_lengths* lengths, double max_d, int options,
                                     featdist_spot_result* result);

/* A max_d for featdist_transcribe where the caller has none of its own: for 12 mel-cepstral
 * coefficients and the frame's level every 10 ms, the limit at which threshold transcriptions
 * of spoken digit strings by voices unlike the templates' made the fewest errors. */
#define FEATDIST_TRANSCRIBE_MAX_D 4.0

/* The matches (or words) of the last featdist_spot, featdist_transcribe or
 * featdist_transcribe_words in ws into out (room of them), their number into *count (when not
 * null). FEATDIST_OK, FEATDIST_BUFFER_TOO_SMALL, FEATDIST_NO_SEARCH (no search since the last
 * other work in ws, or it failed), or FEATDIST_NULL_ARGUMENT (out null with room above 0). */
FEATDIST_API int featdist_matches(const featdist_workspace* ws, featdist_match* out, size_t room,
                                  size_t* count);

/* ==== Connected words: a recording transcribed as the best sequence of templates and pauses ====
 * A transcription of a recording of n frames covers frames 0..n-1 exactly once, in time order,
 * with items of three kinds:
 *   a word: a template w on a segment s..e, costing g, the g[p - 1][L - 1] that featdist's fill
 *     of w (the reference) against frames s..e alone (the test) ends with, and the word cost;
 *   a pause frame: one frame that nothing explains, costing the pause cost;
 *   a pause template on a segment: costing its g alone, and never reported.
 * Its cost is the sum of its items'. The transcription is the cover of least cost; between
 * covers of equal cost, the one whose last item starts later, then ends with a pause frame
 * before a pause template before a word, then with the earlier template, and so on back from
 * the end. A segment may be of any length: every frame of a template and of the segment costs
 * (a template squeezed into few frames pays for each of its own), so no limit is needed.
 * A word never spans a frame at a distance from one of its template's frames that is not finite
 * (NaN, infinite, or beyond a double's range): featdist's fill stops there; the pause cost
 * explains such a frame. The bound FEATDIST_MAX_G limits each word's own fill, not the running
 * total: when a word of the transcription has a fill that featdist stops at the bound, there
 * is no transcription (FEATDIST_BOUND, naming that word). Every word reported carries its D,
 * exactly as featdist prints it for the template and the segment.
 * The longest wait. Where a template's frame lies within half the pause cost of a stretch of
 * recording (silence, say), a word of that template stays a hypothesis over all of the
 * stretch, and no word after it is decided. So when, after frame j, the frames not yet decided
 * (those after the last on whose cover every hypothesis still open agrees) number the longest
 * wait, the best cover of frames 0..j is taken as decided: every hypothesis that does not
 * extend it is dropped, and the transcription goes on after frame j as after a cover of that
 * cost. The whole recording and a stream take this decision at the same frames, so both give
 * the same words; where it never acts, the transcription is the cover of least cost above.
 * FEATDIST_LONGEST_WAIT frames by default; 0 for none.
 * The pass advances every template's column by one frame at a time, its memory proportional to
 * n and to the templates' frames, and decides each word as soon as every hypothesis still open
 * agrees on it: a stream (featdist_stream_*) reports the words of a recording as its frames
 * arrive, the same words as the whole recording gives. */

/* The role of each template of a set, one byte each. */
enum {
    FEATDIST_USE_NONE = 0,  /* left out */
    FEATDIST_USE_WORD = 1,  /* a word */
    FEATDIST_USE_PAUSE = 2  /* a pause template */
};

/* The costs beside the words' g, which costs null gives. A word of D costs about 2 D a frame of
 * its segment, so a pause cost of 2 D' makes a word worth taking where its D lies below D'.
 * Without pause templates, 10: for 12 mel-cepstral coefficients and the frame's level every
 * 10 ms, the D below which nine in ten takes of a spoken digit by a voice unlike the templates'
 * lie, while the best other word lies above it as often as not. With pause templates, which explain the silence,
 * 14: the pause cost then prices only what no template explains. A word costs nothing of its
 * own: its template's frames are its price. */
#define FEATDIST_PAUSE_COST 10.0
#define FEATDIST_PAUSE_COST_WITH_PAUSES 14.0
#define FEATDIST_WORD_COST 0.0

/* The longest wait, in frames, by default: ten seconds at 100 frames a second. On spoken digit
 * strings, five minutes of speech with pauses of 50 to 600 ms, no stretch was left undecided for longer than 3.9 s, nor in the strings said in one breath for
 * longer than 2.4 s. A word that silence keeps open costs less than the pause cost a frame, so
 * over a thousand frames at the default pause cost its own path stays near the bound or below
 * it. A stream then holds at most ten seconds of frames, and decides a word at the latest ten
 * seconds after its first frame. */
#define FEATDIST_LONGEST_WAIT 1000

/* The costs. Within these ranges a cover's cost, a sum of costs and of g, each a whole number
 * where the distances are, stays a whole number that a double holds exactly over any recording
 * of up to FEATDIST_MAX_FRAMES frames; beyond them the running sums would lose the best cover
 * (a pause cost above FEATDIST_MAX_G prices a frame above every word's g in any case). */
typedef struct featdist_word_costs {
    double pause; /* each pause frame: 0 to FEATDIST_MAX_G */
    double word;  /* each word: -FEATDIST_MAX_G to FEATDIST_MAX_G */
} featdist_word_costs;

/* The costs that costs null gives a transcription by the templates of set in the roles of use
 * (use null: every template a word): FEATDIST_PAUSE_COST_WITH_PAUSES when a pause template is
 * used, else FEATDIST_PAUSE_COST, and FEATDIST_WORD_COST; for a caller that sets one cost and
 * leaves the other at its default. FEATDIST_OK or FEATDIST_NULL_ARGUMENT. */
FEATDIST_API int featdist_word_costs_default(const featdist_refset* set, const unsigned char* use,
                                             featdist_word_costs* costs);

typedef struct featdist_words_result {
    long long words;      /* the words of the transcription (or of a stream's so far) */
    double cost;          /* the cost of its best cover so far, as the pass sums it */
    long long cells;      /* cells filled: the work done */
    featdist_match bound; /* FEATDIST_BOUND: the word whose fill stops at the bound, D 0 */
} featdist_words_result;

/* The same, and what the longest wait did and where a word's fill stops at the bound. */
typedef struct featdist_words_result_v2 {
    long long words;
    double cost;
    long long cells;
    featdist_match bound;
    int bound_i;          /* FEATDIST_BOUND: the cell of the word's fill that stops it, as */
    int bound_j;          /* featdist_align gives it for the template against the segment */
    double bound_value;   /* alone (j counts from the segment's first frame), and its value */
    long long waited;     /* the times the longest wait took the best cover as decided */
} featdist_words_result_v2;

/* The transcription of recording by the templates of set whose byte in use is
 * FEATDIST_USE_WORD or FEATDIST_USE_PAUSE (use null: every template a word; costs null: the
 * defaults, the pause cost by whether a pause template is used), its words kept in ws for
 * featdist_matches in time order. FEATDIST_OK,
 * FEATDIST_BOUND, FEATDIST_NO_MEMORY, FEATDIST_STOPPED, FEATDIST_NULL_ARGUMENT,
 * FEATDIST_BAD_OPTION (a cost out of range, a use byte unknown), FEATDIST_DIMENSION_MISMATCH
 * for a template used of another dimension than the recording, or the misuse codes of
 * featdist_align for recording. The longest wait is FEATDIST_LONGEST_WAIT; _v2 takes it
 * (FEATDIST_BAD_OPTION below 0) and says more. */
FEATDIST_API int featdist_transcribe_words(featdist_workspace* ws, const featdist_refset* set,
                                           const unsigned char* use,
                                           const featdist_view* recording,
                                           const featdist_word_costs* costs,
                                           featdist_words_result* result);
FEATDIST_API int featdist_transcribe_words_v2(featdist_workspace* ws, const featdist_refset* set,
                                              const unsigned char* use,
                                              const featdist_view* recording,
                                              const featdist_word_costs* costs,
                                              long long longest_wait,
                                              featdist_words_result_v2* result);

/* A transcription whose frames arrive over time: the same words as featdist_transcribe_words
 * gives the whole recording, each as soon as no later frame can change it.
 *
 * featdist_stream_new makes one for frames of dim values, by the templates of set as
 * featdist_transcribe_words takes them (set and its views must stay until
 * featdist_stream_free; use and costs are copied), with the longest wait
 * FEATDIST_LONGEST_WAIT, or longest_wait with _v2: FEATDIST_OK, FEATDIST_NO_MEMORY,
 * FEATDIST_NULL_ARGUMENT, FEATDIST_BAD_OPTION, FEATDIST_BAD_DIMENSION or
 * FEATDIST_DIMENSION_MISMATCH.
 *
 * featdist_stream_feed takes the next frames (any number, 0 too, copied) and passes them;
 * featdist_stream_finish says there are no more. What each status leaves behind:
 *   FEATDIST_OK: every frame taken is passed (after finish: the stream is complete).
 *   A misuse code (FEATDIST_NULL_ARGUMENT, FEATDIST_BAD_NFRAME for more than
 *     FEATDIST_MAX_FRAMES in all, FEATDIST_BAD_DIMENSION, FEATDIST_BAD_STRIDE,
 *     FEATDIST_DIMENSION_MISMATCH, FEATDIST_BAD_OPTION for a feed after finish): the call took
 *     nothing and changed nothing.
 *   FEATDIST_STOPPED (a stop requested, featdist_stream_stop): the frames are taken and passed
 *     in part; once the stop is withdrawn, the next feed or finish passes the rest.
 *   FEATDIST_BOUND, FEATDIST_NO_MEMORY: the stream is over: every feed and finish after returns
 *     the same. After FEATDIST_BOUND featdist_stream_result_v2 names the word and its cell.
 * A finish that returned other than FEATDIST_STOPPED returns the same when called again.
 *
 * featdist_stream_words takes the words decided since it was last called into out (room of
 * them), in time order, their number into *count (when not null); with too little room it
 * takes none: FEATDIST_OK, FEATDIST_BUFFER_TOO_SMALL or FEATDIST_NULL_ARGUMENT. The words
 * decided before a failure stay to be taken. featdist_stream_result says how far it is: the
 * words decided so far, the cost of its best cover so far and the work done, and after
 * FEATDIST_BOUND the word that reached it.
 *
 * Memory and latency. A stream holds its frames from the first not yet decided, and for each
 * of them a few bytes more; by the longest wait, never more than that many frames (beside the
 * templates' columns, which do not grow). A word is decided once every hypothesis still open
 * agrees on it: in speech, as a rule, at the pause after it or within a word or two; at the
 * latest when the longest wait acts. */
typedef struct featdist_stream featdist_stream;
FEATDIST_API int featdist_stream_new(const featdist_refset* set, const unsigned char* use,
                                     int dim, const featdist_word_costs* costs,
                                     featdist_stream** stream);
FEATDIST_API int featdist_stream_new_v2(const featdist_refset* set, const unsigned char* use,
                                        int dim, const featdist_word_costs* costs,
                                        long long longest_wait, featdist_stream** stream);
FEATDIST_API int featdist_stream_feed(featdist_stream* stream, const featdist_view* frames);
FEATDIST_API int featdist_stream_finish(featdist_stream* stream);
FEATDIST_API int featdist_stream_words(featdist_stream* stream, featdist_match* out, size_t room,
                                       size_t* count);
FEATDIST_API int featdist_stream_result(const featdist_stream* stream,
                                        featdist_words_result* result);
FEATDIST_API int featdist_stream_result_v2(const featdist_stream* stream,
                                           featdist_words_result_v2* result);
FEATDIST_API void featdist_stream_free(featdist_stream* stream);

/* With stop nonzero, asks the feed or finish under way in stream, and every one after, to stop
 * (FEATDIST_STOPPED, within a band of eight frames); featdist_stream_stop(stream, 0) withdraws
 * the request. Safe from another thread and from a signal handler; null is fine. */
FEATDIST_API void featdist_stream_stop(featdist_stream* stream, int stop);

/* How far a stream is: frames passed, frames taken, and frames decided (every word among them
 * is out). Only grow; passed equals taken between calls that returned FEATDIST_OK. Any
 * pointer may be null; a null stream gives 0s. Safe from another thread. */
FEATDIST_API void featdist_stream_progress(const featdist_stream* stream, long long* passed,
                                           long long* taken, long long* decided);

/* How far the work under way in ws is: work done and work to do, in its own units. Every call
 * that works in ws (an alignment, a search for the nearest, a spotting search, a
 * transcription) starts them again from 0 and 0, and they only grow while it runs; work done
 * equals work to do only once it has ended well (an alignment and a search for the nearest
 * leave both 0). Either pointer may be null. Safe from another thread, like
 * featdist_workspace_stop. */
FEATDIST_API void featdist_workspace_progress(const featdist_workspace* ws, long long* done,
                                              long long* total);

/* ==== Linear comparison ==== */
typedef struct featdist_linear_result {
    int n;          /* frame pairs compared: min(p, q) */
    double total;   /* sum of their frame distances, in order; once NaN, the first NaN */
    double average; /* total / n */
} featdist_linear_result;

/* Frame i of ref against frame i of test for i < min(p, q), with no alignment: into *result,
 * and, when distances is not null, each pair's frame distance into distances[i] (room
 * values). FEATDIST_OK, FEATDIST_BUFFER_TOO_SMALL, or the misuse codes of featdist_align. */
FEATDIST_API int featdist_linear(const featdist_view* ref, const featdist_view* test,
                                 double* distances, size_t room,
                                 featdist_linear_result* result);

#ifdef __cplusplus
}
#endif

#endif /* FEATDIST_FEATDIST_H */
