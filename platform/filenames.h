// File-name helpers of the file commands (plain C++, no Qt).
#pragma once

#include <string>
#include <string_view>

// `name` brought to the extension `ext`, given in lower case with its dot
// (".bmp", ".spk"). The extension of a name is the text from the last "." of
// its last path component, the dot included; a dot in a folder name is not
// one. An extension equal to `ext` or to `ext` in upper case is kept
// ("pic.bmp", "pic.BMP"); any other is replaced by `ext` ("pic.Bmp",
// "pic.txt" and "pic." become "pic.bmp"); a name without one gets `ext`
// appended ("pic" becomes "pic.bmp").
std::string ForceExtension(const std::string& name, std::string_view ext);

// True when `path` names something that exists and is not a folder, after
// following symbolic links: a regular file, or a device or pipe of that name.
// A folder, a dangling link, a path through a missing or unreadable folder
// and an empty path are not existing files. The load command's "cannot be
// found" check and the overwrite question both use it, so a save asks before
// it replaces anything other than a folder.
bool FileExists(const std::string& path);
