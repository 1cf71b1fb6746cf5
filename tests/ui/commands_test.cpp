// The menu commands and the memory slots in the window: saving the picture
// and the settings (names, the overwrite question, every failure with its
// text, the old file kept), loading settings (sizes, missing files, failed
// steps, draw-on-load), the slots, help, version and exit. Offscreen
// platform, real worker, files in a temporary folder, dialogs and message
// boxes answered by ScriptedDialogs, failures injected through the seams of
// ui/commands.h.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/number/numtext.h"
#include "engine/view/panel.h"
#include "engine/pipeline/renderworker.h"
#include "engine/view/settings.h"
#include "platform/dialogs.h"
#include "tests/support/scripteddialogs.h"
#include "platform/helpengine.h"
#include "platform/helpwindow.h"
#include "platform/picturefile.h"
#include "platform/thread.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/ui/window_support.h"
#include "ui/commands.h"
#include "ui/drawing.h"
#include "ui/form1.h"
#include "ui/settingpanel.h"
#include "tests/support/ext_literal.h"
#include "tests/support/render_runner.h"

namespace {

using Kind = ScriptedDialogs::Asked::Kind;

constexpr int kBmpSize = 54 + 400 * 400 * 3;  // 24 bits, rows of 1200 bytes

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray RecordBytes(const TSettingRec& rec) {
  const SettingBytes b = EncodeSettingRec(rec);
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Every file below `dir`, relative to it, sorted.
QStringList FilesIn(const QString& dir) {
  QStringList files;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(dir).relativeFilePath(it.next());
  files.sort();
  return files;
}

// The panel's contents as texts, for comparing.
QStringList PanelTexts(const TPanelState& s) {
  QStringList t;
  for (const std::string* f :
       {&s.kaisiRF, &s.kaisiIF, &s.rangeF, &s.kasanRF, &s.kasanIF, &s.akaF, &s.midoriF, &s.aoF,
        &s.sh1RF, &s.sh1GF, &s.sh1BF, &s.rnF, &s.rcF, &s.gnF, &s.gcF, &s.bnF, &s.bcF, &s.panel18})
    t << QString::fromStdString(*f);
  t << QString::number(s.comboBox1) << QString::number(s.kyoukaiM)
    << QString::number(s.comboBox2) << QString::number(s.hantenC);
  return t;
}
QStringList PanelTexts() { return PanelTexts(PanelStateOfControls()); }
QStringList PanelTextsOf(const TSettingRec& rec) { return PanelTexts(ShowSettingState(rec)); }

// A record unlike the defaults in every group, with gap bytes.
TSettingRec Sample() {
  TSettingRec r;
  DefaultSetting(r);
  r.kaisiR = -1.5_x;
  r.kaisiI = -1.0_x;
  r.kasanR = -0.8_x;
  r.kasanI = 0.156_x;
  r.range = 3.0_x;
  r.aka = 10;
  r.midori = 20;
  r.ao = 30;
  r.sh1R = 40;
  r.sh1G = 50;
  r.sh1B = 60;
  r.kyoukai = 3;
  r.rn = 7;
  r.rc = -8;
  r.gn = 9;
  r.kakudai = 0;  // X 1/2
  r.hanten = 1;
  r.mandel = 0;
  r.gap1 = {0xAB, 0xCD};
  r.gap2 = {0x12, 0x34};
  return r;
}

// `rec` as it comes back from the panel after being shown in it: the fields
// through the panel's texts, the gap bytes as they were.
TSettingRec ThroughPanel(const TSettingRec& rec) {
  TSettingRec read = rec;
  if (!ReadSettingState(ShowSettingState(rec), read)) qFatal("the record does not read back");
  return read;
}

using FaultyOps = FaultyFileOps;

// Passes at most `limit` bytes on to `target`; after that each write
// stores nothing and reports an error (or, with `silent`, reports 0 bytes
// written, no error).
class LimitedDevice final : public QIODevice {
 public:
  LimitedDevice(QIODevice* target, qint64 limit, bool silent)
      : target_(target), left_(limit), silent_(silent) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    if (left_ == 0) return silent_ ? 0 : -1;
    const qint64 written = target_->write(data, std::min(len, left_));
    if (written > 0) left_ -= written;
    return written;
  }

 private:
  QIODevice* target_;
  qint64 left_;
  bool silent_;
};

// The system's picture sink (an existing file is replaced only once the new
// one is complete) with one step made to fail.
class FaultySink final : public PictureSink {
 public:
  enum class Step { kOpen, kWrite, kSilentWrite, kCommit };
  FaultySink(Step step, qint64 limit) : step_(step), limit_(limit) {}

  QIODevice* Open(const QString& path) override {
    if (step_ == Step::kOpen) return nullptr;
    QIODevice* device = real_->Open(path);
    if (device == nullptr || step_ == Step::kCommit) return device;
    limited_ = std::make_unique<LimitedDevice>(device, limit_, step_ == Step::kSilentWrite);
    return limited_.get();
  }
  PictureSaveError Commit() override {
    return step_ == Step::kCommit ? PictureSaveError::kWrite : real_->Commit();
  }
  void Discard() override { real_->Discard(); }

 private:
  Step step_;
  qint64 limit_;
  std::unique_ptr<PictureSink> real_ = SystemPictureSink();
  std::unique_ptr<LimitedDevice> limited_;
};

// Calls `onRow(lines)` before each hand-off of the worker is carried out,
// with the number of picture lines painted so far from the bottom up.
class HandOffWatcher : public QObject {
 public:
  explicit HandOffWatcher(std::function<void(int)> onRow) : onRow_(std::move(onRow)) {
    qApp->installEventFilter(this);
  }
  ~HandOffWatcher() override { qApp->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::MetaCall && Form1 &&
        Form1->screen->HasPicture()) {
      const QImage& p = Form1->screen->Picture();
      int lines = 0;
      while (lines < 400 && (p.pixel(0, 399 - lines) & 0xFFFFFFu) != 0) ++lines;
      onRow_(lines);
    }
    return false;
  }

 private:
  std::function<void(int)> onRow_;
};

// The headless renderer's BMP of a settings file (or of the defaults).
QByteArray RendererBmp(const QString& workDir, const QString& settings) {
  const QString out = workDir + "/renderer.bmp";
  const QString err = workDir + "/renderer.err";
  std::vector<std::string> args{"--bmp", out.toStdString()};
  if (!settings.isEmpty()) args.insert(args.end(), {"--settings", settings.toStdString()});
  fixtures::RendererChild child(args, fixtures::ChildSetup().Error(err.toStdString()));
  const int raw = child.Wait(std::chrono::seconds(120));
  if (raw == -1 || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
    qWarning("sorapika-render failed: %s", ReadFile(err).constData());
  const QByteArray bmp = ReadFile(out);
  QFile::remove(out);
  QFile::remove(err);
  return bmp;
}

}  // namespace

class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    SetDecimalSeparator(".");
    QApplication::setQuitOnLastWindowClosed(false);
    // These tests watch every hand-off as its own posted event.
    TThread::handOffSpins.burst = std::chrono::microseconds(0);
  }
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    scripted = std::make_unique<ScriptedDialogs>();
    scope = std::make_unique<ScopedDialogs>(*scripted);
    settingFileName.clear();
    new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
  }
  void cleanup() {
    delete Form1;
    QCoreApplication::processEvents();  // queued hand-offs, now without effect
    scope.reset();
    scripted.reset();
    dir.reset();
  }

  // ---------------------------------------------------------------- saving

  void saveNames_data() {
    QTest::addColumn<bool>("picture");  // KS1, else KS2
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("pic.txt") << true << "pic.txt" << "pic.bmp";
    QTest::newRow("pic.BMP") << true << "pic.BMP" << "pic.BMP";
    QTest::newRow("pic.Bmp") << true << "pic.Bmp" << "pic.bmp";
    QTest::newRow("pic") << true << "pic" << "pic.bmp";
    QTest::newRow("pic.") << true << "pic." << "pic.bmp";
    QTest::newRow("a dot in a folder name") << true << "v1.2/pic" << "v1.2/pic.bmp";
    QTest::newRow("set.txt") << false << "set.txt" << "set.spk";
    QTest::newRow("set.SPK") << false << "set.SPK" << "set.SPK";
    QTest::newRow("set.Spk") << false << "set.Spk" << "set.spk";
    QTest::newRow("set") << false << "set" << "set.spk";
    QTest::newRow("a dot in a folder name, settings") << false << "v1.2/set" << "v1.2/set.spk";
  }
  void saveNames() {
    QFETCH(bool, picture);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QVERIFY(QDir(dir->path()).mkdir("v1.2"));
    QVERIFY(Draw());
    scripted->fileAnswers = {dir->filePath(chosen).toStdString()};
    (picture ? Form1->KS1 : Form1->KS2)->trigger();

    QCOMPARE(scripted->asked.size(), std::size_t{1});  // the dialog only
    QCOMPARE(scripted->asked[0].kind, Kind::kFileDialog);
    QCOMPARE(scripted->asked[0].request.kind, TFileDialogRequest::Kind::kSave);
    QCOMPARE(scripted->asked[0].request.defaultExt, std::string(picture ? "bmp" : "spk"));
    QCOMPARE(FilesIn(dir->path()), QStringList{written});
    const QByteArray bytes = ReadFile(dir->filePath(written));
    if (picture) {
      QCOMPARE(bytes.size(), kBmpSize);
      QVERIFY(bytes.startsWith("BM"));
      QVERIFY(settingFileName.empty());
    } else {
      QCOMPARE(bytes, RecordBytes(settei));
      QCOMPARE(QString::fromStdString(settingFileName), dir->filePath(written));
    }
  }

  void overwriteQuestion_data() {
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("answer");
    QTest::newRow("picture, OK") << true << true;
    QTest::newRow("picture, Cancel") << true << false;
    QTest::newRow("settings, OK") << false << true;
    QTest::newRow("settings, Cancel") << false << false;
  }
  void overwriteQuestion() {
    QFETCH(bool, picture);
    QFETCH(bool, answer);
    QVERIFY(Draw());
    // pic.txt is chosen; the question is about the file really written.
    const QString target = dir->filePath(picture ? "pic.bmp" : "pic.spk");
    const QByteArray old("an older file\0 of some length", 29);
    QVERIFY(WriteFile(target, old));
    scripted->fileAnswers = {dir->filePath("pic.txt").toStdString()};
    scripted->warningAnswers = {answer};
    (picture ? Form1->KS1 : Form1->KS2)->trigger();

    QCOMPARE(scripted->asked.size(), std::size_t{2});
    QCOMPARE(scripted->asked[1].kind, Kind::kWarning);
    QCOMPARE(scripted->asked[1].text, std::string("このファイルはすでに存在します。上書きしますか？"));
    QCOMPARE(FilesIn(dir->path()), QStringList{QFileInfo(target).fileName()});
    const QByteArray now = ReadFile(target);
    if (!answer) {
      QCOMPARE(now, old);  // byte for byte
    } else if (picture) {
      QCOMPARE(now.size(), kBmpSize);
    } else {
      QCOMPARE(now, RecordBytes(settei));
    }
  }

  void dialogCancelled_data() {
    QTest::addColumn<bool>("picture");
    QTest::newRow("picture") << true;
    QTest::newRow("settings") << false;
  }
  void dialogCancelled() {
    QFETCH(bool, picture);
    QVERIFY(Draw());
    scripted->fileAnswers = {std::nullopt};
    (picture ? Form1->KS1 : Form1->KS2)->trigger();
    QCOMPARE(scripted->asked.size(), std::size_t{1});
    QVERIFY(FilesIn(dir->path()).isEmpty());
    QVERIFY(settingFileName.empty());
  }

  // Before the first drawing there is no picture: the dialog and the
  // question come, then nothing is written and nothing reported.
  void savePictureBeforeAnyDrawing_data() {
    QTest::addColumn<bool>("existing");
    QTest::newRow("new name") << false;
    QTest::newRow("existing file, OK") << true;
  }
  void savePictureBeforeAnyDrawing() {
    QFETCH(bool, existing);
    const QString target = dir->filePath("early.bmp");
    if (existing) QVERIFY(WriteFile(target, "old"));
    scripted->fileAnswers = {target.toStdString()};
    scripted->warningAnswers = {true};
    Form1->KS1->trigger();
    std::vector<Kind> kinds;
    for (const auto& a : scripted->asked) kinds.push_back(a.kind);
    const std::vector<Kind> expected =
        existing ? std::vector<Kind>{Kind::kFileDialog, Kind::kWarning}
                 : std::vector<Kind>{Kind::kFileDialog};
    QCOMPARE(kinds, expected);
    QCOMPARE(FilesIn(dir->path()), existing ? QStringList{"early.bmp"} : QStringList{});
    if (existing) QCOMPARE(ReadFile(target), QByteArray("old"));
  }

  // Each failing step of the settings save, injected, with the report's text;
  // the old file stays as it was and no new file is left behind.
  void saveSettingsFailure_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    using C = FaultyOps::Call;
    // Refused both beside the file and in place (a folder that takes no new
    // file alone leads to a write in place).
    QTest::newRow("create: access denied")
        << int(C::kCreate) << EACCES << "ﾌｧｲﾙへのｱｸｾｽが拒否されました.";
    QTest::newRow("create: read-only medium")
        << int(C::kCreateTemp) << EROFS << "ﾌｧｲﾙへのｱｸｾｽが拒否されました.";
    QTest::newRow("create: too many open files")
        << int(C::kCreateTemp) << EMFILE << "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます.";
    QTest::newRow("create: disk full") << int(C::kCreateTemp) << ENOSPC << "ﾃﾞｨｽｸがいっぱいです.";
    QTest::newRow("write: disk full") << int(C::kWrite) << ENOSPC << "ﾃﾞｨｽｸがいっぱいです.";
    QTest::newRow("write: 111 of 112 bytes") << int(C::kShortWrite) << 0 << "ﾃﾞｨｽｸがいっぱいです.";
    QTest::newRow("write: I/O error") << int(C::kWrite) << EIO << "I/O ｴﾗｰ (5).";
    QTest::newRow("close: I/O error") << int(C::kClose) << EIO << "I/O ｴﾗｰ (5).";
    QTest::newRow("close: quota") << int(C::kClose) << EDQUOT << "ﾃﾞｨｽｸがいっぱいです.";
    QTest::newRow("rename: busy") << int(C::kRename) << EBUSY << "I/O ｴﾗｰ (16).";
    QTest::newRow("flush: I/O error") << int(C::kSync) << EIO << "I/O ｴﾗｰ (5).";
    QTest::newRow("flush: disk full") << int(C::kSync) << ENOSPC << "ﾃﾞｨｽｸがいっぱいです.";
    QTest::newRow("permissions: not permitted")
        << int(C::kSetMode) << EPERM << "ﾌｧｲﾙへのｱｸｾｽが拒否されました.";
  }
  void saveSettingsFailure() {
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(QString, text);
    const QString target = dir->filePath("old.spk");
    const QByteArray old = RecordBytes(Sample());
    QVERIFY(WriteFile(target, old));
    FaultyOps ops(FaultyOps::Call(call), error);
    ScopedSettingFileOps seam(ops, ops);
    scripted->fileAnswers = {target.toStdString()};
    scripted->warningAnswers = {true};
    Form1->KS2->trigger();

    QCOMPARE(scripted->asked.size(), std::size_t{3});
    QCOMPARE(scripted->asked[2].kind, Kind::kErrorReport);
    QCOMPARE(QString::fromStdString(scripted->asked[2].text), text);
    QCOMPARE(ReadFile(target), old);
    QCOMPARE(FilesIn(dir->path()), QStringList{"old.spk"});
  }

  // Failures of the real file system, no injection.
  void saveToImpossibleNames_data() {
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("text");  // %1: the temporary folder
    QTest::newRow("picture, missing folder")
        << true << "none/pic" << "ﾌｧｲﾙ %1/none/pic.bmp を作成できません.";
    QTest::newRow("picture, a folder of that name")
        << true << "sub.bmp" << "ﾌｧｲﾙ %1/sub.bmp を作成できません.";
    QTest::newRow("settings, missing folder") << false << "none/set" << "不正なﾌｧｲﾙ名です.";
    QTest::newRow("settings, a folder of that name")
        << false << "sub.spk" << "ﾌｧｲﾙへのｱｸｾｽが拒否されました.";
  }
  void saveToImpossibleNames() {
    QFETCH(bool, picture);
    QFETCH(QString, chosen);
    QFETCH(QString, text);
    QVERIFY(QDir(dir->path()).mkdir(picture ? "sub.bmp" : "sub.spk"));
    QVERIFY(Draw());
    scripted->fileAnswers = {dir->filePath(chosen).toStdString()};
    (picture ? Form1->KS1 : Form1->KS2)->trigger();
    QCOMPARE(scripted->asked.size(), std::size_t{2});  // a folder is no file to overwrite
    QCOMPARE(scripted->asked[1].kind, Kind::kErrorReport);
    QCOMPARE(QString::fromStdString(scripted->asked[1].text), text.arg(dir->path()));
    QVERIFY(FilesIn(dir->path()).isEmpty());
  }

  // A pipe (or a device) of the chosen name is not replaced by a file.
  void savePictureOverAPipe() {
    QVERIFY(Draw());
    const QString target = dir->filePath("pipe.bmp");
    QCOMPARE(::mkfifo(qPrintable(target), 0600), 0);
    scripted->fileAnswers = {target.toStdString()};
    scripted->warningAnswers = {true};
    Form1->KS1->trigger();
    QCOMPARE(scripted->asked.size(), std::size_t{3});
    QCOMPARE(scripted->asked[1].kind, Kind::kWarning);
    QCOMPARE(scripted->asked[2].kind, Kind::kErrorReport);
    QCOMPARE(QString::fromStdString(scripted->asked[2].text),
             QStringLiteral("ﾌｧｲﾙ %1 を作成できません.").arg(target));
    struct stat st {};
    QCOMPARE(::stat(qPrintable(target), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"pipe.bmp"});
  }

  // The picture file: each failure with its text, and the existing file of
  // that name kept whole (the new file replaces it only when complete).
  void savePictureFailure_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<qint64>("limit");  // bytes that reach the file
    QTest::addColumn<bool>("create");   // the create text, else the write text
    using S = FaultySink::Step;
    QTest::newRow("cannot be created") << int(S::kOpen) << qint64(0) << true;
    QTest::newRow("no byte written") << int(S::kWrite) << qint64(0) << false;
    QTest::newRow("within the header") << int(S::kWrite) << qint64(20) << false;
    QTest::newRow("after the header") << int(S::kWrite) << qint64(54) << false;
    QTest::newRow("within the pixels") << int(S::kWrite) << qint64(250000) << false;
    QTest::newRow("the last byte missing") << int(S::kWrite) << qint64(kBmpSize - 1) << false;
    QTest::newRow("short, without an error")
        << int(S::kSilentWrite) << qint64(100000) << false;
    QTest::newRow("cannot be put in place") << int(S::kCommit) << qint64(0) << false;
  }
  void savePictureFailure() {
    QFETCH(int, step);
    QFETCH(qint64, limit);
    QFETCH(bool, create);
    QVERIFY(Draw());
    const QString target = dir->filePath("pic.bmp");
    const QByteArray old(3000, 'x');
    QVERIFY(WriteFile(target, old));
    FaultySink sink(FaultySink::Step(step), limit);
    ScopedPictureSink seam(sink);
    scripted->fileAnswers = {target.toStdString()};
    scripted->warningAnswers = {true};
    Form1->KS1->trigger();

    QCOMPARE(scripted->asked.size(), std::size_t{3});
    QCOMPARE(scripted->asked[2].kind, Kind::kErrorReport);
    QCOMPARE(QString::fromStdString(scripted->asked[2].text),
             create ? QStringLiteral("ﾌｧｲﾙ %1 を作成できません.").arg(target)
                    : QStringLiteral("ｽﾄﾘｰﾑへの書き込みｴﾗｰ."));
    QCOMPARE(ReadFile(target), old);
    QCOMPARE(FilesIn(dir->path()), QStringList{"pic.bmp"});
  }

  // Both saves respect the user's file: a symbolic link is followed (the
  // file it names is written, the link stays), a second name (hard link)
  // shares the new content, and a writable file in a folder that takes no
  // new file (injected, so that it also holds as root) is written in place;
  // so is a failed write there, with its report, leaving the file as far as
  // the write got. Permissions stay.
  void saveKeepsTheUsersFile_data() {
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("how");
    for (const bool picture : {true, false}) {
      for (const char* how : {"link", "hard link", "folder takes no new file", "failed write in place"})
        QTest::newRow(qPrintable(QString("%1, %2").arg(picture ? "picture" : "settings", how)))
            << picture << QString(how);
    }
  }
  void saveKeepsTheUsersFile() {
    QFETCH(bool, picture);
    QFETCH(QString, how);
    const QString ext = picture ? ".bmp" : ".spk";
    QVERIFY(QDir(dir->path()).mkdir("other"));
    const QString file = dir->filePath("other/real" + ext);  // the user's file
    const QByteArray old(3000, 'x');
    QVERIFY(WriteFile(file, old));
    QCOMPARE(::chmod(qPrintable(file), 0640), 0);
    QString chosen = file;
    if (how == "link") {
      chosen = dir->filePath("link" + ext);
      QCOMPARE(::symlink(qPrintable("other/real" + ext), qPrintable(chosen)), 0);
    } else if (how == "hard link") {
      chosen = dir->filePath("second" + ext);
      QCOMPARE(::link(qPrintable(file), qPrintable(chosen)), 0);
    }
    struct stat before {};
    QCOMPARE(::stat(qPrintable(file), &before), 0);
    using C = FaultyOps::Call;
    std::map<C, int> faults;
    if (how != "link" && how != "hard link") faults[C::kCreateTemp] = EACCES;
    if (how == "failed write in place") faults[C::kWrite] = ENOSPC;
    FaultyOps ops(faults);
    ScopedSettingFileOps settingsSeam(ops, ops);
    const std::unique_ptr<PictureSink> sink = SystemPictureSink(ops);
    ScopedPictureSink pictureSeam(*sink);

    QVERIFY(Draw());
    scripted->fileAnswers = {chosen.toStdString()};
    scripted->warningAnswers = {true};
    (picture ? Form1->KS1 : Form1->KS2)->trigger();

    // The dialog, the overwrite question and, for the failed write, its report.
    const bool failed = how == "failed write in place";
    QCOMPARE(scripted->asked.size(), std::size_t{failed ? 3u : 2u});
    QCOMPARE(scripted->asked[1].kind, Kind::kWarning);
    struct stat after {};
    QCOMPARE(::stat(qPrintable(file), &after), 0);
    QCOMPARE(after.st_mode & 07777, 0640u);
    const QByteArray bytes = ReadFile(file);
    if (failed) {
      QCOMPARE(scripted->asked[2].kind, Kind::kErrorReport);
      QCOMPARE(QString::fromStdString(scripted->asked[2].text),
               picture ? QStringLiteral("ｽﾄﾘｰﾑへの書き込みｴﾗｰ.")
                       : QStringLiteral("ﾃﾞｨｽｸがいっぱいです."));
      QCOMPARE(bytes, QByteArray());  // truncated, then the write failed
      QCOMPARE(after.st_ino, before.st_ino);
      return;
    }
    if (picture) {
      QCOMPARE(bytes.size(), kBmpSize);
      QVERIFY(bytes.startsWith("BM"));
    } else {
      QCOMPARE(bytes, RecordBytes(settei));
    }
    QStringList expected{"other/real" + ext};
    if (how == "link") {
      QVERIFY(QFileInfo(chosen).isSymLink());
      QCOMPARE(QFileInfo(chosen).symLinkTarget(), file);
      expected << "link" + ext;
    } else if (how == "hard link") {
      QCOMPARE(ReadFile(chosen), bytes);
      QCOMPARE(after.st_ino, before.st_ino);
      expected << "second" + ext;
    } else {
      QCOMPARE(after.st_ino, before.st_ino);
    }
    expected.sort();
    QCOMPARE(FilesIn(dir->path()), expected);
  }

  // The saved picture is the headless renderer's picture of the saved
  // settings, byte for byte.
  void savedPictureEqualsRenderer_data() {
    QTest::addColumn<QStringList>("panel");  // kaisiR, kaisiI, range, kind, invert, boundary
    QTest::addColumn<QPoint>("click");       // then a click with X 4 there; (-1, -1): none
    QTest::newRow("defaults") << QStringList{"-2", "-1.25", "2.5", "0", "0", "1"}
                              << QPoint(-1, -1);
    QTest::newRow("Julia, inverted, n<=31")
        << QStringList{"-1.6", "-1.2", "3.2", "1", "1", "0"} << QPoint(-1, -1);
    QTest::newRow("after a click") << QStringList{"-2", "-1.25", "2.5", "0", "0", "5"}
                                   << QPoint(133, 250);
  }
  void savedPictureEqualsRenderer() {
    QFETCH(QStringList, panel);
    QFETCH(QPoint, click);
    Form1->kaisiRF->SetText(panel[0].toStdString());
    Form1->kaisiIF->SetText(panel[1].toStdString());
    Form1->rangeF->SetText(panel[2].toStdString());
    Form1->ComboBox1->SetItemIndex(panel[3].toInt());
    Form1->hantenC->SetChecked(panel[4] == "1");
    Form1->kyoukaiM->SetItemIndex(panel[5].toInt());
    Form1->sh1GF->SetText("77");
    QVERIFY(Draw());
    if (click.x() >= 0) {
      Form1->ComboBox2->SetItemIndex(3);
      QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, click);
      QVERIFY(ProcessEventsUntil(DrawingEnded));
    }
    const QString pic = dir->filePath("pic.bmp");
    const QString spk = dir->filePath("set.spk");
    scripted->fileAnswers = {pic.toStdString(), spk.toStdString()};
    Form1->KS1->trigger();
    Form1->KS2->trigger();
    QCOMPARE(scripted->asked.size(), std::size_t{2});

    const QByteArray saved = ReadFile(pic);
    QCOMPARE(saved.size(), kBmpSize);
    QVERIFY(saved == RendererBmp(dir->path(), spk));
  }

  // A picture stopped after row k: its file holds rows 0..k as the
  // renderer draws them and black rows above them.
  void stoppedPictureKeepsItsBlackRows() {
    const int k = 150;
    bool stopped = false;
    HandOffWatcher watcher([&](int lines) {
      if (!stopped && lines == k) {  // row k on its way to the picture
        stopped = true;
        QTest::mouseClick(Form1->Button1, Qt::LeftButton);
      }
    });
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QVERIFY(stopped);

    const QString pic = dir->filePath("stopped.bmp");
    scripted->fileAnswers = {pic.toStdString()};
    Form1->KS1->trigger();
    const QByteArray saved = ReadFile(pic);
    const QByteArray whole = RendererBmp(dir->path(), QString());
    QCOMPARE(saved.size(), kBmpSize);
    QCOMPARE(whole.size(), kBmpSize);
    QCOMPARE(saved.left(54), whole.left(54));
    // Bottom-up: file row i is picture row i counted from the bottom.
    const int stride = 1200;
    for (int r = 0; r < 400; ++r) {
      const QByteArray row = saved.mid(54 + r * stride, stride);
      if (r <= k)
        QVERIFY2(row == whole.mid(54 + r * stride, stride), qPrintable(QString::number(r)));
      else
        QVERIFY2(row == QByteArray(stride, '\0'), qPrintable(QString::number(r)));
    }
  }

  // --------------------------------------------------------------- loading

  void loadSizes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0 bytes") << 0 << false;
    QTest::newRow("111 bytes") << 111 << false;
    QTest::newRow("112 bytes") << 112 << true;
    QTest::newRow("113 bytes") << 113 << true;
  }
  void loadSizes() {
    QFETCH(int, size);
    QFETCH(bool, accepted);
    Form1->KD1->trigger();  // draw-on-load off: what is shown stays in view
    QVERIFY(!Form1->KD1->Checked());
    QVERIFY(Draw());
    const QByteArray record = RecordBytes(Sample());
    const QString path = dir->filePath("in.spk");
    QVERIFY(WriteFile(path, (record + QByteArray(1, '\x7F')).left(size)));
    const TSettingRec before = settei;
    const QStringList panelBefore = PanelTexts();
    const QImage pictureBefore = Form1->screen->Picture();
    const std::uint64_t latest = drawRequests.Latest();
    scripted->fileAnswers = {path.toStdString()};
    Form1->K2->trigger();

    QCOMPARE(scripted->asked[0].request.kind, TFileDialogRequest::Kind::kOpen);
    QCOMPARE(QString::fromStdString(settingFileName), path);
    QCOMPARE(drawRequests.Latest(), latest);
    QCOMPARE(Form1->screen->Picture(), pictureBefore);
    if (!accepted) {
      QCOMPARE(scripted->Messages(),
               std::vector<std::string>{
                   "このファイルは設定ファイルではありません。ファイル名を確かめてください。"});
      QCOMPARE(scripted->asked.size(), std::size_t{2});
      QVERIFY(SameRecord(settei, before));
      QCOMPARE(PanelTexts(), panelBefore);
    } else {
      QCOMPARE(scripted->asked.size(), std::size_t{1});
      QVERIFY(SameRecord(kariSettei, Sample()));  // gaps included
      QCOMPARE(PanelTexts(), PanelTextsOf(Sample()));
      TSettingRec expected = before;
      expected.kakudai = Sample().kakudai;
      QVERIFY(SameRecord(settei, expected));
    }
  }

  void loadMissingFile_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("in an existing folder") << "missing.spk";
    QTest::newRow("in a missing folder") << "none/missing.spk";
    QTest::newRow("a folder") << "sub";
  }
  void loadMissingFile() {
    QFETCH(QString, name);
    QVERIFY(QDir(dir->path()).mkdir("sub"));
    const std::string path = dir->filePath(name).toStdString();
    const QStringList panelBefore = PanelTexts();
    scripted->fileAnswers = {path};
    Form1->K2->trigger();
    QCOMPARE(scripted->Messages(),
             std::vector<std::string>{path +
                                      "が見つかりません。パスやファイル名を確認してください。"});
    QCOMPARE(scripted->asked.size(), std::size_t{2});
    QCOMPARE(PanelTexts(), panelBefore);
    QVERIFY(!drawing.load());
  }

  // The failing steps of a load, injected: the read step (a short file
  // among them) is "not a settings file", the others are error reports. In
  // each case the panel, settei and the picture stay as they were.
  void loadFailure_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    using C = FaultyOps::Call;
    const int report = int(Kind::kErrorReport);
    const int message = int(Kind::kMessage);
    QTest::newRow("open: gone since the check")
        << int(C::kOpenRead) << ENOENT << report << "ﾌｧｲﾙが見つかりません.";
    QTest::newRow("open: access denied")
        << int(C::kOpenRead) << EACCES << report << "ﾌｧｲﾙへのｱｸｾｽが拒否されました.";
    QTest::newRow("open: too many open files")
        << int(C::kOpenRead) << EMFILE << report << "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます.";
    QTest::newRow("open: other error") << int(C::kOpenRead) << EIO << report << "I/O ｴﾗｰ (5).";
    QTest::newRow("read: I/O error")
        << int(C::kRead) << EIO << message
        << "このファイルは設定ファイルではありません。ファイル名を確かめてください。";
    QTest::newRow("close: I/O error") << int(C::kClose) << EIO << report << "I/O ｴﾗｰ (5).";
  }
  void loadFailure() {
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QVERIFY(Draw());
    const QString path = dir->filePath("in.spk");
    QVERIFY(WriteFile(path, RecordBytes(Sample())));
    const TSettingRec before = settei;
    const TSettingRec stagedBefore = kariSettei;
    const QStringList panelBefore = PanelTexts();
    const QImage pictureBefore = Form1->screen->Picture();
    const std::uint64_t latest = drawRequests.Latest();
    FaultyOps ops(FaultyOps::Call(call), error);
    ScopedSettingFileOps seam(ops, ops);
    scripted->fileAnswers = {path.toStdString()};
    Form1->K2->trigger();

    QCOMPARE(scripted->asked.size(), std::size_t{2});
    QCOMPARE(int(scripted->asked[1].kind), kind);
    QCOMPARE(QString::fromStdString(scripted->asked[1].text), text);
    QVERIFY(SameRecord(settei, before));
    QVERIFY(SameRecord(kariSettei, stagedBefore));
    QCOMPARE(PanelTexts(), panelBefore);
    QCOMPARE(Form1->screen->Picture(), pictureBefore);
    QCOMPARE(drawRequests.Latest(), latest);
  }

  // With draw-on-load on, the loaded settings are drawn at once (the gap
  // bytes of the file reach settei with them); off, they are only shown and
  // settei keeps the picture's settings but the shown zoom index. A save and
  // a store then write what settei holds.
  void drawOnLoad_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
  }
  void drawOnLoad() {
    QFETCH(bool, on);
    if (!on) Form1->KD1->trigger();
    QCOMPARE(Form1->KD1->Checked(), on);
    Form1->rangeF->SetText("2");
    QVERIFY(Draw());
    const TSettingRec before = settei;
    const QString path = dir->filePath("in.spk");
    QVERIFY(WriteFile(path, RecordBytes(Sample())));
    const std::uint64_t latest = drawRequests.Latest();
    scripted->fileAnswers = {path.toStdString()};
    Form1->K2->trigger();

    QCOMPARE(scripted->asked.size(), std::size_t{1});
    TSettingRec expected = before;
    expected.kakudai = Sample().kakudai;
    if (on) {
      QCOMPARE(drawRequests.Latest(), latest + 1);
      QVERIFY(drawing.load());
      QVERIFY(ProcessEventsUntil(DrawingEnded));
      expected = ThroughPanel(Sample());
      QCOMPARE(expected.gap1[0], std::uint8_t{0xAB});
    } else {
      QCOMPARE(drawRequests.Latest(), latest);
      QVERIFY(!drawing.load());
    }
    QVERIFY(SameRecord(settei, expected));
    QCOMPARE(PanelTexts(), PanelTextsOf(Sample()));

    // What a save and a store take.
    const QString saved = dir->filePath("out.spk");
    scripted->fileAnswers = {saved.toStdString()};
    Form1->KS2->trigger();
    QCOMPARE(ReadFile(saved), RecordBytes(expected));
    QTest::mouseClick(Form1->M1B, Qt::LeftButton);
    QVERIFY(SameRecord(kioku1, expected));
  }

  // Loaded without drawing, then the picture clicked: the zoom is the shown
  // one (X 1/2 from the file) and the view the one on screen; every other
  // control is taken as shown.
  void clickAfterLoadWithoutDrawing() {
    Form1->KD1->trigger();
    QVERIFY(Draw());
    const QString path = dir->filePath("in.spk");
    QVERIFY(WriteFile(path, RecordBytes(Sample())));
    scripted->fileAnswers = {path.toStdString()};
    Form1->K2->trigger();
    QTest::mouseClick(Form1->screen, Qt::LeftButton, {}, QPoint(200, 199));
    QCOMPARE(zoomHalf, 400);
    QCOMPARE(settei.kaisiR, -3.25_x);
    QCOMPARE(settei.kaisiI, -2.5_x);
    QCOMPARE(settei.range, 5.0_x);
    QCOMPARE(settei.aka, 10);
    QCOMPARE(settei.mandel, std::uint8_t{0});
    QCOMPARE(settei.kasanR, -0.8_x);
    QVERIFY(ProcessEventsUntil(DrawingEnded));
  }

  // A loaded value that does not read back (INF): with draw-on-load on, the
  // first reading fails silently, settei is shown again and drawn.
  void loadedValueThatDoesNotReadBack() {
    QVERIFY(Draw());
    TSettingRec rec = Sample();
    rec.range = ExtInfinity();
    const QString path = dir->filePath("inf.spk");
    QVERIFY(WriteFile(path, RecordBytes(rec)));
    TSettingRec expected = settei;
    expected.kakudai = rec.kakudai;
    const std::uint64_t latest = drawRequests.Latest();
    scripted->fileAnswers = {path.toStdString()};
    Form1->K2->trigger();
    QCOMPARE(scripted->asked.size(), std::size_t{1});  // no message
    QCOMPARE(drawRequests.Latest(), latest + 1);
    QVERIFY(!inputError);
    QVERIFY(SameRecord(settei, expected));
    QCOMPARE(PanelTexts(), PanelTextsOf(settei));
    QVERIFY(ProcessEventsUntil(DrawingEnded));
  }

  // ---------------------------------------------------------------- slots

  void storeEnablesOnlyItsRecall_data() {
    QTest::addColumn<int>("slot");
    QTest::newRow("slot 1") << 1;
    QTest::newRow("slot 2") << 2;
    QTest::newRow("slot 3") << 3;
  }
  void storeEnablesOnlyItsRecall() {
    QFETCH(int, slot);
    TSettingRec defaults;
    DefaultSetting(defaults);
    Form1->rangeF->SetText("3");
    QVERIFY(Draw());
    TButton* stores[] = {Form1->M1B, Form1->M2B, Form1->M3B};
    TButton* recalls[] = {Form1->R1B, Form1->R2B, Form1->R3B};
    const TSettingRec* records[] = {&kioku1, &kioku2, &kioku3};
    QTest::mouseClick(stores[slot - 1], Qt::LeftButton);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(recalls[i]->Enabled(), i == slot - 1);
      QVERIFY(SameRecord(*records[i], i == slot - 1 ? settei : defaults));
    }
    QCOMPARE(records[slot - 1]->range, 3.0_x);
  }

  // Recall with draw-on-load on draws the slot; off, it is only shown.
  void recall_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("draw-on-load on") << true;
    QTest::newRow("draw-on-load off") << false;
  }
  void recall() {
    QFETCH(bool, on);
    if (!on) Form1->KD1->trigger();
    Form1->ComboBox2->SetItemIndex(3);
    Form1->rangeF->SetText("3");
    QVERIFY(Draw());
    QTest::mouseClick(Form1->M3B, Qt::LeftButton);
    const TSettingRec slot = kioku3;
    Form1->ComboBox2->SetItemIndex(1);
    Form1->rangeF->SetText("1");
    QVERIFY(Draw());
    const TSettingRec before = settei;
    const std::uint64_t latest = drawRequests.Latest();
    QTest::mouseClick(Form1->R3B, Qt::LeftButton);
    QCOMPARE(PanelTexts(), PanelTextsOf(slot));
    if (on) {
      QCOMPARE(drawRequests.Latest(), latest + 1);
      QVERIFY(SameRecord(settei, slot));
      QVERIFY(ProcessEventsUntil(DrawingEnded));
    } else {
      QCOMPARE(drawRequests.Latest(), latest);
      TSettingRec expected = before;
      expected.kakudai = 3;
      QVERIFY(SameRecord(settei, expected));
    }
    QVERIFY(scripted->asked.empty());
  }

  // During a drawing a recall only fills the panel (and settei.kakudai).
  void recallWhileDrawingChangesOnlyThePanel() {
    Form1->ComboBox2->SetItemIndex(0);
    Form1->rangeF->SetText("3");
    QVERIFY(Draw());
    QTest::mouseClick(Form1->M2B, Qt::LeftButton);
    const TSettingRec slot = kioku2;
    Form1->ComboBox2->SetItemIndex(2);
    Form1->rangeF->SetText("1");
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QVERIFY(drawing.load());  // it cannot end while no events are run
    const TSettingRec before = settei;
    const TDrawParam paramBefore = drawParam;
    const std::uint64_t latest = drawRequests.Latest();
    QTest::mouseClick(Form1->R2B, Qt::LeftButton);
    QCOMPARE(PanelTexts(), PanelTextsOf(slot));
    TSettingRec expected = before;
    expected.kakudai = 0;
    QVERIFY(SameRecord(settei, expected));
    QCOMPARE(drawParam.range, paramBefore.range);
    QCOMPARE(drawRequests.Latest(), latest);
    QVERIFY(drawing.load());
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QCOMPARE(settei.range, 1.0_x);  // the picture went on with its own view
  }

  // ---------------------------------------------------- options and help

  void drawOnLoadOption() {
    QVERIFY(Form1->KD1->Checked());
    Form1->KD1->trigger();
    QVERIFY(!Form1->KD1->Checked());
    Form1->KD1->trigger();
    QVERIFY(Form1->KD1->Checked());
    QVERIFY(scripted->asked.empty());
  }

  // The help command: the built-in book in the help window; without the
  // book, a help file beside the program in the desktop's viewer; with
  // neither, the not-found message.
  void help_data() {
    QTest::addColumn<bool>("book");
    QTest::addColumn<bool>("present");
    QTest::newRow("built-in book") << true << false;
    QTest::newRow("no book, no help file") << false << false;
    QTest::newRow("no book, help file beside the program") << false << true;
  }
  void help() {
    QFETCH(bool, book);
    QFETCH(bool, present);
    const QString file = QCoreApplication::applicationDirPath() + "/sorp112.hlp";
    if (QFile::exists(file)) QSKIP("a sorp112.hlp lies beside the test program");
    if (present) QVERIFY(WriteFile(file, "help"));
    std::vector<QUrl> opened;
    ScopedHelpUrlOpener opener([&](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    std::optional<ScopedHelpBookContents> noBook;
    if (!book) noBook.emplace(QUrl(QStringLiteral("qrc:/help/no-such-page.html")));
    if (HelpWindow()) HelpWindow()->close();
    Form1->Contents1->trigger();
    if (present) QFile::remove(file);
    if (book) {
      QVERIFY(opened.empty());
      QVERIFY(scripted->asked.empty());
      QVERIFY(HelpWindow());
      QVERIFY(HelpWindow()->isVisible());
      QCOMPARE(HelpWindow()->parentWidget(), Form1);
      QCOMPARE(HelpWindow()->windowTitle(), QStringLiteral("ソラピカ ヘルプ"));
      QCOMPARE(HelpWindow()->Browser()->source(), QUrl(QStringLiteral("qrc:/help/index.html")));
    } else if (present) {
      QCOMPARE(opened, std::vector<QUrl>{QUrl::fromLocalFile(file)});
      QVERIFY(scripted->asked.empty());
    } else {
      QVERIFY(opened.empty());
      QCOMPARE(scripted->Messages(),
               std::vector<std::string>{"ヘルプファイル sorp112.hlp が見つかりません。"});
    }
    if (!book) QVERIFY(!HelpWindow() || !HelpWindow()->isVisible());
  }

  // Help chosen again, with the window open or closed, and while a picture
  // is drawn: the same one window, back at the contents page.
  void aSecondHelpReusesTheWindow() {
    Form1->Contents1->trigger();
    THelpWindow* first = HelpWindow();
    QVERIFY(first);
    first->Browser()->setSource(QUrl(QStringLiteral("qrc:/help/files.html")));
    Form1->Contents1->trigger();
    QCOMPARE(HelpWindow(), first);
    QCOMPARE(first->Browser()->source(), QUrl(QStringLiteral("qrc:/help/index.html")));
    first->close();
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QVERIFY(drawing.load());
    Form1->Contents1->trigger();
    QCOMPARE(HelpWindow(), first);
    QVERIFY(first->isVisible());
    QVERIFY(ProcessEventsUntil(DrawingEnded));
    QCOMPARE(Form1->findChildren<THelpWindow*>().size(), qsizetype{1});
    QVERIFY(scripted->asked.empty());
    first->close();
  }

  void version() {
    Form1->KA2->trigger();
    QCOMPARE(scripted->asked.size(), std::size_t{1});
    QCOMPARE(scripted->asked[0].kind, Kind::kMessage);
    QCOMPARE(scripted->asked[0].text, std::string("ソラピカ ver1.12"));
  }

  // Last: runs the application's own message loop, which 終了 must end,
  // without a question.
  void exitEndsTheMessageLoop() {
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer::singleShot(0, Form1->Exit1, &QAction::trigger);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(30000);
    const int status = QCoreApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    QCOMPARE(status, 0);
    QVERIFY(!Form1->isVisible());
    QVERIFY(scripted->asked.empty());
  }

 private:
  // Starts a drawing from the panel with the start button; true once it
  // has ended.
  static bool Draw() {
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    return drawing.load() && ProcessEventsUntil(DrawingEnded);
  }

  std::unique_ptr<QTemporaryDir> dir;
  std::unique_ptr<ScriptedDialogs> scripted;
  std::unique_ptr<ScopedDialogs> scope;
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
