// One input of a program read once, whole, into memory: a file, a pipe or a
// FIFO (whose writer may come late and write slowly), or standard input;
// the wait for it ends when one of the ending signals arrives (plain POSIX,
// no Qt).
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <string_view>

// What reading an input gave: its bytes, or the step that failed, or the
// signal that ended the wait.
struct InputRead {
  enum class Step { kNone, kOpen, kRead, kClose };
  std::string bytes;       // what was read before the end, the stop or the failure
  Step failed = Step::kNone;
  int error = 0;           // errno of the failed step
  int signal = 0;          // the ending signal that arrived, or 0
  bool whole = false;      // true: `bytes` is the whole input (its end was read)
};

// Reads the input `path` ("-": standard input, which stays open) from its
// start until its end, or until `enough(bytes so far)` is true, whichever
// comes first. The open never waits (a FIFO without a writer yet is opened
// at once and then waited for like any slow input); every wait, for the
// writer and for each of its bytes, ends when a signal of `endings` arrives
// (`signal` set, the signal taken). The signals of `endings` are blocked
// while the input is read, and the calling thread's mask is restored after;
// a signal that was pending before counts as one that arrived.
InputRead ReadInputOnce(const std::string& path, const sigset_t& endings,
                        const std::function<bool(std::string_view)>& enough);
