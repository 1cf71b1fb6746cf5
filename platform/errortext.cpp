/*
 * Turns the outcome of a file operation into the message the user reads, choosing by the system's
 * error number and, in two cases, also by a fresh look at the disk or by the step that failed.
 */
#include "platform/errortext.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

// The folder that holds the last path component of `path`.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string SettingFileErrorText(const std::string& path, const FileStatus& status) {
  if (status.ok()) return {};
  switch (status.error) {
    case ENOENT:
      // ENOENT alone cannot tell a missing file from a missing folder, so the disk is asked again:
      // for "a/b.spk" the folder "a" decides.
      return IsFolder(FolderOf(path)) ? kFileNotFoundText : kPathNotFoundText;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFoundText;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFilesText;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDeniedText;
    case ENOSPC:
    case EDQUOT:
      return kDiskFullText;
    // On a step other than the write, error 0 leaves the switch and gives the numbered text with
    // (0).
    case 0:
      if (status.step == FileStep::kWrite) return kDiskFullText;
      break;
    default:
      break;
  }
  return "I/O ｴﾗｰ (" + std::to_string(status.error) + ")";
}

std::string PictureCreateErrorText(const std::string& fileName) {
  return "ﾌｧｲﾙ " + fileName + " を作成できません";
}

std::string ErrorReportText(const std::string& text) { return text + "."; }
