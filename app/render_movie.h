// Zoom movies of sorapika-render: their options, their frame outputs (one
// PNG file a frame, a YUV4MPEG2 stream) and the drawing of the frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/view/settings.h"

struct Options;
struct Outputs;

struct MovieOptions {
  std::optional<std::string> zoomTo;  // the last frame's view
  std::optional<std::string> y4m;     // a file, or "-" for standard output
  long frames = 0;                    // 0: not given
  bool rangeGiven = false;
  long first = 0, last = 0;           // --frame-range, inclusive
  bool fpsGiven = false;
  long fpsNum = 30, fpsDen = 1;
  bool resume = false;
  bool smooth = false;
};

// The form of the value of a movie option ("a whole number from 1 to ..."),
// empty for a flag, nothing for a text that is no movie option.
std::optional<std::string> MovieValueForm(std::string_view option);

// True when `arg` is a movie option that takes a value.
bool IsMovieValueOption(std::string_view arg);
// True when `arg` is a movie option without a value (--resume, --smooth).
bool IsMovieFlag(std::string_view arg);

// Takes a movie option and its value (nothing for a flag); the reason for
// refusing it, or nothing.
std::optional<std::string> TakeMovieOption(std::string_view arg, const std::string& value, MovieOptions& m);

// The reason to refuse the options as a whole once all are read, or nothing.
std::optional<std::string> MovieOptionsProblem(const Options& o);

// The problem with a PNG file name pattern, or nothing: it must hold exactly
// one printf integer field (%d, %i or %u with flags, width and precision;
// "%%" for a percent sign) and no other field.
std::optional<std::string> PatternProblem(std::string_view pattern);
// The pattern with the frame number in its field.
std::string FrameFileName(const std::string& pattern, long frame);

// Full-range BT.601 in 16-bit fixed point, each rounded down from the exact
// sum (the offsets hold the halves):
//   Y  = (19595 R + 38470 G +  7471 B +   32768) >> 16
//   Cb = (-11059 R - 21709 G + 32768 B + 8421376) >> 16
//   Cr = (32768 R - 27439 G -  5329 B + 8421376) >> 16
struct Yuv {
  std::uint8_t y, cb, cr;
};
Yuv RgbToYuv(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The options whose outputs are single files: `o` itself for a still, and
// without --png (the pattern of a movie's frame files) for a movie.
Options StillOutputOptions(const Options& o);

// Draws the still of `o` (no --zoom-to) with smooth colouring into
// `outputs`; the exit status, or the interrupting signal as a negative
// number.
int RenderSmoothStill(const Options& o, Outputs& outputs, const TSettingRec& rec);

// Draws the movie of `o` from the view `a` (as the panel read it); the exit
// status, or the signal that interrupted it as a negative number.
int RenderMovie(const Options& o, const TSettingRec& a);
