// The one place where a run ends.
#include "endrun.h"

#include <cstdio>
#include <cstdlib>

#include "status.h"

namespace programs::single {

// Output to a file or a pipe sits in stdout's buffer until here, so this is where a full disk
// or a closed descriptor shows. A broken pipe is left to SIGPIPE, as for any filter.
void endRun(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "error: cannot write standard output.\n");
        if (status == STATUS_D_REPORTED) status = STATUS_NO_D;
    }
    std::exit(status);
}

}  // namespace programs::single
