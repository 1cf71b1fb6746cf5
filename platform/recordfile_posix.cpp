// The settings file's operations on the operating system's own calls, which
// report their failures through errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "engine/settings.h"

namespace {

class PosixRecordFileOps final : public RecordFileOps {
 public:
  int CreateTemp(const std::string& target, std::string& tmpPath) override {
    // A new name in the target's folder, so that the final rename stays
    // within one file system. O_EXCL: never reuse someone else's file.
    // An existing file keeps its permissions, and one that may not be
    // written is refused, as truncating it in place would be.
    // Only a regular file is ever replaced: a folder, a device or a pipe of
    // that name is refused rather than renamed over.
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      return -1;
    }
    if (exists && ::access(target.c_str(), W_OK) != 0) return -1;
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      tmpPath = target + ".tmp" + std::to_string(rng() % 1000000000u);
      const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 && exists) ::fchmod(fd, st.st_mode & 07777);
      if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
  }
  int OpenRead(const std::string& path) override {
    // Non-blocking: a pipe without a writer, or a terminal, gives a short
    // read at once instead of freezing the program (no effect on a file).
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  long Write(int fd, const void* data, std::size_t size) override {
    ssize_t n;
    do n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  }
  long Read(int fd, void* data, std::size_t size) override {
    // One request; a regular file gives the whole of it unless it is shorter.
    ssize_t n;
    do n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  }
  int Close(int fd) override { return ::close(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str());
  }
  int Remove(const std::string& path) override { return ::unlink(path.c_str()); }
};

}  // namespace

RecordFileOps& SystemRecordFileOps() {
  static PosixRecordFileOps ops;
  return ops;
}
