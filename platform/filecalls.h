// The operating system's file calls under the careful save
// (platform/atomicfile.h) and under the reading of a settings file, each a
// seam through which tests inject failures (plain POSIX, no Qt).
#pragma once

#include <cstddef>
#include <string>

#include "engine/view/fileops.h"

// What a save needs to know of the file that it writes.
struct FileFacts {
  bool exists = false;
  bool regular = false;    // a plain file (not a folder, device or pipe)
  bool directory = false;
  int writeError = 0;      // 0: the user may write the file itself
  bool otherNames = false;  // the file has further names (hard links)
  unsigned mode = 0;       // permission bits
  unsigned owner = 0, group = 0;
};

// The calls through which a careful save touches the file system. Each
// returns -1 and sets errno on failure, as the POSIX calls do.
class SaveCalls {
 public:
  virtual ~SaveCalls() = default;
  // The file that `path` names once every symbolic link on the way to it is
  // followed (see the free FollowLinks below).
  virtual int FollowLinks(const std::string& path, std::string& target) = 0;
  // The facts of `path`, following no link; a missing file is no failure
  // (exists false).
  virtual int Inspect(const std::string& path, FileFacts& facts) = 0;
  // Creates a new, empty file beside `target` (same folder) that no one else
  // uses, under a short name of its own (so that any name that the folder
  // takes for `target` can be saved), and stores its path in `tmpPath`;
  // returns a descriptor. The file is open to its owner alone (mode 0600)
  // when `like` exists, until SetMode gives it that file's permissions; a
  // file for a new name gets the usual permissions of a new file. On
  // failure `tmpPath` may hold a name that was tried: it names no file of
  // this save.
  virtual int CreateTemp(const std::string& target, const FileFacts& like,
                         std::string& tmpPath) = 0;
  // Gives the file open as `fd` the owner and group of `like`; 0 when it has
  // them (already or now).
  virtual int CopyOwner(int fd, const FileFacts& like) = 0;
  // Gives the file open as `fd` the permission bits `mode`.
  virtual int SetMode(int fd, unsigned mode) = 0;
  // Makes what was written to the file open as `fd` last (fsync).
  virtual int Sync(int fd) = 0;
  // Makes the names in the folder that holds `path` last (fsync of the
  // folder), so that a rename in it survives a crash.
  virtual int SyncFolder(const std::string& path) = 0;
  // Opens the existing file `path` for writing and truncates it.
  virtual int OpenInPlace(const std::string& path) = 0;
  // One write of up to `size` bytes; the number of bytes written.
  virtual long Write(int fd, const void* data, std::size_t size) = 0;
  // Closes `fd`; the descriptor is released even when this fails.
  virtual int Close(int fd) = 0;
  // Gives the file `from` the name `to`, in place of any file of that name.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Removes the name `path`.
  virtual int Remove(const std::string& path) = 0;
};

// The operating system's own calls of a save.
SaveCalls& SystemSaveCalls();

// The operating system's own reading of a file (the open never waits).
FileReadOps& SystemFileReadOps();

// The file that `path` names once every symbolic link on the way to it is
// followed (a relative link read from the link's folder): `path` itself when
// it is no link or names nothing yet, the link's target, which may not exist
// yet, otherwise. -1 with errno on failure (ELOOP after 40 links).
int FollowLinks(const std::string& path, std::string& target);
