// Sequences built in memory and workspaces, as a program of its own would keep them.
#pragma once

#include <cstddef>
#include <vector>

#include "featdist/featdist.h"

// A sequence, frame-major, and views of it whole or in part.
struct ownSeq {
    std::vector<double> values;
    int nframe;
    int dim;
    featdist_view view() const { return {values.data(), dim, nframe, dim}; }
    // Frames s..e alone.
    featdist_view part(int s, int e) const {
        return {values.data() + static_cast<size_t>(s) * dim, dim, e - s + 1, dim};
    }
};

// A workspace for the length of a scope.
struct workspace {
    featdist_workspace* ws = featdist_workspace_new();
    workspace() = default;
    workspace(const workspace&) = delete;
    workspace& operator=(const workspace&) = delete;
    ~workspace() { featdist_workspace_free(ws); }
};
