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
    for (scratch* s : {&ws->spot.frames, &ws->spot.starts, &ws->spot.segments,
                       &ws->spot.distances, &ws->spot.onward, &ws->spot.matches})
        releaseScratch(*s);
    std::free(ws);
}

}  // namespace featdist
