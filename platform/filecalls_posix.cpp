// The file calls of the careful save and of the reading of a settings file
// on the operating system's own calls, which report their failures through
// errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/filecalls.h"

namespace {

// The folder part of `path` with its final "/", or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Runs `op(folder, name)` with a descriptor of the folder that holds the last
// component of `path` and that component, so that a name beside a file
// whose path is as long as the system takes still works.
template <typename Op>
int AtFolder(const std::string& path, Op op) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return op(AT_FDCWD, path.c_str());
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  const int result = op(dir, path.c_str() + slash + 1);
  const int err = errno;
  ::close(dir);
  errno = err;
  return result;
}

class PosixSaveCalls final : public SaveCalls {
 public:
  int FollowLinks(const std::string& path, std::string& target) override {
    return ::FollowLinks(path, target);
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
    // A short name of its own in the target's folder, so that the final
    // rename stays within one file system and a target of the longest name
    // the folder takes can still be saved. O_EXCL: never reuse someone
    // else's file. Open to its owner alone while it is the new content of
    // an existing file, whose own permissions SetMode gives it.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    const mode_t mode = like.exists ? 0600 : 0666;
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, ".sorapika-%08llx",
                    static_cast<unsigned long long>(rng() & 0xFFFFFFFFu));
      tmpPath = folder + name;
      const int fd = AtFolder(tmpPath, [&](int dir, const char* leaf) {
        return ::openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      });
      if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
  }
  int CopyOwner(int fd, const FileFacts& like) override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return -1;
    if (st.st_uid == like.owner && st.st_gid == like.group) return 0;
    return ::fchown(fd, like.owner, like.group);
  }
  int SetMode(int fd, unsigned mode) override { return ::fchmod(fd, static_cast<mode_t>(mode)); }
  int Sync(int fd) override {
    int r;
    do r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r;
  }
  int SyncFolder(const std::string& path) override {
    const std::string folder = FolderOf(path);
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that may be written but not read cannot be flushed by this
    // user; the rename in it has been made all the same.
    if (dir < 0) return errno == EACCES ? 0 : -1;
    int r;
    do r = ::fsync(dir);
    while (r != 0 && errno == EINTR);
    // Some file systems flush no folders (EINVAL): nothing more can be done.
    if (r != 0 && errno == EINVAL) r = 0;
    const int err = errno;
    ::close(dir);
    errno = err;
    return r;
  }
  int OpenInPlace(const std::string& path) override {
    return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  long Write(int fd, const void* data, std::size_t size) override {
    ssize_t n;
    do n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  }
  int Close(int fd) override { return ::close(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return AtFolder(from, [&](int fromDir, const char* fromLeaf) {
      return AtFolder(to, [&](int toDir, const char* toLeaf) {
        return ::renameat(fromDir, fromLeaf, toDir, toLeaf);
      });
    });
  }
  int Remove(const std::string& path) override {
    return AtFolder(path, [](int dir, const char* leaf) { return ::unlinkat(dir, leaf, 0); });
  }
};

class PosixReadOps final : public FileReadOps {
 public:
  int OpenRead(const std::string& path) override {
    // Non-blocking: a pipe without a writer, or a terminal, gives a short
    // read at once instead of freezing the program (no effect on a file).
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  long Read(int fd, void* data, std::size_t size) override {
    // One request; a regular file gives the whole of it unless it is shorter.
    ssize_t n;
    do n = ::read(fd, data, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
  }
  int Close(int fd) override { return ::close(fd); }
};

}  // namespace

int FollowLinks(const std::string& path, std::string& target) {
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

SaveCalls& SystemSaveCalls() {
  static PosixSaveCalls calls;
  return calls;
}

FileReadOps& SystemFileReadOps() {
  static PosixReadOps ops;
  return ops;
}
