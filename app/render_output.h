// The files that sorapika-render writes.
#pragma once

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/picturestream.h"

// One output file: written under a new name, put in place by Commit.
struct Output {
  std::string path;
  std::unique_ptr<PictureSink> sink = StreamingPictureSink();
  QIODevice* device = nullptr;

  bool Open() { return (device = sink->Open(QString::fromStdString(path))) != nullptr; }
};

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

