/* print_d.c: D of two feature files, as featdist prints it, or why there is none. */
#include <stdio.h>

#include <featdist/featdist.h>

/* Loads path into *seq; on failure prints the reader's own message and returns 0. */
static int load(const char* path, featdist_seq** seq) {
    char message[256];
    size_t length = 0;
    int line = 0;
    int status = featdist_load_path(path, FEATDIST_MAXNFRAME, seq, &line);
    if (status == FEATDIST_OK) return 1;
    featdist_load_message(message, sizeof message, status, line, path, &length);
    if (length > 0)
        fputs(message, stderr);
    else
        fprintf(stderr, "%s: %s\n", path, featdist_status_message(status));
    return 0;
}

int main(int argc, char** argv) {
    featdist_seq *ref = NULL, *test = NULL;
    featdist_view rv, tv;
    featdist_result r;
    featdist_workspace* ws;
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: print_d REF TEST\n");
        return 2;
    }
    if (!load(argv[1], &ref) || !load(argv[2], &test)) return 1;
    status = featdist_check_frames(ref, test);
    if (status == FEATDIST_OK) status = featdist_seq_view(ref, &rv);
    if (status == FEATDIST_OK) status = featdist_seq_view(test, &tv);
    if (status == FEATDIST_OK) {
        ws = featdist_workspace_new(); /* one per thread, reused from pair to pair */
        status = featdist_align(ws, &rv, &tv, FEATDIST_KEEP_D, &r);
        featdist_workspace_free(ws);
    }
    if (status == FEATDIST_OK)
        printf("%f\n", r.D);
    else
        fprintf(stderr, "no D: %s (%s)\n", featdist_status_message(status),
                featdist_status_name(status));
    featdist_seq_free(ref);
    featdist_seq_free(test);
    return status == FEATDIST_OK ? 0 : 1;
}
