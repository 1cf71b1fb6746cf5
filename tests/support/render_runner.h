// The renderer under test (the build's sorapika-render) run as a separate
// program, as a script or a person runs it: through sh with the arguments
// as a command line, or started directly as a child process that a test
// signals, samples and waits for. The pseudo-terminal runs of the progress
// line's tests build on StartRenderer (tests/app/terminal_child.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

// The renderer's path in the build.
const char* RendererPath();

// `text` quoted for sh: in single quotes, each single quote as '\''.
std::string ShellQuote(const std::string& text);

// What a run through sh ended with.
struct Outcome {
  int status = -1;  // the renderer's exit status; -1 when it ended by a signal or did not run
  std::string err;  // what it wrote on standard error
};

// A run of the renderer through sh:
//   cd FOLDER && ( BEFORE PREFIX sorapika-render ARGS <INPUT 2>ERROR >OUTPUT AFTER )
// where the renderer's own exit status is kept whatever AFTER does (a pipe
// into another command, say). Built as
//   ShellRun(args, errorFile).Folder(dir).Before("ulimit -f 1; ")
struct ShellRun {
  // `args`: the arguments, quoted for sh (redirections may follow);
  // `error`: the file for standard error, read back into Outcome::err.
  ShellRun(std::string args, std::string error) : args(std::move(args)), error(std::move(error)) {}
  // The file for standard output (default /dev/null); empty: the shell's own.
  ShellRun& Output(std::string file) { output = std::move(file); return *this; }
  // The file for standard input; by default the shell's own.
  ShellRun& Input(std::string file) { input = std::move(file); return *this; }
  // The working folder; by default the test's own.
  ShellRun& Folder(std::string dir) { folder = std::move(dir); return *this; }
  // sh commands ahead, in the same shell ("ulimit -f 1; ", "mkdir d && ").
  ShellRun& Before(std::string text) { before = std::move(text); return *this; }
  // Words ahead of the renderer's path ("HOME=... prlimit --nproc=2 ").
  ShellRun& Prefix(std::string text) { prefix = std::move(text); return *this; }
  // sh text after the renderer's command (" | head -c 1").
  ShellRun& After(std::string text) { after = std::move(text); return *this; }
  // The command written to `file` and run by bash, for its process
  // substitution (<(cat FILE)); empty: by sh.
  ShellRun& ThroughBash(std::string file) { bashScript = std::move(file); return *this; }
  // The standard error file removed once read.
  ShellRun& RemoveError() { keepError = false; return *this; }

  std::string args, error;
  std::string output = "/dev/null", input, folder, before, prefix, after, bashScript;
  bool keepError = true;
};
Outcome RunThroughShell(const ShellRun& run);

// How a child renderer starts: ChildSetup().Ignore(SIGHUP).Folder(dir).
struct ChildSetup {
  // A signal set to SIG_IGN, as nohup does.
  ChildSetup& Ignore(int sig) { ignored.push_back(sig); return *this; }
  // The one processor of its affinity mask (none: the test's own mask).
  ChildSetup& Processor(std::optional<int> p) { processor = p; return *this; }
  // The files for standard output and error (default /dev/null).
  ChildSetup& Output(std::string file) { output = std::move(file); return *this; }
  ChildSetup& Error(std::string file) { error = std::move(file); return *this; }
  // Its working folder; by default the test's own.
  ChildSetup& Folder(std::string dir) { folder = std::move(dir); return *this; }

  std::vector<int> ignored;
  std::optional<int> processor;
  std::string output = "/dev/null", error = "/dev/null", folder;
};

// Replaces the calling (child) process by the renderer with `args`; exit
// status 127 when it cannot.
[[noreturn]] void ExecRenderer(const std::vector<std::string>& args);

// The renderer started in the background. It starts from the default
// dispositions of the signals that end it and an empty signal mask,
// whatever the test's own caller had set (a background job of a script
// ignores SIGINT). A child not waited for is killed and reaped with its
// object.
class RendererChild {
 public:
  RendererChild(const std::vector<std::string>& args, const ChildSetup& setup = {});
  // The renderer with `args` quoted for sh (redirections may follow), run
  // by sh's exec.
  static RendererChild ThroughShell(const std::string& args, const ChildSetup& setup = {});
  ~RendererChild();
  RendererChild(RendererChild&& other) noexcept;
  RendererChild(const RendererChild&) = delete;
  RendererChild& operator=(const RendererChild&) = delete;
  RendererChild& operator=(RendererChild&&) = delete;

  // Its pid; -1 when it could not be started.
  pid_t pid() const { return pid_; }

  // Threads of the process now (0 once it has ended and been waited for).
  int Tasks() const;
  // Waits until the process has at least `n` threads, up to `guard` (a
  // guard against a hang); false when it ended before, or after the guard.
  bool WaitForTasks(int n, std::chrono::seconds guard = std::chrono::seconds(120)) const;

  // Waits for its end, up to `guard` (a guard against a hang): the raw wait
  // status, -1 for a run that did not end (it is killed with its object).
  // `sample` is called every millisecond meanwhile.
  int Wait(const std::function<void()>& sample, std::chrono::seconds guard = std::chrono::seconds(180));
  int Wait(std::chrono::seconds guard = std::chrono::seconds(180));

 private:
  RendererChild() = default;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// A raw wait status in words: "exit N", "signal N", or a run that hung.
std::string DescribeStatus(int raw);

}  // namespace fixtures
