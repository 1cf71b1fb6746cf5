// How many processors this process may use: the default number of compute
// threads of the window and of the renderer; and the compute threads that
// the engine's pipelines are given to start (POSIX, no Qt).
#pragma once

#include <pthread.h>

#include <optional>
#include <string>

#include "engine/pipeline/threadstart.h"

// Where the system's process and control-group files are. Tests point these
// at folders of fake files.
struct SystemRoots {
  std::string proc = "/proc";             // holds self/cgroup
  std::string cgroup = "/sys/fs/cgroup";  // the control-group mounts
};

// The number of processors in the calling thread's affinity mask (at least
// 1); masks of any size are read. Falls back to the processors online when
// the mask cannot be read.
unsigned AffinityProcessorCount();

// The processors that the CPU bandwidth quota of the process's control
// group (and of each group above it) allows, rounded up: cgroup v2
// `cpu.max` ("max" = none, or "quota period"), or, where the cpu controller
// is mounted as cgroup v1, `cpu.cfs_quota_us` / `cpu.cfs_period_us` (-1 =
// none). The smallest over the group and its ancestors; empty when no quota
// is set or the files are absent or unreadable.
std::optional<unsigned> CgroupCpuLimit(const SystemRoots& roots = {});

// The default thread count: AffinityProcessorCount(), capped by
// CgroupCpuLimit(roots) where a quota is set; at least 1.
unsigned DefaultThreadCount(const SystemRoots& roots = {});

// How a compute thread is created: pthread_create's form. A seam for tests,
// which make it fail as a process out of threads does.
using ThreadCreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The engine's thread starter: each thread created by `create` on a stack of
// 1 MiB, joined when its StartedThread is destroyed; a failure's reason is
// strerror of what `create` returned.
ThreadStarter ComputeThreadStarter(ThreadCreateFn create = pthread_create);
