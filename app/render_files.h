// Which file a name leads to, so that the renderer can refuse two of its
// files (inputs or outputs) that are one and the same file, however they
// are named (plain C++, no Qt).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// What a name leads to once every symbolic link is followed: an existing
// file by its device and inode; a file not made yet by its folder's device
// and inode and its last name component. Two names lead to the same file
// exactly when their keys are equal and known.
struct FileKey {
  bool known = false;    // false: the name leads nowhere that can be told
  bool exists = false;   // true: dev/ino are the file's own
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;      // the last component of a new file, else empty
  int error = 0;         // errno when not known

  bool operator==(const FileKey& other) const {
    return known && other.known && exists == other.exists && dev == other.dev &&
           ino == other.ino && name == other.name;
  }
};

// The key of `path`, following symbolic links (a dangling link leads to the
// new file that it names). A name through a missing folder, a link loop or a
// folder that cannot be searched gives a key that is not known, with the
// system's error: such a name matches no other, and its own open reports it.
FileKey KeyOf(const std::string& path);

// The key of the file open as `fd` (standard output for "-").
FileKey KeyOfDescriptor(int fd);

// One file of a run: the option that names it and the name as given. The
// name "-" stands for standard output.
struct NamedFile {
  std::string option;  // "--png", "--settings", ...
  std::string path;
};

// The reason to refuse a run in which two of `files` lead to the same file
// ("--png b is the same file as --bmp a"), naming the first such pair in
// the order given; empty when every file is a different one.
std::optional<std::string> SameFileProblem(const std::vector<NamedFile>& files);

// The files of a run that the frame files of a movie may not be: each
// one's key is found once, then each frame's name is told against them all
// as it is made (a movie may have millions of frames, whose names are never
// kept together).
class FrameNameCheck {
 public:
  // A file of the run; "-" is standard output.
  void Add(const NamedFile& file);
  // The file open as `fd` (standard input, read by an option given "-"),
  // named by `file` in messages.
  void AddDescriptor(const NamedFile& file, int fd);
  // Why `name` cannot be a frame's file, as "<name> is ...": "an empty
  // name", "a folder", or "the same file as --y4m m.y4m"; nothing when it
  // can. A name is the same file as one of the run's when the two are the
  // same text, lead to the same file (see FileKey), or, where either cannot
  // be told, are the same path once made absolute and normal. "-" is
  // standard output. One stat a name where neither the name nor a new file
  // of the run is there.
  std::optional<std::string> Problem(const std::string& name) const;

 private:
  struct Fixed {
    NamedFile file;
    FileKey key;
    std::string normal;  // the absolute normal path, empty for a descriptor
    bool byText;         // false: an input read as "-", told by its key alone
  };
  std::vector<Fixed> fixed_;
};
