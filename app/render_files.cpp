#include "app/render_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/settings.h"

namespace {

// The folder that holds the last component of `path`, and that component.
void Split(const std::string& path, std::string& folder, std::string& name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = p;
  } else {
    folder = slash == 0 ? "/" : p.substr(0, slash);
    name = p.substr(slash + 1);
  }
}

FileKey Unknown(int error) {
  FileKey key;
  key.error = error;
  return key;
}

FileKey FromStat(const struct stat& st) {
  FileKey key;
  key.known = true;
  key.exists = true;
  key.dev = st.st_dev;
  key.ino = st.st_ino;
  return key;
}

}  // namespace

FileKey KeyOf(const std::string& path) {
  if (path.empty()) return Unknown(ENOENT);
  struct stat st {};
  // The system follows every link itself, those of /proc/self/fd and
  // /dev/stdout included, which name pipes and sockets by no path.
  if (::stat(path.c_str(), &st) == 0) return FromStat(st);
  if (errno != ENOENT) return Unknown(errno);

  // Nothing there: a new file, possibly named by a dangling link.
  std::string target;
  if (SystemRecordFileOps().FollowLinks(path, target) != 0) return Unknown(errno);
  std::string folder, name;
  Split(target, folder, name);
  if (::stat(folder.c_str(), &st) != 0) return Unknown(errno);
  if (!S_ISDIR(st.st_mode)) return Unknown(ENOTDIR);
  FileKey key = FromStat(st);
  key.exists = false;
  key.name = name;
  return key;
}

FileKey KeyOfDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unknown(errno);
  return FromStat(st);
}

std::optional<std::string> SameFileProblem(const std::vector<NamedFile>& files) {
  std::vector<FileKey> keys;
  keys.reserve(files.size());
  for (const NamedFile& f : files) {
    keys.push_back(f.path == "-" ? KeyOfDescriptor(STDOUT_FILENO) : KeyOf(f.path));
  }
  for (std::size_t j = 1; j < files.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (keys[i] == keys[j]) {
        return files[j].option + " " + files[j].path + " is the same file as " + files[i].option +
               " " + files[i].path;
      }
    }
  }
  return std::nullopt;
}
