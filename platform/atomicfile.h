// The careful save: a file's new content goes to a new file beside it that
// replaces the old one only when complete, flushed to the device, closed,
// renamed over the old one and its folder flushed; one sequence for every
// save of the window and every output of the renderer, with the two
// policies that tell them apart (plain POSIX, no Qt).
#pragma once

#include <cstddef>
#include <string>

#include "engine/view/fileops.h"
#include "platform/filecalls.h"

// Where a save may write the existing file itself (in place) instead of a
// new file renamed over it.
enum class SavePolicy {
  // The window's saves (the settings file, the picture): in place where a
  // new file would lose what the old one is: when the file has further
  // names (hard links), when its owner and group cannot be given to a new
  // file, or when its folder takes no new file (EACCES, EPERM) although
  // the file itself may be written. Only then may a failed save leave the
  // file damaged.
  kInPlaceWhereNeeded,
  // The renderer's outputs: never in place, so that an unfinished or failed
  // output never damages the old file. The new file takes the old one's
  // group alone where its owner cannot be given; a folder that takes no
  // new file fails the open; further names of the old file keep the old
  // content.
  kNeverInPlace,
};

// Writes all `size` bytes at `data` to `fd`, offering again what a write
// did not take; success, or kWrite with the system's error number, or with
// error 0 when a write took nothing and reported no error (a full disk).
FileStatus WriteAll(SaveCalls& calls, int fd, const void* data, std::size_t size);

// One careful save of one file, in the steps Find, Open, Write (any number
// of times) and Commit; every failure is a step (kCreate, kWrite, kClose,
// kRename) with the system's error number. An unfinished new file is removed
// by Discard and by the destructor; the old file stays as it was until
// Commit renames the new one over it (in place: it is written directly).
class AtomicFile {
 public:
  explicit AtomicFile(SavePolicy policy, SaveCalls& calls = SystemSaveCalls());
  ~AtomicFile();  // Discard()
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Follows every symbolic link of `path` to the file that it names (the
  // link stays as it is; the file is written in its own folder) and finds
  // what that file is, making and changing nothing. kCreate on a failure (a
  // link loop, a folder that cannot be searched).
  FileStatus Find(const std::string& path);
  // After Find: the file that the name leads to, and what it is.
  const std::string& target() const { return target_; }
  const FileFacts& facts() const { return facts_; }
  // After Find: why the file found cannot be saved: an existing file that is
  // not a plain file (EISDIR for a folder, EACCES otherwise), or that the
  // user may not write (the system's reason). kCreate, or success.
  FileStatus Refusal() const;

  // After Find: refuses as Refusal does, then makes the file that takes the
  // bytes: a new file beside the target, readable by its owner alone until
  // it has the old file's owner and group (see SavePolicy) and then its
  // permissions; or, where the policy says so, the target itself truncated.
  // kCreate on a failure, after which nothing is left behind.
  FileStatus Open();
  // After a successful Open: the descriptor that takes the bytes (for
  // seeking; the bytes go through Write or WriteAll on the same calls).
  int fd() const { return fd_; }
  // After a successful Open: the file is written in place.
  bool inPlace() const { return inPlace_; }

  // Appends `size` bytes (WriteAll). A failure leaves the file open: Discard
  // or the destructor throws it away.
  FileStatus Write(const void* data, std::size_t size);
  // Flushes the file to the device (kWrite), closes it (kClose), renames it
  // over the target (kRename) and flushes the folder (kWrite); in place only
  // the flush and the close. A failure before the rename throws the new
  // file away; a failed flush of the folder leaves the complete file in
  // place.
  FileStatus Commit();
  // Closes the file and removes a new file that was not put in place; a
  // file written in place keeps what it received.
  void Discard();

 private:
  SavePolicy policy_;
  SaveCalls& calls_;
  std::string target_;
  FileFacts facts_;
  std::string tmp_;  // the new file, until it is put in place
  int fd_ = -1;
  bool inPlace_ = false;
};

// Find, Open, one Write and Commit of `size` bytes at `data` as the whole
// content of `path`.
FileStatus SaveWholeFile(const std::string& path, const void* data, std::size_t size,
                         SavePolicy policy, SaveCalls& calls = SystemSaveCalls());

// The save of whole files by SaveWholeFile with one policy on `calls`.
class CarefulSave final : public FileSaveOps {
 public:
  explicit CarefulSave(SavePolicy policy, SaveCalls& calls = SystemSaveCalls())
      : policy_(policy), calls_(calls) {}
  FileStatus SaveWhole(const std::string& path, const void* data, std::size_t size) override {
    return SaveWholeFile(path, data, size, policy_, calls_);
  }

 private:
  SavePolicy policy_;
  SaveCalls& calls_;
};

// The window's save of a whole file (SavePolicy::kInPlaceWhereNeeded) on the
// system's own calls.
FileSaveOps& SystemFileSaveOps();
