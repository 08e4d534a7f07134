/*
 * The straightforward featdist: the same report, messages and exit statuses, written the
 * plainest way, as the yardstick for the speed of the real one.
 *
 * - reader: fgets into a 256-byte buffer, sscanf for the head, strtod for every value;
 * - distance: a serial sum of squares and sqrt, evaluated afresh for every candidate of every
 *   cell (three times per inner cell), nothing cached;
 * - tables: p separately calloc'd rows of double for g and of int for pg;
 * - path: recursive, printing on the way back.
 *
 * It reads LF files, and CR LF files whose lines have at most 253 characters; otherwise it
 * behaves as featdist for complete runs and for every failure of featdist's run sequence.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A file with more data lines than this fails with "too many lines". */
#define MAXNFRAME 1000
#define MAXNVALUE 50
/* fgets reads at most 255 bytes into this buffer. That allows data lines of at most 253 characters
   before the newline, for LF and CR LF files alike. */
#define MAXLINELEN 256
/* A cumulative cost that reaches this value ends the program with exit(-1). */
#define MAX_G 10000.0
/* The partial printouts show at most this many frames of each file. */
#define NPARTIAL 5

typedef struct {
    int frame;
    double time;
    char type;
    double value[MAXNVALUE];
    int nvalue;
} featureFrame;

typedef struct {
    const char *path;
    featureFrame frames[MAXNFRAME];
    int nframe;
} featureSeq;

/* Each sequence holds 1000 frames of about 432 bytes. That is why they live in static storage
   rather than on the stack. */
static featureSeq refSeq;
static featureSeq testSeq;

static int readdata(featureFrame *frames, FILE *fp)
{
    char buf[MAXLINELEN];
    int count = 0;

    while (fgets(buf, MAXLINELEN, fp) != NULL) {
        size_t len = strlen(buf);
        /* CR LF becomes LF and len drops by one. For example, a 253-character CR LF line gives len
           255 and becomes 254, so it passes the length check below like its LF form. */
        if (len >= 2 && buf[len - 2] == '\r' && buf[len - 1] == '\n') {
            buf[len - 2] = '\n';
            buf[len - 1] = '\0';
            len--;
        }
        if (buf[0] == '#' || buf[0] == '\n')
            continue;
        /* For example, 253 characters plus '\n' gives len 254, which passes. One more character
           gives 255, which fails, as does a line cut short by fgets with no newline. */
        if (len > MAXLINELEN - 2) {
            fprintf(stderr, "error: readdata(): line length overflow at line %d.\n", count);
            return -1;
        }
        if (count == MAXNFRAME) {
            fprintf(stderr, "error: readdata(): too many lines\n");
            return -1;
        }
        featureFrame *f = &frames[count];
        /* The head must give a frame number, "pnt", a time, "ms" and a one-character type, and all
           three fields must convert. */
        if (sscanf(buf, "%d pnt %lf ms %c:", &f->frame, &f->time, &f->type) < 3) {
            fprintf(stderr, "error: readdata(): illegal file format\n");
            return -1;
        }
        /* Values are read from just after the first colon. */
        char *pos = strchr(buf, ':');
        if (pos == NULL) {
            fprintf(stderr, "error: readdata(): illegal file format\n");
            return -1;
        }
        pos++;
        int j = 0;
        for (;;) {
            char *end;
            errno = 0;
            /* Numbers are read until strtod converts nothing. Any text after the last number is
               ignored. */
            double v = strtod(pos, &end);
            if (errno == ERANGE) {
                fprintf(stderr, "readdata(): strtod overflow at line %d.\n", count);
                return -1;
            }
            if (end == pos)
                break;
            pos = end;
            if (j < MAXNVALUE) {
                f->value[j++] = v;
            } else {
                fprintf(stderr, "readdata(): Number of value exceed MAXNVALUE at line %d\n", count);
                return -1;
            }
        }
        f->nvalue = j;
        count++;
    }
    if (ferror(fp)) {
        fprintf(stderr, "error: readdata(): fail to read file\n");
        return -1;
    }
    /* An empty file returns 0 rather than -1, but the caller rejects both the same way. */
    if (count == 0) {
        fprintf(stderr, "error: readdata(): no valid contents in file\n");
        return 0;
    }
    return count;
}

static double distance(const double *a, const double *b, int n)
{
    /* A dimension of 0 or less prints the message and yields -1 as the distance. */
    if (n <= 0) {
        fprintf(stderr, "error: distance(): negative dimension given.\n");
        return -1.0;
    }
    double sum = 0.0;
    for (int k = 0; k < n; k++) {
        double diff = a[k] - b[k];
        sum += diff * diff;
    }
    return sqrt(sum);
}

static int min(int a, int b) { return a < b ? a : b; }

static void printPartialLocal(int refDim)
{
    /* Test frames are rows, printed from the highest index down, and reference frames are columns. */
    int columns = min(refSeq.nframe, NPARTIAL);
    int rows = min(testSeq.nframe, NPARTIAL);
    printf("# Local distance matrix (partial %d x %d frames):\n", NPARTIAL, NPARTIAL);
    printf("# %s\n", testSeq.path);
    for (int j = rows - 1; j >= 0; j--) {
        printf("# %2d |", j + 1);
        for (int i = 0; i < columns; i++)
            printf("%5.2f", distance(refSeq.frames[i].value, testSeq.frames[j].value, refDim));
        printf("\n");
    }
    printf("#    +");
    for (int i = 0; i < columns; i++)
        printf("--+--");
    printf("\n");
    printf("#     ");
    for (int i = 0; i < columns; i++)
        printf("  %1d  ", i + 1);
    printf("# %s\n", refSeq.path);
    printf("#\n");
}

static void printPartialDP(double **g, int **pg)
{
    int columns = min(refSeq.nframe, NPARTIAL);
    int rows = min(testSeq.nframe, NPARTIAL);
    printf("# DP calculation (partial %d x %d frames):\n", NPARTIAL, NPARTIAL);
    printf("# %s\n", testSeq.path);
    for (int j = rows - 1; j >= 0; j--) {
        printf("# %2d |", j + 1);
        for (int i = 0; i < columns; i++)
            printf("%5.1f(%1d)", g[i][j], pg[i][j]);
        printf("\n");
    }
    printf("#    +");
    for (int i = 0; i < columns; i++)
        printf("---+----");
    printf("\n");
    printf("#     ");
    for (int i = 0; i < columns; i++)
        printf("   %1d    ", i + 1);
    printf("# %s\n", refSeq.path);
    printf("#\n");
}

/* There are p rows of q cells, so g[i][j] pairs reference frame i with test frame j. calloc zeroes
   every cell, and any failed allocation ends the program with status 1. */
static void allocDP(int p, int q, double ***g, int ***pg)
{
    *g = calloc(p, sizeof(double *));
    if (*g == NULL) {
        fprintf(stderr, "cannot allocate memory for g\n");
        exit(1);
    }
    for (int i = 0; i < p; i++) {
        (*g)[i] = calloc(q, sizeof(double));
        if ((*g)[i] == NULL) {
            fprintf(stderr, "cannot allocate memory for g\n");
            exit(1);
        }
    }
    *pg = calloc(p, sizeof(int *));
    if (*pg == NULL) {
        fprintf(stderr, "cannot allocate memory for pg\n");
        exit(1);
    }
    for (int i = 0; i < p; i++) {
        (*pg)[i] = calloc(q, sizeof(int));
        if ((*pg)[i] == NULL) {
            fprintf(stderr, "cannot allocate memory for pg\n");
            exit(1);
        }
    }
}

/* g[i][j] is the cheapest weighted cost from (0,0) to (i,j). A step from (i-1,j) adds the local
   distance once, while a diagonal step or a step from (i,j-1) adds it twice. pg records the step
   taken as code 1, 2 or 3. */
static void calcDP(int refDim, double **g, int **pg)
{
    int p = refSeq.nframe, q = testSeq.nframe;
    for (int j = 0; j < q; j++) {
        for (int i = 0; i < p; i++) {
            const double *a = refSeq.frames[i].value;
            const double *b = testSeq.frames[j].value;
            if (i == 0 && j == 0) {
                g[0][0] = 2 * distance(a, b, refDim);
                pg[0][0] = 2;
                continue;
            }
            /* MAX_G stands for a predecessor outside the table, on the first row or column, so
               that step is never chosen. */
            double c1 = (i > 0) ? g[i - 1][j] + distance(a, b, refDim) : MAX_G;
            double c2 = (i > 0 && j > 0) ? g[i - 1][j - 1] + 2 * distance(a, b, refDim) : MAX_G;
            double c3 = (j > 0) ? g[i][j - 1] + 2 * distance(a, b, refDim) : MAX_G;
            /* Ties favour the diagonal over code 1, and c3 wins whenever it is at most m. For
               example, c1 = c2 = c3 = 3 gives code 3. */
            double m = (c2 > c1) ? c1 : c2;
            double v;
            int code;
            if (c3 > m) {
                v = m;
                code = (c2 > c1) ? 1 : 2;
            } else {
                v = c3;
                code = 3;
            }
            /* The negated test also catches a NaN cost. */
            if (!(v < MAX_G)) {
                fprintf(stderr, "w[%d][%d](%f) exceeds MAX_G\n", i, j, v);
                exit(-1);
            }
            g[i][j] = v;
            pg[i][j] = code;
        }
    }
}

/* This follows pg back to (0,0) and prints on the way back, so the path appears from "1 1" to "p
   q", 1-based. The recursion goes up to p + q - 1 calls deep. */
static int backtrack(int **pg, int i, int j)
{
    if (i == 0 && j == 0) {
        printf("1 1\n");
        return 0;
    }
    if (i < 0 || j < 0) {
        fprintf(stderr, "negative index (%d, %d)\n", i, j);
        return -1;
    }
    switch (pg[i][j]) {
    case 1:
        backtrack(pg, i - 1, j);
        break;
    case 2:
        backtrack(pg, i - 1, j - 1);
        break;
    case 3:
        backtrack(pg, i, j - 1);
        break;
    default:
        fprintf(stderr, "invalid pg value (%d)\n", pg[i][j]);
        return -1;
    }
    printf("%d %d\n", i + 1, j + 1);
    return 0;
}

/* Frame i is paired with frame i, up to the shorter file's length. The time shown comes from the
   reference. */
static void linearComp(int n, int refDim)
{
    printf("%5s %6s  %8s\n", "frame", "time", "distance");
    double total = 0.0;
    for (int i = 0; i < n; i++) {
        double d = distance(refSeq.frames[i].value, testSeq.frames[i].value, refDim);
        printf("%5d %6.1f  %8f\n", i + 1, refSeq.frames[i].time, d);
        total += d;
    }
    printf("# Total distance: %f\n", total);
    printf("# Average (Total distance / %d): %f\n", n, total / (double)n);
}

static FILE *openOrExit(const char *path)
{
    FILE *fp = fopen(path, "r");
    if (fp == NULL) {
        fprintf(stderr, "cannot open %s.\n", path);
        exit(1);
    }
    return fp;
}

static void checkFrames(const featureSeq *seq, char refType, int refDim)
{
    for (int i = 0; i < seq->nframe; i++) {
        if (seq->frames[i].type != refType) {
            fprintf(stderr, "error: different data type in %s.\n", seq->path);
            exit(1);
        }
        if (seq->frames[i].nvalue != refDim) {
            fprintf(stderr, "vector dimension is not unique.\n");
            exit(1);
        }
    }
}

int main(int argc, char **argv)
{
    /* getopt_long_only accepts -nodp with a single dash, and that option returns 1. */
    static const struct option longOptions[] = {{"nodp", no_argument, NULL, 1}, {NULL, 0, NULL, 0}};
    int linear = 0;
    int c;
    while ((c = getopt_long_only(argc, argv, "h", longOptions, NULL)) != -1)
        if (c == 1)
            linear = 1;
    /* There must be exactly two operands after the options. */
    if (argc - optind != 2) {
        fprintf(stderr, "Usage: %s [-nodp] <ref file> <test file>\n", argv[0]);
        exit(1);
    }
    refSeq.path = argv[optind];
    testSeq.path = argv[optind + 1];

    FILE *refFile = openOrExit(refSeq.path);
    FILE *testFile = openOrExit(testSeq.path);
    int p = readdata(refSeq.frames, refFile);
    if (p <= 0)
        exit(1);
    refSeq.nframe = p;
    int q = readdata(testSeq.frames, testFile);
    if (q <= 0)
        exit(1);
    testSeq.nframe = q;

    /* The first reference frame fixes the type and the dimension that every frame of both files
       must match. */
    char refType = refSeq.frames[0].type;
    int refDim = refSeq.frames[0].nvalue;
    checkFrames(&refSeq, refType, refDim);
    checkFrames(&testSeq, refType, refDim);

    printf("# vector type: %c (%d-dimension)\n", refType, refDim);
    printf("# %s: %d frames\n", refSeq.path, p);
    printf("# %s: %d frames\n", testSeq.path, q);
    printf("#\n");

    if (linear) {
        linearComp(min(p, q), refDim);
        /* The -nodp report ends the run with exit status 1. */
        exit(1);
    }

    printPartialLocal(refDim);
    double **g;
    int **pg;
    allocDP(p, q, &g, &pg);
    calcDP(refDim, g, pg);
    printPartialDP(g, pg);
    /* D is the final cumulative cost divided by p + q. For example, p = q = 1 gives 2d / 2 = d. */
    printf("# D(%s, %s) = %f (all frames)\n", refSeq.path, testSeq.path,
           g[p - 1][q - 1] / (double)(p + q));
    printf("#\n");
    printf("# Optimum path: (%s, %s)\n", refSeq.path, testSeq.path);
    /* The path starts from the last cell, (p-1, q-1). */
    backtrack(pg, p - 1, q - 1);
    for (int i = 0; i < p; i++) {
        free(g[i]);
        free(pg[i]);
    }
    free(g);
    free(pg);
    exit(0);
}
