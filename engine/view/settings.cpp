#include "engine/view/settings.h"

#include <cerrno>
#include <cstring>

TSettingRec settei, kioku1, kioku2, kioku3;

void DefaultSetting(TSettingRec& rec) {
  rec = TSettingRec{};
  rec.kaisiR = Extended(-2);
  rec.kaisiI = Extended(-1.25);
  rec.kasanR = ExtBits(0xBFFE, 0xB99999999999999AULL);  // -0.725
  rec.kasanI = ExtBits(0x3FFC, 0xD70A3D70A3D70A3DULL);  // 0.21
  rec.range = Extended(2.5);
  rec.aka = 255;
  rec.midori = 255;
  rec.ao = 160;
  rec.sh1R = 255;
  rec.sh1G = 160;
  rec.sh1B = 0;
  rec.kyoukai = 1;
  rec.rn = 4;
  rec.rc = 64;
  rec.gn = 2;
  rec.gc = 32;
  rec.bn = 0;
  rec.bc = 0;
  rec.kakudai = 2;
  rec.hanten = 0;
  rec.mandel = 1;
}

namespace {

// Byte offsets of the settings file.
constexpr std::size_t kFloatOffsets = 0;  // five ten-byte floats
constexpr std::size_t kGap1 = 50;
constexpr std::size_t kInts = 52;  // fourteen 32-bit integers
constexpr std::size_t kHanten = 108;
constexpr std::size_t kMandel = 109;
constexpr std::size_t kGap2 = 110;

template <typename Rec>
auto Floats(Rec& rec) {
  return std::array{&rec.kaisiR, &rec.kaisiI, &rec.kasanR, &rec.kasanI, &rec.range};
}

template <typename Rec>
auto Ints(Rec& rec) {
  return std::array{&rec.aka,  &rec.midori, &rec.ao, &rec.sh1R, &rec.sh1G,
                    &rec.sh1B, &rec.kyoukai, &rec.rn, &rec.rc,  &rec.gn,
                    &rec.gc,   &rec.bn,      &rec.bc, &rec.kakudai};
}

void PutInt32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* p) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

}  // namespace

SettingBytes EncodeSettingRec(const TSettingRec& rec) {
  SettingBytes b{};
  std::size_t at = kFloatOffsets;
  for (const Extended* f : Floats(rec)) {
    const Ext10 e = ExtToBytes(*f);
    std::memcpy(&b[at], e.data(), e.size());
    at += e.size();
  }
  std::memcpy(&b[kGap1], rec.gap1.data(), 2);
  at = kInts;
  for (const std::int32_t* i : Ints(rec)) {
    PutInt32(&b[at], *i);
    at += 4;
  }
  b[kHanten] = rec.hanten;
  b[kMandel] = rec.mandel;
  std::memcpy(&b[kGap2], rec.gap2.data(), 2);
  return b;
}

TSettingRec DecodeSettingRec(const SettingBytes& b) {
  TSettingRec rec;
  std::size_t at = kFloatOffsets;
  for (Extended* f : Floats(rec)) {
    Ext10 e;
    std::memcpy(e.data(), &b[at], e.size());
    *f = ExtFromBytes(e);
    at += e.size();
  }
  std::memcpy(rec.gap1.data(), &b[kGap1], 2);
  at = kInts;
  for (std::int32_t* i : Ints(rec)) {
    *i = GetInt32(&b[at]);
    at += 4;
  }
  rec.hanten = b[kHanten];
  rec.mandel = b[kMandel];
  std::memcpy(rec.gap2.data(), &b[kGap2], 2);
  return rec;
}

bool SameRecord(const TSettingRec& a, const TSettingRec& b) {
  return EncodeSettingRec(a) == EncodeSettingRec(b);
}

namespace {

FileStatus Failed(FileStep step, int error) { return FileStatus{step, error}; }

}  // namespace

FileStatus WriteSettingFile(const std::string& path, const TSettingRec& rec, FileSaveOps& save) {
  const SettingBytes bytes = EncodeSettingRec(rec);
  FileStatus status = save.SaveWhole(path, bytes.data(), bytes.size());
  if (status.step == FileStep::kRename) status.step = FileStep::kCreate;
  return status;
}

FileStatus ReadSettingFile(const std::string& path, TSettingRec& rec, FileReadOps& ops) {
  const int fd = ops.OpenRead(path);
  if (fd < 0) return Failed(FileStep::kOpen, errno);

  SettingBytes bytes{};
  errno = 0;
  const long got = ops.Read(fd, bytes.data(), bytes.size());
  if (got != static_cast<long>(bytes.size())) {
    const int err = got < 0 ? errno : 0;
    ops.Close(fd);
    return Failed(FileStep::kRead, err);
  }
  if (ops.Close(fd) != 0) return Failed(FileStep::kClose, errno);
  rec = DecodeSettingRec(bytes);
  return {};
}
