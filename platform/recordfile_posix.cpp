// The file operations of the settings and picture saves on the operating
// system's own calls, which report their failures through errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "engine/settings.h"

namespace {

// The folder part of `path` with its final "/", or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class PosixRecordFileOps final : public RecordFileOps {
 public:
  int FollowLinks(const std::string& path, std::string& target) override {
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {  // the system's own limit (ELOOP)
      struct stat st {};
      if (::lstat(at.c_str(), &st) != 0) {
        if (errno != ENOENT) return -1;
        target = at;  // nothing there yet: a new file of this name
        return 0;
      }
      if (!S_ISLNK(st.st_mode)) {
        target = at;
        return 0;
      }
      std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
      const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
      if (n < 0) return -1;
      if (static_cast<std::size_t>(n) == link.size()) {  // changed under us
        errno = ENAMETOOLONG;
        return -1;
      }
      link.resize(static_cast<std::size_t>(n));
      at = !link.empty() && link[0] == '/' ? link : FolderOf(at) + link;
    }
    errno = ELOOP;
    return -1;
  }
  int Inspect(const std::string& path, FileFacts& facts) override {
    facts = {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    facts.directory = S_ISDIR(st.st_mode);
    facts.writeError = ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
    facts.otherNames = st.st_nlink > 1;
    facts.mode = st.st_mode & 07777;
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
    return 0;
  }
  int CreateTemp(const std::string& target, const FileFacts& like, std::string& tmpPath) override {
    // A new name in the target's folder, so that the final rename stays
    // within one file system. O_EXCL: never reuse someone else's file.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      tmpPath = target + ".tmp" + std::to_string(rng() % 1000000000u);
      const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0 && like.exists) ::fchmod(fd, like.mode);
      if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
  }
  int CopyOwner(int fd, const FileFacts& like) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    if (st.st_uid == like.owner && st.st_gid == like.group) return 0;
    if (::fchown(fd, like.owner, like.group) != 0) return -1;
    // A change of owner may clear the set-user and set-group bits.
    return ::fchmod(fd, like.mode);
  }
  int OpenInPlace(const std::string& path) override {
    return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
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
