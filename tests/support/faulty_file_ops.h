// The file operations of a load (FileReadOps) and of a careful save
// (SaveCalls) with some of them made to fail: each chosen call fails with
// its chosen errno (kShortWrite: a write stores one byte less than asked and
// reports no error; kCreate: both ways of making the file, a new one beside
// it and the old one opened in place; kClose: the close of either);
// everything else is the system's own. The calls of OpenInPlace are
// counted, and the permissions that a new file had when it was made are
// kept.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>

#include "engine/view/fileops.h"
#include "platform/filecalls.h"

class FaultyFileOps final : public FileReadOps, public SaveCalls {
 public:
  enum class Call {
    kCreateTemp, kWrite, kShortWrite, kClose, kRename, kOpenRead, kRead,
    kFollowLinks, kInspect, kCopyOwner, kOpenInPlace, kCreate,
    kSetMode, kSync, kSyncFolder,
  };
  FaultyFileOps(Call call, int error) : faults_{{call, error}} {}
  explicit FaultyFileOps(std::map<Call, int> faults) : faults_(std::move(faults)) {}

  int FollowLinks(const std::string& path, std::string& target) override {
    if (Fails(Call::kFollowLinks)) return Fail(Call::kFollowLinks);
    return sys_.FollowLinks(path, target);
  }
  int Inspect(const std::string& path, FileFacts& facts) override {
    if (Fails(Call::kInspect)) return Fail(Call::kInspect);
    return sys_.Inspect(path, facts);
  }
  int CreateTemp(const std::string& target, const FileFacts& like, std::string& tmp) override {
    if (Fails(Call::kCreateTemp)) return Fail(Call::kCreateTemp);
    if (Fails(Call::kCreate)) return Fail(Call::kCreate);
    const int fd = sys_.CreateTemp(target, like, tmp);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) modeAtCreation = static_cast<int>(st.st_mode & 07777);
    return fd;
  }
  int CopyOwner(int fd, const FileFacts& like) override {
    if (Fails(Call::kCopyOwner)) return Fail(Call::kCopyOwner);
    return sys_.CopyOwner(fd, like);
  }
  int SetMode(int fd, unsigned mode) override {
    if (Fails(Call::kSetMode)) return Fail(Call::kSetMode);
    return sys_.SetMode(fd, mode);
  }
  int Sync(int fd) override {
    if (Fails(Call::kSync)) return Fail(Call::kSync);
    return sys_.Sync(fd);
  }
  int SyncFolder(const std::string& path) override {
    if (Fails(Call::kSyncFolder)) return Fail(Call::kSyncFolder);
    return sys_.SyncFolder(path);
  }
  int OpenInPlace(const std::string& path) override {
    ++inPlaceOpens;
    if (Fails(Call::kOpenInPlace)) return Fail(Call::kOpenInPlace);
    if (Fails(Call::kCreate)) return Fail(Call::kCreate);
    return sys_.OpenInPlace(path);
  }
  int OpenRead(const std::string& path) override {
    if (Fails(Call::kOpenRead)) return Fail(Call::kOpenRead);
    return read_.OpenRead(path);
  }
  long Write(int fd, const void* data, std::size_t size) override {
    if (Fails(Call::kWrite)) return Fail(Call::kWrite);
    if (Fails(Call::kShortWrite)) return sys_.Write(fd, data, size - 1);
    return sys_.Write(fd, data, size);
  }
  long Read(int fd, void* data, std::size_t size) override {
    if (Fails(Call::kRead)) return Fail(Call::kRead);
    return read_.Read(fd, data, size);
  }
  int Close(int fd) override {
    const int result = sys_.Close(fd);  // the descriptor is released either way
    if (Fails(Call::kClose)) return Fail(Call::kClose);
    return result;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (Fails(Call::kRename)) return Fail(Call::kRename);
    return sys_.Rename(from, to);
  }
  int Remove(const std::string& path) override { return sys_.Remove(path); }

  int inPlaceOpens = 0;  // calls of OpenInPlace
  int modeAtCreation = -1;  // permission bits of the last new file, as made

 private:
  bool Fails(Call call) const { return faults_.count(call) != 0; }
  int Fail(Call call) const {
    errno = faults_.at(call);
    return -1;
  }
  std::map<Call, int> faults_;
  SaveCalls& sys_ = SystemSaveCalls();
  FileReadOps& read_ = SystemFileReadOps();
};
