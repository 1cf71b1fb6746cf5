#include "platform/atomicfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

FileStatus Failed(FileStep step, int error) { return FileStatus{step, error}; }

}  // namespace

FileStatus WriteAll(SaveCalls& calls, int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    errno = 0;
    const long written = calls.Write(fd, bytes + done, size - done);
    if (written <= 0) return Failed(FileStep::kWrite, written < 0 ? errno : 0);
    done += static_cast<std::size_t>(written);
  }
  return {};
}

AtomicFile::AtomicFile(SavePolicy policy, SaveCalls& calls) : policy_(policy), calls_(calls) {}

AtomicFile::~AtomicFile() { Discard(); }

FileStatus AtomicFile::Find(const std::string& path) {
  facts_ = {};
  if (calls_.FollowLinks(path, target_) != 0) return Failed(FileStep::kCreate, errno);
  if (calls_.Inspect(target_, facts_) != 0) return Failed(FileStep::kCreate, errno);
  return {};
}

FileStatus AtomicFile::Refusal() const {
  if (facts_.exists && !facts_.regular)
    return Failed(FileStep::kCreate, facts_.directory ? EISDIR : EACCES);
  if (facts_.exists && facts_.writeError != 0) return Failed(FileStep::kCreate, facts_.writeError);
  return {};
}

FileStatus AtomicFile::Open() {
  if (const FileStatus refused = Refusal(); !refused.ok()) return refused;

  // A new file renamed over the old one keeps the old one whole until the
  // new one is complete; written in place, the file keeps its other names
  // and its owner, and can be saved in a folder that takes no new file.
  const bool mayGoInPlace = policy_ == SavePolicy::kInPlaceWhereNeeded && facts_.exists;
  inPlace_ = mayGoInPlace && facts_.otherNames;
  if (!inPlace_) {
    fd_ = calls_.CreateTemp(target_, facts_, tmp_);
    if (fd_ < 0) {
      const int err = errno;
      tmp_.clear();  // a name that was tried is no file of this save
      if (!mayGoInPlace || (err != EACCES && err != EPERM)) return Failed(FileStep::kCreate, err);
      inPlace_ = true;
    } else if (facts_.exists) {
      if (calls_.CopyOwner(fd_, facts_) != 0) {
        if (mayGoInPlace) {
          Discard();
          inPlace_ = true;
        } else {
          // The group alone where the process may give it.
          FileFacts groupOnly = facts_;
          groupOnly.owner = static_cast<unsigned>(::geteuid());
          struct stat st {};
          if (::fstat(fd_, &st) == 0) groupOnly.owner = st.st_uid;
          calls_.CopyOwner(fd_, groupOnly);
        }
      }
      // After the owner: a change of owner may clear the set-user and
      // set-group bits.
      if (!inPlace_ && calls_.SetMode(fd_, facts_.mode) != 0) {
        const int err = errno;
        Discard();
        return Failed(FileStep::kCreate, err);
      }
    }
  }
  if (inPlace_) {
    fd_ = calls_.OpenInPlace(target_);
    if (fd_ < 0) return Failed(FileStep::kCreate, errno);
  }
  return {};
}

FileStatus AtomicFile::Write(const void* data, std::size_t size) {
  return WriteAll(calls_, fd_, data, size);
}

FileStatus AtomicFile::Commit() {
  // On the device before the new file takes the old one's name: a crash
  // after the rename must not leave an empty or partial file in its place.
  if (calls_.Sync(fd_) != 0) {
    const int err = errno;
    Discard();
    return Failed(FileStep::kWrite, err);
  }
  const int fd = fd_;
  fd_ = -1;
  if (calls_.Close(fd) != 0) {
    const int err = errno;
    Discard();
    return Failed(FileStep::kClose, err);
  }
  if (inPlace_) return {};
  if (calls_.Rename(tmp_, target_) != 0) {
    const int err = errno;
    Discard();
    return Failed(FileStep::kRename, err);
  }
  tmp_.clear();
  if (calls_.SyncFolder(target_) != 0) return Failed(FileStep::kWrite, errno);
  return {};
}

void AtomicFile::Discard() {
  if (fd_ >= 0) calls_.Close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) calls_.Remove(tmp_);
  tmp_.clear();
}

FileStatus SaveWholeFile(const std::string& path, const void* data, std::size_t size,
                         SavePolicy policy, SaveCalls& calls) {
  AtomicFile file(policy, calls);
  if (FileStatus s = file.Find(path); !s.ok()) return s;
  if (FileStatus s = file.Open(); !s.ok()) return s;
  if (FileStatus s = file.Write(data, size); !s.ok()) return s;
  return file.Commit();
}

FileSaveOps& SystemFileSaveOps() {
  static CarefulSave save(SavePolicy::kInPlaceWhereNeeded);
  return save;
}
