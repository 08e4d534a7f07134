// Starting worker threads where the system may refuse them.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace batch {

// The most worker threads a run takes, in the programs (-j) and in the Python package alike.
constexpr int MAX_THREADS = 1024;

// The processors this process may run on, at most most.
int availableProcessors(int most);

// Gives the threads started from now on stacks of 1 MiB instead of the system's default (8 MiB
// on Linux): a worker needs a few tens of KiB, and under a limit on address space the default
// would leave no room for the tables that the pairs need.
void smallerStacks();

// Starts up to n threads running work(w), w counting from 0, appended to into, and returns how
// many started: a system out of threads or memory runs fewer. The first refusal of a process
// is said once on standard error, by program; null says nothing.
int startWorkers(std::vector<std::jthread>& into, int n, const std::function<void(int)>& work,
                 const char* program);

}  // namespace batch
