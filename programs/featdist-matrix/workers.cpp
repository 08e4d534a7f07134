// Worker threads: as many as the system gives.
#include "workers.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <system_error>

namespace featdist {

namespace {
// Set by the first shortfall, so the message below is printed at most once per process however
// many times workers are started.
std::atomic<bool> refusalSaid{false};
}  // namespace

// On glibc, makes 1 MiB the default stack of threads created after this call; elsewhere it does
// nothing.
void smallerStacks() {
#if defined(__GLIBC__)
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    if (pthread_attr_setstacksize(&attr, size_t{1} << 20) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
#endif
}

// Stops at the first thread the system refuses or memory fails, and returns how many were started,
// which can be zero.
int startWorkers(std::vector<std::jthread>& into, int n, const std::function<void()>& work) {
    int started = 0;
    try {
        into.reserve(into.size() + static_cast<size_t>(n));
        for (; started < n; ++started) into.emplace_back(work);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    if (started < n && !refusalSaid.exchange(true))
        std::fprintf(stderr,
                     "featdist-matrix: the system started %d of %d threads; the run goes on with "
                     "fewer\n",
                     started, n);
    return started;
}

}  // namespace featdist
