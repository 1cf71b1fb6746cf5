// State and seams of the menu commands (ui/form1_commands.cpp).
#pragma once

#include <string>

#include "engine/view/settings.h"
#include "platform/atomicfile.h"
#include "platform/picturefile.h"

// The file name confirmed in the last save-settings or load-settings dialog
// (the save's with its extension forced); empty at start.
extern std::string settingFileName;

// The draw-on-load rule after a record has been shown in the panel (load,
// memory-slot recall, history, paste): with KD1 checked and no drawing
// running, the panel is read and a drawing of it started. (If the panel does
// not read back, settei is shown again and StartDrawing draws it without a
// message.)
void DrawShownSettingIfAsked();

// The file operations through which the settings commands touch a settings
// file, the load's and the save's (under the careful save's
// SavePolicy::kInPlaceWhereNeeded): the system's, unless a
// ScopedSettingFileOps is in place.
FileReadOps& SettingFileReadOps();
SaveCalls& SettingFileSaveCalls();

// Puts `read` and `save` in place of the system's file operations for its
// lifetime (tests, to make a step fail).
class ScopedSettingFileOps {
 public:
  ScopedSettingFileOps(FileReadOps& read, SaveCalls& save);
  ~ScopedSettingFileOps();
  ScopedSettingFileOps(const ScopedSettingFileOps&) = delete;
  ScopedSettingFileOps& operator=(const ScopedSettingFileOps&) = delete;

 private:
  FileReadOps* previousRead_;
  SaveCalls* previousSave_;
};

// Puts `sink` in place of the file system for the picture file for its
// lifetime (tests, to make the create or a write fail). Without one, every
// save goes through a new SystemPictureSink().
class ScopedPictureSink {
 public:
  explicit ScopedPictureSink(PictureSink& sink);
  ~ScopedPictureSink();
  ScopedPictureSink(const ScopedPictureSink&) = delete;
  ScopedPictureSink& operator=(const ScopedPictureSink&) = delete;

 private:
  PictureSink* previous_;
};
