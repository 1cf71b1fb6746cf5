// The file operations through which the engine's files (the settings file)
// are read and saved. The engine makes no system calls of its own: the
// platform supplies these operations (platform/filecalls.h: the system's
// own; platform/atomicfile.h: the careful save), and tests supply them with
// failures injected.
#pragma once

#include <cstddef>
#include <string>

// The step of a file operation that failed. kRename, putting a new file in
// place of the old one, comes only from a save (FileSaveOps).
enum class FileStep { kNone, kCreate, kWrite, kClose, kOpen, kRead, kRename };

// Success (step kNone) or the failed step with the system's error number.
// A write that stores fewer bytes than asked, or a read that gets fewer, has
// error 0 when the system reported none.
struct FileStatus {
  FileStep step = FileStep::kNone;
  int error = 0;
  bool ok() const { return step == FileStep::kNone; }
};

// The reading of an existing file. Each call returns -1 and sets errno on
// failure, as the POSIX calls do.
class FileReadOps {
 public:
  virtual ~FileReadOps() = default;
  // Opens the existing file `path` for reading, without waiting: a pipe
  // without a writer, or a terminal, gives a short read at once instead of
  // blocking; a descriptor.
  virtual int OpenRead(const std::string& path) = 0;
  // One read of up to `size` bytes into `data`; the number of bytes read (a
  // regular file gives all of them unless it is shorter).
  virtual long Read(int fd, void* data, std::size_t size) = 0;
  // Closes `fd`; the descriptor is released even when this fails.
  virtual int Close(int fd) = 0;
};

// The save of a whole file.
class FileSaveOps {
 public:
  virtual ~FileSaveOps() = default;
  // Makes `size` bytes at `data` the whole content of the file `path`;
  // success, or the failed step (kCreate, kWrite, kClose, kRename) with the
  // system's error number. What a failure leaves of an existing file is the
  // implementation's to say (platform/atomicfile.h: the old file whole,
  // unless it had to be written in place).
  virtual FileStatus SaveWhole(const std::string& path, const void* data, std::size_t size) = 0;
};
