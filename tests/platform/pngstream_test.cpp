// The PNG whose image data is deflated in blocks on several threads: a valid
// file chunk by chunk (lengths, CRCs, one zlib stream whose Adler-32 and end
// zlib checks), read back by libpng with the pixels that were given, for
// any block count, level and number of workers; a failing sink reported.
// The check of a complete PNG file of a given size.
#include "platform/pngstream.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A picture whose colours vary enough that blocks do not all compress alike:
// [r][x][component], r = 0 the bottom row.
std::vector<std::uint8_t> Pattern(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t noise = 12345;
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(r) * width + x) * 3];
      noise = noise * 1103515245u + 12345u;
      p[0] = static_cast<std::uint8_t>(x * 7 + r);
      p[1] = static_cast<std::uint8_t>((r / 9) * 13 + 1);
      p[2] = (x / 5 + r / 3) % 4 == 0 ? static_cast<std::uint8_t>(noise >> 24) : 0;
    }
  }
  return rgb;
}

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& rgb, int width, int height, int level,
                                 unsigned workers) {
  std::vector<std::uint8_t> file;
  ParallelPngEncoder encoder(
      [&](const std::uint8_t* data, std::size_t n) {
        file.insert(file.end(), data, data + n);
        return true;
      },
      width, height, level, workers);
  EXPECT_EQ(encoder.workerCount(), workers);
  EXPECT_TRUE(encoder.Begin());
  for (int r = height - 1; r >= 0; --r) {
    EXPECT_TRUE(encoder.WriteRow(r, &rgb[static_cast<std::size_t>(r) * width * 3])) << r;
  }
  EXPECT_TRUE(encoder.Finish());
  return file;
}

std::uint32_t Be(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

struct Chunks {
  std::vector<std::string> types;
  std::vector<std::uint8_t> idat;  // the IDAT chunks' data joined
  bool ok = false;
};

// Walks the chunks, checking each length and CRC.
Chunks Walk(const std::vector<std::uint8_t>& file) {
  Chunks c;
  static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSig, 8) != 0) return c;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t n = Be(&file[at]);
    if (at + 12 + n > file.size()) return c;
    const std::uint8_t* type = &file[at + 4];
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, 4 + n);
    if (crc != Be(&file[at + 8 + n])) return c;
    c.types.emplace_back(reinterpret_cast<const char*>(type), 4);
    if (c.types.back() == "IDAT") c.idat.insert(c.idat.end(), type + 4, type + 4 + n);
    at += 12 + n;
  }
  c.ok = at == file.size();
  return c;
}

// The image data inflated by zlib, which checks the header and the Adler-32;
// empty when the stream is not one whole zlib stream.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& z) {
  std::vector<std::uint8_t> out(1 << 16);
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return {};
  s.next_in = const_cast<std::uint8_t*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  std::size_t done = 0;
  int e = Z_OK;
  while (e == Z_OK) {
    if (done == out.size()) out.resize(2 * out.size());
    s.next_out = out.data() + done;
    s.avail_out = static_cast<uInt>(out.size() - done);
    e = inflate(&s, Z_NO_FLUSH);
    done = out.size() - s.avail_out;
  }
  const bool whole = e == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  if (!whole) return {};
  out.resize(done);
  return out;
}

// The pixels as libpng reads them, top row first.
std::vector<std::uint8_t> ReadPng(const std::vector<std::uint8_t>& file, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return out;
}

struct Case {
  int width, height, level;
  unsigned workers;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.width << "x" << c.height << " level " << c.level << ", " << c.workers << " workers";
}

class ParallelPng : public ::testing::TestWithParam<Case> {};

TEST_P(ParallelPng, AValidFileWithThePixelsGiven) {
  const Case c = GetParam();
  const std::vector<std::uint8_t> rgb = Pattern(c.width, c.height);
  const std::vector<std::uint8_t> file = Encode(rgb, c.width, c.height, c.level, c.workers);
  const Chunks chunks = Walk(file);
  ASSERT_TRUE(chunks.ok) << "a chunk's length or CRC is wrong";
  ASSERT_GE(chunks.types.size(), 4u);
  EXPECT_EQ(chunks.types.front(), "IHDR");
  EXPECT_EQ(chunks.types[1], "pHYs");
  EXPECT_EQ(chunks.types.back(), "IEND");
  for (std::size_t i = 2; i + 1 < chunks.types.size(); ++i) EXPECT_EQ(chunks.types[i], "IDAT");

  // One zlib stream holding every row, each with filter byte 0, top row first.
  const std::vector<std::uint8_t> raw = Inflate(chunks.idat);
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(c.width);
  ASSERT_EQ(raw.size(), rowBytes * c.height);
  for (int i = 0; i < c.height; ++i) {
    const int r = c.height - 1 - i;
    ASSERT_EQ(raw[i * rowBytes], 0) << i;
    ASSERT_EQ(std::memcmp(&raw[i * rowBytes + 1], &rgb[static_cast<std::size_t>(r) * c.width * 3], rowBytes - 1), 0)
        << "row " << r;
  }

  int width = 0, height = 0;
  const std::vector<std::uint8_t> read = ReadPng(file, width, height);
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);
  for (int i = 0; i < c.height; ++i) {
    const int r = c.height - 1 - i;
    ASSERT_EQ(std::memcmp(&read[static_cast<std::size_t>(i) * c.width * 3], &rgb[static_cast<std::size_t>(r) * c.width * 3],
                          static_cast<std::size_t>(c.width) * 3),
              0)
        << "row " << r;
  }
}

// One row; one block; rows that make several blocks (256 KiB each) with a
// short last one; rows longer than a block; levels 0 (stored), 1, 6, 9; the
// blocks compressed in the calling thread or by one or several workers.
INSTANTIATE_TEST_SUITE_P(Files, ParallelPng,
                         ::testing::Values(Case{1, 1, 1, 0}, Case{3, 2, 1, 2}, Case{400, 400, 1, 0},
                                           Case{400, 400, 1, 3}, Case{1000, 301, 6, 4},
                                           Case{701, 250, 9, 1}, Case{90000, 3, 1, 2},
                                           Case{517, 333, 0, 2}));

// The blocks do not lose much against one stream: each starts from the
// 32 KiB before it.
TEST(ParallelPng, BlocksCompressAboutAsWellAsOneStream) {
  const int w = 1000, h = 600;
  const std::vector<std::uint8_t> rgb = Pattern(w, h);
  const std::vector<std::uint8_t> parallel = Encode(rgb, w, h, 6, 3);
  std::vector<std::uint8_t> raw;
  for (int r = h - 1; r >= 0; --r) {
    raw.push_back(0);
    raw.insert(raw.end(), &rgb[static_cast<std::size_t>(r) * w * 3], &rgb[static_cast<std::size_t>(r + 1) * w * 3]);
  }
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> one(n);
  ASSERT_EQ(compress2(one.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
  EXPECT_LT(static_cast<double>(Walk(parallel).idat.size()), 1.02 * static_cast<double>(n));
}

// A sink that fails makes the call that reaches it fail, and every call
// after it; rows out of order are refused.
TEST(ParallelPng, FailuresAreReported) {
  const int w = 600, h = 400;  // several blocks
  const std::vector<std::uint8_t> rgb = Pattern(w, h);
  for (const int failAt : {0, 2, 5, 9}) {
    for (const unsigned workers : {0u, 2u}) {
      int writes = 0;
      ParallelPngEncoder encoder([&](const std::uint8_t*, std::size_t) { return writes++ < failAt; }, w, h, 1,
                                 workers);
      bool ok = encoder.Begin();
      for (int r = h - 1; r >= 0 && ok; --r) ok = encoder.WriteRow(r, &rgb[static_cast<std::size_t>(r) * w * 3]);
      if (ok) ok = encoder.Finish();
      EXPECT_FALSE(ok) << failAt << " " << workers;
      EXPECT_FALSE(encoder.Finish());
      EXPECT_FALSE(encoder.WriteRow(0, rgb.data()));
    }
  }
  ParallelPngEncoder encoder([](const std::uint8_t*, std::size_t) { return true; }, 4, 3, 1, 1);
  ASSERT_TRUE(encoder.Begin());
  EXPECT_FALSE(encoder.WriteRow(0, rgb.data()));  // the top row comes first
  EXPECT_TRUE(encoder.WriteRow(2, rgb.data()));
  EXPECT_FALSE(encoder.Finish());                 // rows missing
}

// --- Complete PNG files -----------------------------------------------------

// The file with `bytes`, in a folder of the test's own.
class CompletePng : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("sorapika-completepng-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::vector<std::uint8_t>& bytes) const {
    const std::string path = (dir_ / "f.png").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path dir_;
};

// Offsets of the chunks of `file`: where each chunk's length field starts.
std::vector<std::size_t> ChunkStarts(const std::vector<std::uint8_t>& file) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 8; at + 12 <= file.size(); at += 12 + Be(&file[at])) starts.push_back(at);
  return starts;
}

// The chunk `type` with `data` and its right CRC.
std::vector<std::uint8_t> Chunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> c(4);
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) c[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, c.data() + 4, static_cast<uInt>(c.size() - 4));
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  return c;
}

// Each fault of a file made by the encoder, and the file itself: only the
// whole file of the asked size is complete.
TEST_F(CompletePng, OnlyAWholeFileOfTheSizeIsComplete) {
  const int width = 40, height = 30;
  // Rows enough for several IDAT chunks, one of them larger than a read.
  const std::vector<std::uint8_t> good = Encode(Pattern(width, height * 20), width, height * 20, 0, 2);
  const std::vector<std::size_t> starts = ChunkStarts(good);
  ASSERT_GE(starts.size(), 4u);
  const std::size_t iend = starts.back();
  ASSERT_EQ(std::memcmp(&good[iend + 4], "IEND", 4), 0);
  std::size_t bigIdat = 0;
  for (const std::size_t at : starts) {
    if (std::memcmp(&good[at + 4], "IDAT", 4) == 0 && Be(&good[at]) > (1u << 16)) bigIdat = at;
  }
  ASSERT_NE(bigIdat, 0u) << "no IDAT chunk larger than one read";
  const std::uint32_t h = static_cast<std::uint32_t>(height * 20);
  EXPECT_TRUE(IsCompletePngFile(Write(good), width, h));

  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::uint32_t width, height;
  };
  const auto flip = [](std::size_t at) { return [at](std::vector<std::uint8_t>& f) { f[at] ^= 0x10; }; };
  const Case cases[] = {
      {"another width", nullptr, width + 1, h},
      {"another height", nullptr, width, h - 1},
      {"cut in the image data", [&](auto& f) { f.resize(bigIdat + 1000); }, width, h},
      {"cut before IEND", [&](auto& f) { f.resize(iend); }, width, h},
      {"cut in IEND's CRC", [&](auto& f) { f.resize(f.size() - 1); }, width, h},
      {"only the signature", [](auto& f) { f.resize(8); }, width, h},
      {"empty", [](auto& f) { f.clear(); }, width, h},
      {"a bad signature", flip(1), width, h},
      {"a byte of the header changed", flip(8 + 8 + 10), width, h},
      {"a byte of a large IDAT changed past the first read", flip(bigIdat + 8 + (1u << 16) + 5), width, h},
      {"the last CRC wrong", flip(good.size() - 1), width, h},
      {"bytes after IEND", [](auto& f) { f.push_back(0); }, width, h},
      {"a chunk after IEND", [](auto& f) { const auto c = Chunk("tEXt", {'a'}); f.insert(f.end(), c.begin(), c.end()); },
       width, h},
      {"no IEND", [&](auto& f) { f.resize(iend); const auto c = Chunk("tEXt", {'a'}); f.insert(f.end(), c.begin(), c.end()); },
       width, h},
      {"a chunk before IHDR", [](auto& f) { const auto c = Chunk("tEXt", {'a'}); f.insert(f.begin() + 8, c.begin(), c.end()); },
       width, h},
      {"a length past the format's bound", [&](auto& f) { f[bigIdat] = 0x80; }, width, h},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file = good;
    if (c.damage) c.damage(file);
    EXPECT_FALSE(IsCompletePngFile(Write(file), c.width, c.height)) << c.name;
  }
  // A chunk of its own with a right CRC keeps the file complete.
  std::vector<std::uint8_t> extra = good;
  const auto text = Chunk("tEXt", {'k', 0, 'v'});
  extra.insert(extra.begin() + static_cast<std::ptrdiff_t>(iend), text.begin(), text.end());
  EXPECT_TRUE(IsCompletePngFile(Write(extra), width, h));
}

// No file, a folder and a pipe (not waited on) are no complete PNG.
TEST_F(CompletePng, WhatIsNoFileIsNone) {
  EXPECT_FALSE(IsCompletePngFile((dir_ / "none.png").string(), 1, 1));
  EXPECT_FALSE(IsCompletePngFile(dir_.string(), 1, 1));
  const std::string fifo = (dir_ / "fifo.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(IsCompletePngFile(fifo, 1, 1));
}

}  // namespace
