#include "app/render_options.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/picturestream.h"

namespace {

constexpr const char* kUsage =
    "usage: sorapika-render [--settings FILE] [--bmp FILE] [--png FILE] [--counts FILE]\n"
    "                       [--size N] [--supersample K] [--threads N] [--repeat N]\n"
    "                       [--quiet] [--help]\n"
    "%s";

constexpr const char* kHelp =
    "Draws the picture of a settings file (.spk), or of the built-in defaults, exactly\n"
    "as the window draws it after loading that file and starting; at 400 x 400 by\n"
    "default, or the same square of the plane at any size.\n"
    "  --settings FILE    settings file to draw (default: the built-in defaults)\n"
    "  --bmp FILE         write the picture as a 24-bit BMP file (at most 4 GiB:\n"
    "                     sizes up to 37837)\n"
    "  --png FILE         write the picture as an 8-bit RGB PNG file\n"
    "  --counts FILE      write the N x N escape counts as little-endian int32,\n"
    "                     cell [x][r] (r = 0 the bottom row) at index x * N + r;\n"
    "                     the whole grid is held in memory (4 x N x N bytes)\n"
    "  --size N           the picture's width and height, 16..65536 (default 400)\n"
    "  --supersample K    each pixel the mean colour of K x K sub-pixels, 1..8\n"
    "                     (default 1; not with --counts)\n"
    "  --threads N        compute threads (default: all hardware threads)\n"
    "  --repeat N         draw the picture N times (benchmarks); the outputs hold the last\n"
    "  --quiet            no progress line (it is shown only when standard error is a\n"
    "                     terminal and the picture takes more than a second)\n"
    "Without --counts the rows go straight into the files as they are computed, so\n"
    "memory does not grow with the picture. An output is written under a new name\n"
    "and put in place when complete: an interrupted or failed run leaves an existing\n"
    "file of that name as it was.\n"
    "Example, a 4096 x 4096 poster of a saved view, smoothed:\n"
    "  sorapika-render --settings view.spk --size 4096 --supersample 2 --png poster.png\n";


std::optional<long> PositiveNumber(std::string_view s) {
  long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

[[noreturn]] void BadArguments() {
  std::fprintf(stderr, kUsage, kDeepUsage);
  std::exit(2);
}

}  // namespace

// A refusal with its reason, then the usage line.
[[noreturn]] void Refuse(const std::string& reason) {
  std::fprintf(stderr, "sorapika-render: %s\n", reason.c_str());
  BadArguments();
}

// Parses the arguments; exits with status 2 on bad ones and 0 for --help.
Options ParseArguments(int argc, char** argv) {
  Options o;
  bool sizeGiven = false, supersampleGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::printf(kUsage, kDeepUsage);
      std::fputs(kHelp, stdout);
      std::fputs(kDeepHelp, stdout);
      std::exit(0);
    }
    if (arg == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (ParseDeepOption(argc, argv, i, o.deep)) continue;
    if (i + 1 >= argc) BadArguments();
    const std::string value = argv[++i];
    if (arg == "--settings" && !o.settings) {
      o.settings = value;
    } else if (arg == "--bmp" && !o.bmp) {
      o.bmp = value;
    } else if (arg == "--png" && !o.png) {
      o.png = value;
    } else if (arg == "--counts" && !o.counts) {
      o.counts = value;
    } else if (arg == "--threads") {
      const auto n = PositiveNumber(value);
      if (!n || *n > 4096) BadArguments();
      o.threads = static_cast<unsigned>(*n);
    } else if (arg == "--repeat") {
      const auto n = PositiveNumber(value);
      if (!n) BadArguments();
      o.repeat = *n;
    } else if (arg == "--size" && !sizeGiven) {
      const auto n = PositiveNumber(value);
      if (!n || *n < kMinSize || *n > kMaxSize) {
        Refuse("--size takes a whole number from " + std::to_string(kMinSize) + " to " +
               std::to_string(kMaxSize) + ", not " + value);
      }
      o.size = static_cast<int>(*n);
      sizeGiven = true;
    } else if (arg == "--supersample" && !supersampleGiven) {
      const auto n = PositiveNumber(value);
      if (!n || *n > kMaxSupersample) {
        Refuse("--supersample takes a whole number from 1 to " + std::to_string(kMaxSupersample) +
               ", not " + value);
      }
      o.supersample = static_cast<int>(*n);
      supersampleGiven = true;
    } else {
      BadArguments();
    }
  }
  CheckDeepOptions(o.deep);
  if (o.counts && o.supersample > 1) {
    Refuse("--supersample cannot go with --counts: the counts are those of the picture's own pixels");
  }
  if (o.bmp && BmpFileSize(o.size, o.size) > kBmpMaxFileSize) {
    const std::string n = std::to_string(o.size);
    Refuse("a BMP file of " + n + " x " + n + " pixels would take " +
           std::to_string(BmpFileSize(o.size, o.size)) +
           " bytes, more than the 4 GiB that the format can hold; use --png");
  }
  return o;
}

