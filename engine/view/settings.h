// engine/view: views and their files. settings holds the record and its
// file (on the file operations of fileops.h, which the platform supplies),
// panel the settings panel's conversions, viewtext the view text,
// viewinput the telling of a view text from a record, viewhistory the
// window's history, zoompath the views of a zoom movie.
//
// The picture settings record, its defaults, its 112-byte file layout and
// the reading and writing of a settings file.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/number/extended.h"
#include "engine/view/fileops.h"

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
// The settings file, read and saved through the file operations that the
// platform supplies (engine/view/fileops.h).

// Writes the 112 bytes of `rec` to `path` with `save`, in one SaveWhole. A
// failed rename is reported as a failure of the create step.
FileStatus WriteSettingFile(const std::string& path, const TSettingRec& rec, FileSaveOps& save);

// Reads the first 112 bytes of an existing file in one read and decodes them
// into `rec`. A file shorter than 112 bytes fails in the read step (after
// which the file is closed); a failed close delivers no record. `rec` is
// written only on success.
FileStatus ReadSettingFile(const std::string& path, TSettingRec& rec, FileReadOps& read);
