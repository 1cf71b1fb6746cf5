// How the engine starts its compute threads: through a function that the
// program gives it, so that the engine itself calls no thread interface of
// the system (the program's is platform/processors.h's
// ComputeThreadStarter).
#pragma once

#include <functional>
#include <memory>
#include <string>

// A compute thread that was started; destroying it waits for the thread to
// end (its body to return).
class StartedThread {
 public:
  virtual ~StartedThread() = default;
};

// Starts a thread that runs `body` once; `body` must not throw. The thread,
// or nullptr with `reason` set to why it could not start, in the system's
// words ("Resource temporarily unavailable"). The threads have stacks of
// 1 MiB, room enough for the engine's loops and kernels.
using ThreadStarter =
    std::function<std::unique_ptr<StartedThread>(std::function<void()> body, std::string& reason)>;
