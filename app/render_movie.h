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

// The options whose outputs are single files: `o` itself for a still, and
// without --png (the pattern of a movie's frame files) for a movie.
Options StillOutputOptions(const Options& o);

// Draws the movie of `o` from the view `a` (as the panel read it) through
// the drive loop (app/render_drive.h): the frames that are drawn, their PNG
// files and the stream. Ends the run by RunEnd (app/render_end.h) when the
// two views make no movie, when a frame cannot be drawn or written, or when
// a signal comes.
void RenderMovie(const Options& o, const TSettingRec& a);
