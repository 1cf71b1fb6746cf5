#include "platform/inputread.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A descriptor closed at the end of its scope (unless it is standard input).
class Descriptor {
 public:
  explicit Descriptor(int fd, bool own = true) : fd_(fd), own_(own) {}
  ~Descriptor() {
    if (own_ && fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it now; the error of the close, or 0.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    if (!own_ || fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
  bool own_;
};

// The calling thread's signal mask with `endings` blocked, restored at the
// end of its scope.
class BlockedSignals {
 public:
  explicit BlockedSignals(const sigset_t& endings) { ::pthread_sigmask(SIG_BLOCK, &endings, &before_); }
  ~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t before_;
};

InputRead Failed(InputRead read, InputRead::Step step, int error) {
  read.failed = step;
  read.error = error;
  return read;
}

}  // namespace

InputRead ReadInputOnce(const std::string& path, const sigset_t& endings,
                        const std::function<bool(std::string_view)>& enough) {
  InputRead read;
  const BlockedSignals blocked(endings);
  // The ending signals as a descriptor beside the input's: a wait on both
  // ends with whichever comes first, and a signal that came before the wait
  // is still there to be seen.
  const Descriptor signals(::signalfd(-1, &endings, SFD_CLOEXEC));
  if (signals.get() < 0) return Failed(std::move(read), InputRead::Step::kOpen, errno);

  const bool standardInput = path == "-";
  // O_NONBLOCK: a FIFO is opened at once, without waiting in the open (where
  // no signal could be taken) for a writer; the wait is poll's, which
  // reports a FIFO only once a writer has come. Then reads block as usual.
  int fd = STDIN_FILENO;
  if (!standardInput) {
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failed(std::move(read), InputRead::Step::kOpen, errno);
  }
  Descriptor input(fd, !standardInput);
  if (!standardInput) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
      return Failed(std::move(read), InputRead::Step::kOpen, errno);
    }
  }

  char buffer[65536];
  while (!enough(read.bytes)) {
    pollfd waits[2] = {{signals.get(), POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Failed(std::move(read), InputRead::Step::kRead, errno);
    }
    if ((waits[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signals.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        read.signal = static_cast<int>(info.ssi_signo);
        return read;
      }
      continue;
    }
    if (waits[1].revents == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // Standard input may have been left non-blocking by the caller.
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Failed(std::move(read), InputRead::Step::kRead, errno);
    }
    if (n == 0) {
      read.whole = true;
      break;
    }
    read.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (const int error = input.Close(); error != 0) return Failed(std::move(read), InputRead::Step::kClose, error);
  return read;
}
