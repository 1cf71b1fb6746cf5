// The command line of sorapika-render: its options, their checks and texts.
#pragma once

#include <optional>
#include <string>

#include "app/render_deep.h"
#include "engine/escape.h"

constexpr int kMinSize = 16;
constexpr int kMaxSize = 65536;
constexpr int kMaxSupersample = 8;

struct Options {
  std::optional<std::string> settings, bmp, png, counts;
  unsigned threads = 0;
  long repeat = 1;
  int size = kPictureSize;
  int supersample = 1;
  bool quiet = false;
  DeepOptions deep;  // a deep view instead of the record's own square
};

// Refuses the arguments: the reason on one line, then the usage; exit 2.
[[noreturn]] void Refuse(const std::string& reason);

// Parses the arguments; exits with status 2 on bad ones and 0 for --help.
Options ParseArguments(int argc, char** argv);
