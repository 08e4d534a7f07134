// Worker threads: as many as the system gives.
#include "workers.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <system_error>

namespace batch {

namespace {
// The flag is shared by the whole process. exchange(true) lets only the first caller that sees a
// refusal print, even when threads race.
std::atomic<bool> refusalSaid{false};
}  // namespace

int availableProcessors(int most) {
    cpu_set_t set;
    int n = 0;
    // The affinity mask counts the CPUs this process may run on. If it fails, the hardware count
    // is used, and if that is 0, the result is 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    if (n <= 0) n = 1;
    // For example, 16 allowed CPUs with most = 8 gives 8.
    return (n > most) ? most : n;
}

void smallerStacks() {
#if defined(__GLIBC__)
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    // This sets the default attributes for every thread created afterwards, std::jthread included.
    // 1 << 20 is 1 MiB. A failed setstacksize leaves the default as it was.
    if (pthread_attr_setstacksize(&attr, size_t{1} << 20) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
#endif
}

int startWorkers(std::vector<std::jthread>& into, int n, const std::function<void(int)>& work,
                 const char* program) {
    int started = 0;
    try {
        into.reserve(into.size() + static_cast<size_t>(n));
        // started counts the threads already running. If emplace_back throws, the loop stops and
        // those threads stay in into.
        for (; started < n; ++started) into.emplace_back(work, started);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    // The message names both counts and is printed only when a program name is given.
    if (started < n && program != nullptr && !refusalSaid.exchange(true))
        std::fprintf(stderr,
                     "%s: the system started %d of %d threads; the run goes on with fewer\n",
                     program, started, n);
    return started;
}

}  // namespace batch
