// The check of a complete PNG file, read through chunk by chunk (no Qt, no
// decoding).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/pngstream.h"

namespace {

std::uint32_t GetBe(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

// The bytes of a file read in order, a block at a time.
class FileReader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  // Exactly n bytes into `data`; false when the file ends first or fails.
  bool Read(std::uint8_t* data, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd_, data, n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      data += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // True at the end of the file.
  bool AtEnd() {
    std::uint8_t byte;
    ssize_t got;
    do got = ::read(fd_, &byte, 1);
    while (got < 0 && errno == EINTR);
    return got == 0;
  }

 private:
  int fd_;
};

bool IsCompletePng(FileReader& in, std::uint32_t width, std::uint32_t height) {
  std::uint8_t signature[sizeof kPngSignature];
  if (!in.Read(signature, sizeof signature) || std::memcmp(signature, kPngSignature, sizeof kPngSignature) != 0) {
    return false;
  }
  constexpr std::uint32_t kMaxChunk = 0x7FFFFFFF;  // the format's own bound
  std::vector<std::uint8_t> block(std::size_t{1} << 16);
  for (bool first = true;; first = false) {
    std::uint8_t head[8];
    if (!in.Read(head, sizeof head)) return false;
    const std::uint32_t length = GetBe(head);
    if (length > kMaxChunk) return false;
    const bool ihdr = std::memcmp(head + 4, "IHDR", 4) == 0;
    const bool iend = std::memcmp(head + 4, "IEND", 4) == 0;
    if (first != ihdr || (ihdr && length != 13) || (iend && length != 0)) return false;
    uLong crc = crc32(0L, head + 4, 4);
    for (std::uint32_t left = length; left > 0;) {
      const std::size_t n = std::min<std::size_t>(left, block.size());
      if (!in.Read(block.data(), n)) return false;
      if (ihdr && (GetBe(block.data()) != width || GetBe(block.data() + 4) != height)) return false;
      crc = crc32(crc, block.data(), static_cast<uInt>(n));
      left -= static_cast<std::uint32_t>(n);
    }
    std::uint8_t tail[4];
    if (!in.Read(tail, sizeof tail) || GetBe(tail) != static_cast<std::uint32_t>(crc)) return false;
    if (iend) return in.AtEnd();
  }
}

}  // namespace

bool IsCompletePngFile(const std::string& path, std::uint32_t width, std::uint32_t height) {
  // Without blocking: a pipe of that name is no complete file.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  FileReader in(fd);
  const bool complete = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IsCompletePng(in, width, height);
  ::close(fd);
  return complete;
}

