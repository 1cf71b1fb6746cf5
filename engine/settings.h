// The picture settings record, its defaults, its 112-byte file layout and
// the reading and writing of a settings file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/extended.h"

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
// Settings file I/O.

// The step of a settings-file operation that failed.
enum class FileStep { kNone, kCreate, kWrite, kClose, kOpen, kRead };

// Success (step kNone) or the failed step with the system's error number.
// A write that stores fewer bytes than asked, or a read that gets fewer, has
// error 0 when the system reported none.
struct FileStatus {
  FileStep step = FileStep::kNone;
  int error = 0;
  bool ok() const { return step == FileStep::kNone; }
};

// The operations through which a settings file is touched. Each returns -1
// and sets errno on failure, as the POSIX calls of the same names do. Tests
// derive from it to inject failures.
class RecordFileOps {
 public:
  virtual ~RecordFileOps() = default;
  // Creates a new, empty file beside `target` (same folder) that no one else
  // uses and stores its name in `tmpPath`; returns a descriptor.
  virtual int CreateTemp(const std::string& target, std::string& tmpPath) = 0;
  virtual int OpenRead(const std::string& path) = 0;
  virtual long Write(int fd, const void* data, std::size_t size) = 0;
  virtual long Read(int fd, void* data, std::size_t size) = 0;
  virtual int Close(int fd) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
};

// The operating system's own file operations.
RecordFileOps& SystemRecordFileOps();

// Writes the 112 bytes of `rec` to `path` in one write. The bytes go to a new
// file in the same folder, which replaces `path` only after the write and the
// close have succeeded; on any failure `path` is untouched and the new file
// is removed. A failed rename is reported as a failure of the create step.
FileStatus WriteSettingFile(const std::string& path, const TSettingRec& rec,
                            RecordFileOps& ops = SystemRecordFileOps());

// Reads the first 112 bytes of an existing file in one read and decodes them
// into `rec`. A file shorter than 112 bytes fails in the read step (after
// which the file is closed); a failed close delivers no record. `rec` is
// written only on success.
FileStatus ReadSettingFile(const std::string& path, TSettingRec& rec,
                           RecordFileOps& ops = SystemRecordFileOps());
