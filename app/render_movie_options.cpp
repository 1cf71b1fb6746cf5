#include "app/render_movie.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <utility>

#include "app/render_options.h"
#include "engine/view/zoompath.h"

namespace {

constexpr long kMaxFps = 1000;

std::optional<long> WholeNumber(std::string_view s) {
  long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || s[0] == '+' || s[0] == '-') {
    return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<std::string> MovieValueForm(std::string_view option) {
  if (option == "--zoom-to") return std::string("a file name");
  if (option == "--y4m") return std::string("a file name or - for standard output");
  if (option == "--frames") return "a whole number from 1 to " + std::to_string(kMaxZoomFrames);
  if (option == "--frame-range") return std::string("FIRST:LAST, two frame numbers counted from 0");
  if (option == "--fps") return std::string("a whole number from 1 to 1000 or a ratio such as 30000:1001");
  if (IsMovieFlag(option)) return std::string();
  return std::nullopt;
}

bool IsMovieValueOption(std::string_view arg) {
  return arg == "--zoom-to" || arg == "--frames" || arg == "--y4m" || arg == "--frame-range" || arg == "--fps";
}

bool IsMovieFlag(std::string_view arg) { return arg == "--resume" || arg == "--smooth"; }

std::optional<std::string> TakeMovieOption(std::string_view arg, const std::string& value, MovieOptions& m) {
  const std::string name(arg);
  const auto twice = [&] { return name + " given twice"; };
  if (arg == "--resume") {
    if (m.resume) return twice();
    m.resume = true;
  } else if (arg == "--smooth") {
    if (m.smooth) return twice();
    m.smooth = true;
  } else if (arg == "--zoom-to") {
    if (m.zoomTo) return twice();
    m.zoomTo = value;
  } else if (arg == "--y4m") {
    if (m.y4m) return twice();
    m.y4m = value;
  } else if (arg == "--frames") {
    if (m.frames != 0) return twice();
    const auto n = WholeNumber(value);
    if (!n || *n < 1 || *n > kMaxZoomFrames) {
      return "--frames takes a whole number from 1 to " + std::to_string(kMaxZoomFrames) + ", not " + ShownValue(value);
    }
    m.frames = *n;
  } else if (arg == "--frame-range") {
    if (m.rangeGiven) return twice();
    const std::size_t colon = value.find(':');
    const auto first = colon == std::string::npos ? std::nullopt : WholeNumber(std::string_view(value).substr(0, colon));
    const auto last = colon == std::string::npos ? std::nullopt : WholeNumber(std::string_view(value).substr(colon + 1));
    if (!first || !last || *first > *last) {
      return "--frame-range takes FIRST:LAST, two frame numbers counted from 0 with FIRST <= LAST, not " +
             ShownValue(value);
    }
    m.first = *first;
    m.last = *last;
    m.rangeGiven = true;
  } else if (arg == "--fps") {
    if (m.fpsGiven) return twice();
    const std::size_t colon = value.find(':');
    const auto num = WholeNumber(std::string_view(value).substr(0, colon));
    const auto den = colon == std::string::npos ? std::optional<long>(1)
                                                : WholeNumber(std::string_view(value).substr(colon + 1));
    if (!num || !den || *num < 1 || *den < 1 || *num > kMaxFps * *den || *den > 1000000 || *num > 1000000) {
      return "--fps takes frames a second as a whole number from 1 to 1000 or a ratio such as 30000:1001, not " +
             ShownValue(value);
    }
    m.fpsNum = *num;
    m.fpsDen = *den;
    m.fpsGiven = true;
  }
  return std::nullopt;
}

std::optional<std::string> PatternProblem(std::string_view pattern) {
  int fields = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < pattern.size() && std::string_view("-+ #0").find(pattern[j]) != std::string_view::npos) ++j;
    std::size_t digits = 0;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j, ++digits;
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j, ++digits;
    }
    if (j >= pattern.size() || std::string_view("diu").find(pattern[j]) == std::string_view::npos || digits > 3) {
      return "--png with --zoom-to takes a file name pattern whose only field is one integer field "
             "such as %05d (%% for a percent sign), not " + ShownValue(pattern);
    }
    ++fields;
    i = j;
  }
  if (fields != 1) {
    return "--png with --zoom-to takes a file name pattern with exactly one integer field such as "
           "frames/f%05d.png, not " + ShownValue(pattern);
  }
  return std::nullopt;
}

std::string FrameFileName(const std::string& pattern, long frame) {
  // The pattern holds one integer field and nothing else (PatternProblem).
  const int n = std::snprintf(nullptr, 0, pattern.c_str(), static_cast<int>(frame));
  std::string name(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(name.data(), name.size(), pattern.c_str(), static_cast<int>(frame));
  name.resize(static_cast<std::size_t>(n));
  return name;
}

std::optional<std::string> MovieOptionsProblem(const Options& o) {
  const MovieOptions& m = o.movie;
  if (m.smooth && o.counts) return "--smooth cannot go with --counts: it changes the colours, not the counts";
  if (!m.zoomTo) {
    for (const auto& [given, name] : {std::pair{m.frames != 0, "--frames"}, std::pair{m.y4m.has_value(), "--y4m"},
                                      std::pair{m.rangeGiven, "--frame-range"}, std::pair{m.fpsGiven, "--fps"},
                                      std::pair{m.resume, "--resume"}}) {
      if (given) return std::string(name) + " belongs to a movie: give --zoom-to FILE and --frames N";
    }
    return std::nullopt;
  }
  if (m.frames == 0) return "--zoom-to needs --frames N, the number of frames of the movie";
  if (*m.zoomTo == "-" && o.view && *o.view == "-") {
    return "--view - and --zoom-to - cannot both read standard input";
  }
  if (*m.zoomTo == "-" && o.settings && *o.settings == "-") {
    return "--settings - and --zoom-to - cannot both read standard input";
  }
  if (o.repeat != 1) return "--repeat cannot go with --zoom-to";
  if (o.bmp) return "--bmp cannot go with --zoom-to: a movie's frames are PNG files (--png PATTERN) or --y4m";
  if (o.counts) return "--counts cannot go with --zoom-to";
  if (!o.png && !m.y4m) return "--zoom-to needs an output: --png PATTERN or --y4m FILE";
  if (o.png) {
    if (auto problem = PatternProblem(*o.png)) return problem;
  }
  if (m.rangeGiven && m.last > m.frames - 1) {
    return "--frame-range takes frames from 0 to " + std::to_string(m.frames - 1) + " (--frames " +
           std::to_string(m.frames) + "), not " + std::to_string(m.first) + ":" + std::to_string(m.last);
  }
  if (m.resume && !o.png) return "--resume needs --png PATTERN: it skips frames whose file exists";
  if (m.resume && m.y4m) return "--resume cannot go with --y4m: the stream needs every frame";
  if (m.frames > INT_MAX) return "--frames is too large";
  return std::nullopt;
}

