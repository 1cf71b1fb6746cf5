#include "tests/support/render_runner.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace fixtures {

const char* RendererPath() { return SORAPIKA_RENDER; }

namespace {

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file for the renderer's exit status, outside every test's folder.
std::string StatusFile() {
  static std::atomic<unsigned> serial{0};
  return (fs::temp_directory_path() /
          ("sorapika-status-" + std::to_string(::getpid()) + "-" + std::to_string(serial++)))
      .string();
}

// `fd` opened on `path` for writing, as a new or emptied file.
bool Redirect(int fd, const char* path) {
  const int opened = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (opened < 0) return false;
  if (opened == fd) return true;
  const bool moved = ::dup2(opened, fd) == fd;
  ::close(opened);
  return moved;
}

// In the child, between fork and exec: the signals that end a run at their
// defaults, none blocked, then `setup`'s own; false when the setup cannot
// be made. Only calls that are safe after a fork of a process with threads
// (a window's test): no allocation, no stdio.
bool PrepareChild(const ChildSetup& setup) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) std::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int sig : setup.ignored) std::signal(sig, SIG_IGN);
  if (setup.processor) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(*setup.processor, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return false;
  }
  if (!setup.folder.empty() && ::chdir(setup.folder.c_str()) != 0) return false;
  return Redirect(STDOUT_FILENO, setup.output.c_str()) && Redirect(STDERR_FILENO, setup.error.c_str());
}

// The renderer's argument vector, made before the fork.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(RendererPath())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Outcome RunThroughShell(const ShellRun& run) {
  const std::string status = StatusFile();
  std::string renderer = "{ " + run.prefix + ShellQuote(RendererPath()) + " " + run.args;
  if (!run.input.empty()) renderer += " <" + ShellQuote(run.input);
  renderer += " 2>" + ShellQuote(run.error);
  if (!run.output.empty()) renderer += " >" + ShellQuote(run.output);
  renderer += "; echo $? >" + ShellQuote(status) + "; }";
  std::string command = "( " + run.before + renderer + run.after + " )";
  if (!run.folder.empty()) command = "cd " + ShellQuote(run.folder) + " && " + command;
  if (!run.bashScript.empty()) {
    std::ofstream(run.bashScript) << command << "\n";
    command = "bash " + ShellQuote(run.bashScript);
  }
  std::system(command.c_str());
  Outcome outcome;
  const std::string code = Text(status);
  fs::remove(status);
  // A status of 128 and more is sh's for a renderer ended by a signal.
  if (!code.empty()) {
    const int n = std::atoi(code.c_str());
    outcome.status = n >= 128 ? -1 : n;
  }
  outcome.err = Text(run.error);
  if (!run.keepError && run.error != "/dev/null") fs::remove(run.error);
  return outcome;
}

void ExecRenderer(const std::vector<std::string>& args) {
  ::execv(RendererPath(), Argv(args).data());
  ::_exit(127);
}

RendererChild::RendererChild(const std::vector<std::string>& args, const ChildSetup& setup) {
  const std::vector<char*> argv = Argv(args);
  pid_ = ::fork();
  if (pid_ != 0) return;
  if (!PrepareChild(setup)) ::_exit(126);
  ::execv(RendererPath(), argv.data());
  ::_exit(127);
}

RendererChild RendererChild::ThroughShell(const std::string& args, const ChildSetup& setup) {
  RendererChild child;
  const std::string command = "exec " + ShellQuote(RendererPath()) + " " + args;
  child.pid_ = ::fork();
  if (child.pid_ == 0) {
    if (!PrepareChild(setup)) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

RendererChild::RendererChild(RendererChild&& other) noexcept : pid_(other.pid_), waited_(other.waited_) {
  other.pid_ = -1;
}

RendererChild::~RendererChild() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int RendererChild::Tasks() const {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid_) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

bool RendererChild::WaitForTasks(int n, std::chrono::seconds guard) const {
  const auto end = std::chrono::steady_clock::now() + guard;
  while (std::chrono::steady_clock::now() < end) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      return false;  // ended already
    }
    if (Tasks() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

int RendererChild::Wait(const std::function<void()>& sample, std::chrono::seconds guard) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + guard;
  int raw = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      waited_ = true;
      return raw;
    }
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

int RendererChild::Wait(std::chrono::seconds guard) {
  return Wait([] {}, guard);
}

std::string DescribeStatus(int raw) {
  if (raw == -1) return "still running after a minute";
  if (WIFEXITED(raw)) return "exit " + std::to_string(WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) return "signal " + std::to_string(WTERMSIG(raw));
  return "status " + std::to_string(raw);
}

}  // namespace fixtures
