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

FileStatus WriteFileContents(const std::string& path, const void* data, std::size_t size,
                             RecordFileOps& ops) {
  std::string target;
  if (ops.FollowLinks(path, target) != 0) return Failed(FileStep::kCreate, errno);
  FileFacts facts;
  if (ops.Inspect(target, facts) != 0) return Failed(FileStep::kCreate, errno);
  if (facts.exists && !facts.regular)
    return Failed(FileStep::kCreate, facts.directory ? EISDIR : EACCES);
  if (facts.exists && facts.writeError != 0) return Failed(FileStep::kCreate, facts.writeError);

  // A new file renamed over the old one keeps the old one whole until the
  // new one is complete; written in place, the file keeps its other names
  // and its owner, and can be saved in a folder that takes no new file.
  bool inPlace = facts.exists && facts.otherNames;
  std::string tmp;
  int fd = -1;
  if (!inPlace) {
    fd = ops.CreateTemp(target, facts, tmp);
    if (fd < 0) {
      const int err = errno;
      if (!facts.exists || (err != EACCES && err != EPERM)) return Failed(FileStep::kCreate, err);
      inPlace = true;
    } else if (facts.exists && ops.CopyOwner(fd, facts) != 0) {
      ops.Close(fd);
      ops.Remove(tmp);
      inPlace = true;
    } else if (facts.exists && ops.SetMode(fd, facts.mode) != 0) {
      // After the owner: a change of owner may clear the set-user and
      // set-group bits.
      const int err = errno;
      ops.Close(fd);
      ops.Remove(tmp);
      return Failed(FileStep::kCreate, err);
    }
  }
  if (inPlace) {
    fd = ops.OpenInPlace(target);
    if (fd < 0) return Failed(FileStep::kCreate, errno);
  }
  const auto discard = [&] {
    if (!inPlace) ops.Remove(tmp);
  };

  // What the system does not take at once is offered again; a write that
  // takes nothing and reports no error (a full disk) ends the step.
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    errno = 0;
    const long written = ops.Write(fd, bytes + done, size - done);
    if (written <= 0) {
      const int err = written < 0 ? errno : 0;
      ops.Close(fd);
      discard();
      return Failed(FileStep::kWrite, err);
    }
    done += static_cast<std::size_t>(written);
  }
  // On the device before the new file takes the old one's name: a crash
  // after the rename must not leave an empty or partial file in its place.
  if (ops.Sync(fd) != 0) {
    const int err = errno;
    ops.Close(fd);
    discard();
    return Failed(FileStep::kWrite, err);
  }
  if (ops.Close(fd) != 0) {
    const int err = errno;
    discard();
    return Failed(FileStep::kClose, err);
  }
  if (!inPlace && ops.Rename(tmp, target) != 0) {
    const int err = errno;
    discard();
    return Failed(FileStep::kRename, err);
  }
  if (!inPlace && ops.SyncFolder(target) != 0) return Failed(FileStep::kWrite, errno);
  return {};
}

FileStatus WriteSettingFile(const std::string& path, const TSettingRec& rec, RecordFileOps& ops) {
  const SettingBytes bytes = EncodeSettingRec(rec);
  FileStatus status = WriteFileContents(path, bytes.data(), bytes.size(), ops);
  if (status.step == FileStep::kRename) status.step = FileStep::kCreate;
  return status;
}

FileStatus ReadSettingFile(const std::string& path, TSettingRec& rec, RecordFileOps& ops) {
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
