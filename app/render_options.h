// The command line of sorapika-render: its options, their checks and texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/render_deep.h"
#include "app/render_movie.h"
#include "engine/rule/escape.h"

constexpr int kMinSize = 16;
constexpr int kMaxSize = 65536;
constexpr int kMaxSupersample = 8;
constexpr unsigned kMaxThreads = 4096;
// Pictures of one run: bounds the run's row count (kMaxRepeat x kMaxSize x
// kMaxSupersample fits easily in 64 bits).
constexpr long kMaxRepeat = 1'000'000;

struct Options {
  std::optional<std::string> settings, bmp, png, counts;
  std::optional<std::string> view;  // a view text file, "-" standard input
  unsigned threads = 0;  // 0: not given; ParseArguments makes it DefaultThreadCount()
  long repeat = 1;
  int width = kPictureSize, height = kPictureSize;  // --size N (N x N) or WxH
  int supersample = 1;
  bool quiet = false;
  MovieOptions movie;  // zoom movies, and smooth colouring
  DeepOptions deep;  // a deep view instead of the record's own square
};

// What the arguments ask for: a run with `options`, the help text, or a
// refusal with its reason (one line naming the option and the accepted
// range or form).
struct ParsedArguments {
  Options options;
  bool help = false;
  std::string refusal;  // empty unless the arguments are refused
};

// Reads argv[1..argc-1] without printing or exiting. Every option may be
// given once; --help is taken where it stands, the arguments after it
// unread.
ParsedArguments ReadArguments(int argc, const char* const* argv);

// ReadArguments, then: prints the usage and help on standard output and
// ends the run with status 0 (RunEnd) for --help; refuses (Refuse) bad
// arguments. Without --threads, the threads are the processors that the
// process may use.
Options ParseArguments(int argc, char** argv);

// Prints "sorapika-render: <reason>" and the usage line on standard error
// and ends the run with status 2 (throws RunEnd, app/render_end.h).
[[noreturn]] void Refuse(const std::string& reason);
// The same without ending the run: the caller goes on to end it with
// status 2.
void PrintRefusal(const std::string& reason);

// `value` as a refusal shows it on its one line: control bytes as \xHH,
// at most 60 bytes then "...", an empty value as "an empty value".
std::string ShownValue(std::string_view value);
