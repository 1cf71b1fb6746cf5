// The files that sorapika-render writes.
#pragma once

#include <QIODevice>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/render_options.h"
#include "platform/picturestream.h"

// One output named on the command line: a new file put in place by Commit,
// or a pipe, device or standard output ("-") written directly.
struct Output {
  Output(std::string option, std::string path, SaveCalls& calls = SystemSaveCalls());

  std::string option;  // "--png", ...
  std::string path;    // as given
  std::unique_ptr<OutputFile> file;
  QIODevice* device = nullptr;

  // What the output is, before anything is drawn: ends the run (RunEnd)
  // with status 2 on a terminal, with status 1 and the system's reason on a
  // name that leads nowhere (a link loop).
  void Examine();
  // Examine without ending the run: 0, or the status that Examine would end
  // it with, its reason printed.
  int Check();
  // Opens it (a pipe: once its reader comes, or until `interrupted()`
  // names a signal); false after printing the reason, or with `*signal`
  // set when a signal ended the wait.
  template <typename Interrupted>
  bool Open(Interrupted interrupted, int* signal) {
    device = file->Open([&] { return (*signal = interrupted()) == 0; });
    if (device != nullptr) return true;
    if (*signal == 0) ReportFailure();
    return false;
  }
  // Completes it; false after printing the reason.
  bool Commit();
  // Prints "sorapika-render: <path>: <the system's reason>" for the last
  // failure.
  void ReportFailure() const;
  // The name in messages: the path, or "standard output" for "-".
  std::string Shown() const;
};

// The outputs of a run. A new file not yet put in place goes with its
// Output (OutputFile's destructor).
struct Outputs {
  std::optional<Output> bmp, png, counts;

  // Examines every output of `o` (see Output::Examine), and refuses with
  // status 2 a BMP that can only be written in its own order (bottom row
  // first) beside a PNG, which is written top row first.
  explicit Outputs(const Options& o);
  // Opens every output, pipes first (their readers may come late; a signal
  // taken from `endings` while waiting ends the wait); 0, 1 after printing
  // the reason, or the signal as a negative number.
  int Open(const sigset_t& endings);
  // Open, then the row writers of a width x height picture for the BMP and the
  // PNG that there are (see NewRenderPngWriter); 0, or as Open, or 1 after
  // printing the reason of a writer that could not start.
  int OpenWithWriters(const sigset_t& endings, int width, int height, unsigned threads,
                      std::unique_ptr<PictureRowWriter>& bmpWriter, std::unique_ptr<PictureRowWriter>& pngWriter);
};

// The PNG writer of a width x height picture on `device` for a run of `threads`
// compute threads (at least 1): zlib's fastest level,
// at which the rows go into the file as fast as they are computed, deflated
// by up to 4 threads beside the compute threads, one fewer than them (the
// file's bytes do not depend on it). Null when its threads cannot start.
std::unique_ptr<PictureRowWriter> NewRenderPngWriter(QIODevice* device, int width, int height, unsigned threads);

// The settings file, the outputs and any other file of the run: two names
// that lead to one file are refused with status 2.
void RefuseSameFiles(const Options& o);

// The counts as little-endian int32, written a block at a time; false on a
// failed write or when `stop` turns true between blocks.
template <typename Stop>
bool WriteCounts(QIODevice& device, const std::vector<std::int32_t>& grid, Stop stop) {
  constexpr std::size_t kBlock = 1 << 16;
  std::vector<char> bytes;
  for (std::size_t at = 0; at < grid.size(); at += kBlock) {
    if (stop()) return false;
    const std::size_t n = std::min(kBlock, grid.size() - at);
    bytes.resize(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = static_cast<std::uint32_t>(grid[at + i]);
      for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
    }
    if (device.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
      return false;
    }
  }
  return true;
}
