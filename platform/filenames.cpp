/*
 * Prepares names for the file commands: one function settles the extension from the text alone,
 * the other asks the file system whether a name is taken.
 */
#include "platform/filenames.h"

#include <sys/stat.h>

std::string ForceExtension(const std::string& name, std::string_view ext) {
  const std::size_t slash = name.rfind('/');
  const std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind('.');
  // In "a.b/pic" the last dot is at 1 but the last component starts at 4, so the name has no
  // extension.
  const bool hasExtension = dot != std::string::npos && dot >= componentStart;
  if (!hasExtension) return name + std::string(ext);

  const std::string_view current = std::string_view(name).substr(dot);
  std::string upper(ext);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');  // ASCII only, any locale
  }
  if (current == ext || current == upper) return name;
  return name.substr(0, dot) + std::string(ext);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
