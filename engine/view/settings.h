// The picture settings record, its defaults, its 112-byte file layout and
// the reading and writing of a settings file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/number/extended.h"

inline constexpr std::size_t kSettingRecSize = 112;
using SettingBytes = std::array<std::uint8_t, kSettingRecSize>;

// Everything that defines a picture. Copying the record copies the two gaps.
// The Boolean bytes hold what was stored; any non-zero byte means true.
struct TSettingRec {
  Extended kaisiR = 0;  // start corner (bottom-left pixel), real part
  Extended kaisiI = 0;  // start corner, imaginary part
  Extended kasanR = 0;  // Julia constant, real part
  Extended kasanI = 0;  // Julia constant, imaginary part
  Extended range = 0;   // width and height of the viewed square
  std::array<std::uint8_t, 2> gap1{};  // file offset 50
  std::int32_t aka = 0, midori = 0, ao = 0;  // set colour
  std::int32_t sh1R = 0, sh1G = 0, sh1B = 0;  // outer colour
  std::int32_t kyoukai = 0;  // boundary selector: boundary = kyoukai * 32 + 31
  std::int32_t rn = 0, rc = 0, gn = 0, gc = 0, bn = 0, bc = 0;  // colour ramps
  std::int32_t kakudai = 0;  // zoom selector of a click
  std::uint8_t hanten = 0;   // invert colours
  std::uint8_t mandel = 0;   // true: Mandelbrot set, false: Julia set
  std::array<std::uint8_t, 2> gap2{};  // file offset 110
};

// Sets every field of `rec` to the built-in default and both gaps to zero.
void DefaultSetting(TSettingRec& rec);

// The record laid out as a settings file holds it; the gaps come from `rec`.
SettingBytes EncodeSettingRec(const TSettingRec& rec);

// The inverse of EncodeSettingRec: every field and both gaps as they stand.
TSettingRec DecodeSettingRec(const SettingBytes& bytes);

// True when the two records encode to the same 112 bytes.
bool SameRecord(const TSettingRec& a, const TSettingRec& b);

// The current settings and the three memory slots.
extern TSettingRec settei, kioku1, kioku2, kioku3;

// ---------------------------------------------------------------------------
// Settings file I/O, and the careful save of a whole file.

// The step of a file operation that failed. kRename, putting a new file in
// place of the old one, comes only from WriteFileContents.
enum class FileStep { kNone, kCreate, kWrite, kClose, kOpen, kRead, kRename };

// Success (step kNone) or the failed step with the system's error number.
// A write that stores fewer bytes than asked, or a read that gets fewer, has
// error 0 when the system reported none.
struct FileStatus {
  FileStep step = FileStep::kNone;
  int error = 0;
  bool ok() const { return step == FileStep::kNone; }
};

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

// The operations through which a settings or picture file is touched. Each
// returns -1 and sets errno on failure, as the POSIX calls do. Tests derive
// from it to inject failures.
class RecordFileOps {
 public:
  virtual ~RecordFileOps() = default;
  // The file that `path` names once every symbolic link on the way to it is
  // followed (a relative link read from the link's folder): `path` itself
  // when it is no link or names nothing yet, the link's target, which may not
  // exist yet, otherwise.
  virtual int FollowLinks(const std::string& path, std::string& target) = 0;
  // The facts of `path`, following no link; a missing file is no failure
  // (exists false).
  virtual int Inspect(const std::string& path, FileFacts& facts) = 0;
  // Creates a new, empty file beside `target` (same folder) that no one else
  // uses, under a short name of its own (so that any name that the folder
  // takes for `target` can be saved), and stores its path in `tmpPath`;
  // returns a descriptor. The file is open to its owner alone (mode 0600)
  // when `like` exists, until SetMode gives it that file's permissions; a
  // file for a new name gets the usual permissions of a new file.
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
  virtual int OpenRead(const std::string& path) = 0;
  virtual long Write(int fd, const void* data, std::size_t size) = 0;
  virtual long Read(int fd, void* data, std::size_t size) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
};

// The operating system's own file operations.
RecordFileOps& SystemRecordFileOps();

// Makes `size` bytes at `data` the whole content of the file `path`, as a
// careful editor saves:
// - a symbolic link is followed, and the file that it names is written (in
//   that file's folder); the link stays as it is;
// - the bytes go to a new file beside it, readable by its owner alone until
//   it takes the old file's permissions, owner and group; it replaces the
//   old file only after the write, the flush to the device (Sync) and the
//   close have succeeded, and the folder is flushed after the rename; on any
//   failure before the rename the old file is untouched and the new file
//   removed;
// - the file itself is truncated and written (in place) when a new file
//   would lose what the old one is: when it has other names (hard links),
//   when its owner or group cannot be given to a new file, or when no new
//   file may be made in its folder (access refused) although the file itself
//   may be written. Only then may a failed write leave it damaged.
// An existing file that is not a plain file, or that the user may not write,
// is refused in the create step (EISDIR for a folder, EACCES otherwise).
// Steps: kCreate (following links, examining, creating or opening, giving
// the new file its permissions), kWrite (a failed flush of the file, or of
// the folder after the rename, included), kClose, kRename.
FileStatus WriteFileContents(const std::string& path, const void* data, std::size_t size,
                             RecordFileOps& ops = SystemRecordFileOps());

// Writes the 112 bytes of `rec` to `path` with WriteFileContents. A failed
// rename is reported as a failure of the create step.
FileStatus WriteSettingFile(const std::string& path, const TSettingRec& rec,
                            RecordFileOps& ops = SystemRecordFileOps());

// Reads the first 112 bytes of an existing file in one read and decodes them
// into `rec`. A file shorter than 112 bytes fails in the read step (after
// which the file is closed); a failed close delivers no record. `rec` is
// written only on success.
FileStatus ReadSettingFile(const std::string& path, TSettingRec& rec,
                           RecordFileOps& ops = SystemRecordFileOps());
