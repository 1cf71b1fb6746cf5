// The settings file's operations with one of them made to fail: the chosen
// call fails with the chosen errno (or the write stores one byte less than
// asked, reporting no error); everything else is the system's own.
#pragma once

#include <cerrno>
#include <string>

#include "engine/settings.h"

class FaultyRecordOps final : public RecordFileOps {
 public:
  enum class Call { kCreateTemp, kWrite, kShortWrite, kClose, kRename, kOpenRead, kRead };
  FaultyRecordOps(Call call, int error) : call_(call), error_(error) {}

  int CreateTemp(const std::string& target, std::string& tmp) override {
    if (call_ == Call::kCreateTemp) return Fail();
    return sys_.CreateTemp(target, tmp);
  }
  int OpenRead(const std::string& path) override {
    if (call_ == Call::kOpenRead) return Fail();
    return sys_.OpenRead(path);
  }
  long Write(int fd, const void* data, std::size_t size) override {
    if (call_ == Call::kWrite) return Fail();
    if (call_ == Call::kShortWrite) return sys_.Write(fd, data, size - 1);
    return sys_.Write(fd, data, size);
  }
  long Read(int fd, void* data, std::size_t size) override {
    if (call_ == Call::kRead) return Fail();
    return sys_.Read(fd, data, size);
  }
  int Close(int fd) override {
    const int result = sys_.Close(fd);  // the descriptor is released either way
    if (call_ == Call::kClose) return Fail();
    return result;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (call_ == Call::kRename) return Fail();
    return sys_.Rename(from, to);
  }
  int Remove(const std::string& path) override { return sys_.Remove(path); }

 private:
  int Fail() const {
    errno = error_;
    return -1;
  }
  Call call_;
  int error_;
  RecordFileOps& sys_ = SystemRecordFileOps();
};
