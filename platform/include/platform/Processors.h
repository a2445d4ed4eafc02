// How many processors the process may run on: the size that its thread pools should have.
#pragma once

namespace Platform {

// The processors in the process's CPU affinity set (which `taskset`, cgroup cpusets and container limits
// narrow), at least 1. Falls back to the processors online when the set cannot be read.
int UsableProcessorCount();

}  // namespace Platform
