// Picture files of any size written row by row, so that a large picture is
// never held whole: a 24-bit BMP in the window's layout and an 8-bit RGB PNG.
#pragma once

#include <QIODevice>
#include <QString>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/atomicfile.h"
#include "platform/picturefile.h"

// The size in bytes of a 24-bit BMP file of width x height pixels: a 54-byte
// header and the rows, each padded to a multiple of four bytes.
std::uint64_t BmpFileSize(int width, int height);

// The largest file a BMP can describe: its size field has 32 bits.
inline constexpr std::uint64_t kBmpMaxFileSize = 0xFFFFFFFFu;

// Writes one picture file row by row onto a device. Row r = 0 is the bottom
// row; a row is `width` pixels of red, green, blue bytes, column 0 first.
class PictureRowWriter {
 public:
  virtual ~PictureRowWriter() = default;
  // Writes row `r`; false when the device fails or the row is not one that
  // the format can take now (every row once; see each writer for the order).
  virtual bool WriteRow(int r, const std::uint8_t* rgb) = 0;
  // Completes the file once every row is written; false on a failure.
  virtual bool Finish() = 0;
};

// A 24-bit uncompressed bottom-up BMP at 96 dots per inch, byte for byte as
// the window's picture save writes the same picture. Rows may come in any
// order: a row that is not next in the file is written at its place, so the
// device must then allow seeking. The header is written at once; nullptr
// when it cannot be, or when the file would pass kBmpMaxFileSize.
std::unique_ptr<PictureRowWriter> NewBmpRowWriter(QIODevice* device, int width, int height);

// An 8-bit RGB PNG, not interlaced, rows unfiltered, with a 96 dots per
// inch physical size, its image data deflated in blocks by `workers` threads
// of its own (ParallelPngEncoder; 0: in the calling thread), for pictures
// whose rows come faster than one thread compresses them. Rows come top-down
// (r = height - 1 first). `level` is zlib's compression level (0..9).
// nullptr when the header cannot be written.
std::unique_ptr<PictureRowWriter> NewParallelPngRowWriter(QIODevice* device, int width, int height,
                                                          int level, unsigned workers);

// One of the renderer's files, named by the user: a regular file (or a name
// not yet taken) is written as an AtomicFile under SavePolicy::kNeverInPlace
// (a new file beside it, a symbolic link followed to the file that it
// names, put in place by Commit), so that a large file is streamed, never
// held, and an unfinished or failed one never replaces the old file. An
// existing file that is not a regular one (a pipe, a device) is written
// directly, from its start, and never replaced or removed; so is standard
// output. Every failure keeps the system's error number.
class OutputFile {
 public:
  explicit OutputFile(SaveCalls& calls = SystemSaveCalls());
  ~OutputFile();  // an unfinished new file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Finds what `path` leads to, without making or changing anything; a
  // device is opened here (so that a terminal can be told), a pipe is not.
  // False with error() set when the name leads nowhere (a link loop).
  bool Examine(const std::string& path);
  // The same for the open descriptor `fd` (standard output), which is
  // written directly and never closed.
  bool ExamineDescriptor(int fd);

  // After Examine: the output is a terminal.
  bool terminal() const { return terminal_; }
  // After Examine: bytes can only go in the file's order (no seeking).
  bool sequential() const { return sequential_; }
  // After Examine: an existing file that is not regular, or a descriptor.
  bool direct() const { return direct_; }

  // Opens a pipe (waiting for its reader while `keepWaiting()` holds), or
  // makes the new file; the device that takes the bytes, or nullptr with
  // error() set (EINTR when keepWaiting() turned false).
  template <typename KeepWaiting>
  QIODevice* Open(KeepWaiting keepWaiting) {
    while (pipeWaiting_) {
      if (!TryOpenPipe()) return nullptr;
      if (pipeWaiting_ && !keepWaiting()) {
        error_ = EINTR;
        return nullptr;
      }
    }
    return OpenNow();
  }
  QIODevice* Open() {
    return Open([] { return true; });
  }

  // Writes out what is still buffered; for a new file also flushes it to
  // the device, closes it, puts it in place and flushes its folder. False
  // with error() set on any failure; an unfinished new file is then removed
  // (a failure after the rename leaves the complete file in place).
  bool Commit();
  // Throws away a new file; a direct output keeps what it received.
  void Discard();

  // The system's error number of the last failure (0: none, or a failure
  // without one).
  int error() const { return error_; }

 private:
  bool ExamineDirect(const std::string& path, const struct stat& st);
  bool TryOpenPipe();
  QIODevice* OpenNow();
  void Fail(int error) { error_ = error; }

  SaveCalls& calls_;
  AtomicFile file_;      // a regular file or a new name
  std::string target_;   // a direct output: what the name leads to
  int fd_ = -1;          // the descriptor that takes the bytes
  bool ownFd_ = true;    // false: a descriptor given by the caller
  bool terminal_ = false, sequential_ = false, direct_ = false;
  bool pipeWaiting_ = false;
  int error_ = 0;
  std::unique_ptr<QIODevice> device_;
};
