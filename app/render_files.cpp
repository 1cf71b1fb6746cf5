#include "app/render_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/filecalls.h"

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
  if (FollowLinks(path, target) != 0) return Unknown(errno);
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

namespace {

// `path` made absolute and normal, as text: no file is looked at.
std::string NormalPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

}  // namespace

void FrameNameCheck::Add(const NamedFile& file) {
  if (file.path == "-") {
    fixed_.push_back({file, KeyOfDescriptor(STDOUT_FILENO), "", true});
  } else {
    fixed_.push_back({file, KeyOf(file.path), NormalPath(file.path), true});
  }
}

void FrameNameCheck::AddDescriptor(const NamedFile& file, int fd) {
  // Not by its text: a frame named "-" is standard output, not input.
  fixed_.push_back({file, KeyOfDescriptor(fd), "", false});
}

std::optional<std::string> FrameNameCheck::Problem(const std::string& name) const {
  if (name.empty()) return std::string("an empty name");
  const bool standardOutput = name == "-";
  FileKey key;
  bool told = true;  // the key tells: no comparison of paths
  struct stat st {};
  if (standardOutput) {
    key = KeyOfDescriptor(STDOUT_FILENO);
  } else if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::string("a folder");
    key = FromStat(st);
  } else if (errno == ENOENT) {
    // A new file can only be a new file of the run (one stat a frame where
    // there is none, as a movie's frames mostly are).
    const bool anyNew = std::any_of(fixed_.begin(), fixed_.end(), [](const Fixed& f) {
      return f.key.known && !f.key.exists;
    });
    if (anyNew) key = KeyOf(name);
    told = !anyNew || key.known;
  } else {
    told = false;  // a name that leads nowhere: its own open reports it
  }
  std::string normal;  // made only where a key cannot tell
  for (const Fixed& f : fixed_) {
    bool same = key == f.key || (f.byText && name == f.file.path);
    if (!same && !(told && f.key.known) && !standardOutput && !f.normal.empty()) {
      if (normal.empty()) normal = NormalPath(name);
      same = normal == f.normal;
    }
    if (same) return "the same file as " + f.file.option + " " + f.file.path;
  }
  return std::nullopt;
}
