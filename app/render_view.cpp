/*
 * Reads a view text whole, parses it and hands its record to the caller's drawing function.
 * LoadViewText returns only a parsed view, since each failure ends the process; RenderView then
 * chooses by the view's arithmetic whether the options pass unchanged or with the view's own
 * centre, width and count.
 */
#include "app/render_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The name of the view file in messages.
std::string NameOf(const std::string& path) { return path == "-" ? "standard input" : path; }

// The error number comes as an argument, so errno is read before the calls here can change it.
[[noreturn]] void CannotRead(const std::string& path, int error) {
  std::fprintf(stderr, "sorapika-render: %s: %s\n", NameOf(path).c_str(), std::strerror(error));
  std::exit(1);
}

[[noreturn]] void NotAView(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "sorapika-render: %s: %s\n", NameOf(path).c_str(), reason.c_str());
  std::exit(2);
}

// The whole content of `path` ("-": standard input), at most
// kMaxViewTextBytes.
std::string ReadAll(const std::string& path) {
  const bool stdIn = path == "-";
  const int fd = stdIn ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) CannotRead(path, errno);
  std::string text;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      CannotRead(path, errno);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after each read, so endless input stops at most one buffer (65536 bytes) past the
    // limit; a text of exactly the limit is accepted.
    if (static_cast<long>(text.size()) > kMaxViewTextBytes)
      NotAView(path, "more than " + std::to_string(kMaxViewTextBytes) +
                         " bytes: too large for a view text");
  }
  if (!stdIn && ::close(fd) != 0) CannotRead(path, errno);
  return text;
}

}  // namespace

ViewText LoadViewText(const std::string& path) {
  const std::string text = ReadAll(path);
  ViewText view;
  ViewTextError err;
  if (!ParseViewText(text, view, err)) {
    std::string where = "line " + std::to_string(err.line) + ": ";
    if (!err.key.empty()) where += err.key + ": ";
    NotAView(path, where + err.reason);
  }
  return view;
}

int RenderView(const ViewText& view, const Options& o,
               const std::function<int(const TSettingRec&, const Options&)>& drawRecord) {
  switch (view.arithmetic) {
    case ViewArithmetic::kExtended:
      return drawRecord(view.rec, o);
    case ViewArithmetic::kExact:
      return RenderExactView(view, o, drawRecord);
  }
  // Reached only by a value that matches no case above.
  return 2;
}

int RenderExactView(const ViewText& view, const Options& o,
                    const std::function<int(const TSettingRec&, const Options&)>& drawRecord) {
  // A copy, since the caller's options are const: these four fields replace any deep view given
  // there, and the rest stays. It lives only until this function returns, so drawRecord must not
  // keep a reference to it.
  Options deep = o;
  deep.deep.centreRe = view.exact.centreRe;
  deep.deep.centreIm = view.exact.centreIm;
  deep.deep.width = view.exact.width;
  deep.deep.maxCount = std::to_string(view.exact.maxCount);
  return drawRecord(view.rec, deep);
}
