// Making and releasing a workspace.
#include "workspace.h"

#include <cstdlib>
#include <initializer_list>

namespace featdist {

// A workspace is a plain record, all zero when new: calloc makes it without the C++ runtime's
// allocator, whose start-up would cost a short run of featdist more than the run itself.
featdist_workspace* newWorkspace() {
    return static_cast<featdist_workspace*>(std::calloc(1, sizeof(featdist_workspace)));
}

void freeWorkspace(featdist_workspace* ws) {
    if (ws == nullptr) return;
    releaseScratch(ws->gBlock);
    releaseScratch(ws->pgBlock);
    releaseScratch(ws->bounds);
    releaseScratch(ws->nearest);
    for (scratch* s : {&ws->spot.block, &ws->spot.segments, &ws->spot.ranked, &ws->spot.certain,
                       &ws->spot.closedForm, &ws->spot.frames, &ws->spot.matches.store, &ws->words.block,
                       &ws->words.used, &ws->words.nodes, &ws->words.stamps, &ws->words.heads,
                       &ws->words.frames, &ws->words.words.store})
        releaseScratch(*s);
    std::free(ws);
}

// One thread works in a workspace and writes its progress; another may read it meanwhile.
void startProgress(featdist_workspace* ws, long long total) {
    __atomic_store_n(&ws->progress[0], 0, __ATOMIC_RELAXED);
    __atomic_store_n(&ws->progress[1], total, __ATOMIC_RELAXED);
}

void advanceProgress(featdist_workspace* ws, long long done) {
    const long long now = __atomic_load_n(&ws->progress[0], __ATOMIC_RELAXED);
    const long long total = __atomic_load_n(&ws->progress[1], __ATOMIC_RELAXED);
    done = done < total ? done : total;
    if (done > now) __atomic_store_n(&ws->progress[0], done, __ATOMIC_RELAXED);
}

}  // namespace featdist
