// The menu commands and the memory-slot buttons.
#include <sys/stat.h>

#include <memory>

#include "engine/pipeline/renderworker.h"
#include "engine/view/settings.h"
#include "platform/atomicfile.h"
#include "platform/dialogs.h"
#include "platform/errortext.h"
#include "platform/filenames.h"
#include "platform/helpwindow.h"
#include "platform/picturefile.h"
#include "platform/text.h"
#include "ui/commands.h"
#include "ui/drawing.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"

std::string settingFileName;

namespace {

FileReadOps* settingReadOps = nullptr;   // nullptr: the system's
SaveCalls* settingSaveCalls = nullptr;   // nullptr: the system's
PictureSink* pictureSink = nullptr;       // nullptr: a new system sink per save

// The error report of a failed settings-file operation on `path`.
void ReportSettingFileError(const std::string& path, const FileStatus& status) {
  ShowErrorReport(ErrorReportText(SettingFileErrorText(path, status)));
}

void StoreSlot(TSettingRec& slot, TButton* recall) {
  slot = settei;  // the whole record, gaps included
  recall->SetEnabled(true);
}

void RecallSlot(const TSettingRec& slot) {
  ShowSetting(slot);
  DrawShownSettingIfAsked();
}

// True when `path` names a regular file, after following symbolic links.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The overwrite question for `name`, when a file of that name exists. True
// when the command may go on.
bool MayWrite(const std::string& name) {
  return !FileExists(name) || ConfirmWarning(kOverwriteQuestion);
}

}  // namespace

void DrawShownSettingIfAsked() {
  if (!Form1->KD1->Checked() || drawing.load(std::memory_order_acquire)) return;
  ReadSetting();
  ApplySetting();
  StartDrawing();
}

FileReadOps& SettingFileReadOps() {
  return settingReadOps ? *settingReadOps : SystemFileReadOps();
}

SaveCalls& SettingFileSaveCalls() {
  return settingSaveCalls ? *settingSaveCalls : SystemSaveCalls();
}

ScopedSettingFileOps::ScopedSettingFileOps(FileReadOps& read, SaveCalls& save)
    : previousRead_(settingReadOps), previousSave_(settingSaveCalls) {
  settingReadOps = &read;
  settingSaveCalls = &save;
}
ScopedSettingFileOps::~ScopedSettingFileOps() {
  settingReadOps = previousRead_;
  settingSaveCalls = previousSave_;
}

ScopedPictureSink::ScopedPictureSink(PictureSink& sink) : previous_(pictureSink) {
  pictureSink = &sink;
}
ScopedPictureSink::~ScopedPictureSink() { pictureSink = previous_; }

void TForm1::M1BClick(TObject* /*Sender*/) { StoreSlot(kioku1, R1B); }
void TForm1::M2BClick(TObject* /*Sender*/) { StoreSlot(kioku2, R2B); }
void TForm1::M3BClick(TObject* /*Sender*/) { StoreSlot(kioku3, R3B); }

void TForm1::R1BClick(TObject* /*Sender*/) { RecallSlot(kioku1); }
void TForm1::R2BClick(TObject* /*Sender*/) { RecallSlot(kioku2); }
void TForm1::R3BClick(TObject* /*Sender*/) { RecallSlot(kioku3); }

void TForm1::KS1Click(TObject* /*Sender*/) {
  if (!SaveDialog1.Execute()) return;
  const std::string name = ForceExtension(SaveDialog1.FileName, ".bmp");
  if (!MayWrite(name)) return;
  if (!screen->HasPicture()) return;  // no picture started yet: nothing to save
  // Only a regular file is replaced: the rename that puts the new file in
  // place would swap a device or a pipe of that name for a plain file.
  if (FileExists(name) && !IsRegularFile(name)) {
    ShowErrorReport(ErrorReportText(PictureCreateErrorText(name)));
    return;
  }

  // The picture exactly as shown, unpainted rows of a stopped drawing
  // included, saved as the settings file is (SystemPictureSink): a failure
  // leaves an existing file as it was, unless it had to be written in place.
  std::unique_ptr<PictureSink> systemSink;
  PictureSink* sink = pictureSink;
  if (sink == nullptr) {
    systemSink = SystemPictureSink();
    sink = systemSink.get();
  }
  switch (SavePictureBmp(screen->Picture(), ToQString(name), *sink)) {
    case PictureSaveError::kNone:
      break;
    case PictureSaveError::kCreate:
      ShowErrorReport(ErrorReportText(PictureCreateErrorText(name)));
      break;
    case PictureSaveError::kWrite:
      ShowErrorReport(ErrorReportText(kStreamWriteErrorText));
      break;
  }
}

void TForm1::KS2Click(TObject* /*Sender*/) {
  if (!SaveDialog2.Execute()) return;
  settingFileName = ForceExtension(SaveDialog2.FileName, ".spk");
  if (!MayWrite(settingFileName)) return;
  // settei: the settings of the last drawing started, not later edits.
  CarefulSave save(SavePolicy::kInPlaceWhereNeeded, SettingFileSaveCalls());
  const FileStatus status = WriteSettingFile(settingFileName, settei, save);
  if (!status.ok()) ReportSettingFileError(settingFileName, status);
}

void TForm1::K2Click(TObject* /*Sender*/) {
  if (!OpenDialog1.Execute()) return;
  settingFileName = OpenDialog1.FileName;  // as the dialog gave it
  if (!FileExists(settingFileName)) {
    ShowMessage(settingFileName + kNotFoundSuffix);
    return;
  }
  // kariSettei is written only when the whole record was read.
  const FileStatus status = ReadSettingFile(settingFileName, kariSettei, SettingFileReadOps());
  if (status.step == FileStep::kRead) {
    ShowMessage(kNotSettingFileMessage);
    return;
  }
  if (!status.ok()) {
    ReportSettingFileError(settingFileName, status);
    return;
  }
  ShowSetting(kariSettei);
  DrawShownSettingIfAsked();
}

void TForm1::Exit1Click(TObject* /*Sender*/) {
  // Closing the main window ends the message loop without a question; the
  // window is destroyed afterwards and FormDestroy halts the worker.
  close();
}

void TForm1::KD1Click(TObject* /*Sender*/) { KD1->SetChecked(!KD1->Checked()); }

void TForm1::Contents1Click(TObject* /*Sender*/) {
  if (!ShowHelpContents(ToQString(kHelpFileName), this)) ShowMessage(kHelpNotFoundMessage);
}

void TForm1::KA2Click(TObject* /*Sender*/) { ShowMessage(kVersionMessage); }
