// The Qt platform layer: the controls' operations, bitmap and canvas, the
// thread's synchronous call, and the message boxes and file dialogs of the
// seam (offscreen platform).
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <fpu_control.h>
#include <memory>
#include <thread>
#include <vector>

#include "platform/bitmap.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/dialogs_qt.h"
#include "platform/image.h"
#include "platform/picturefile.h"
#include "platform/text.h"
#include "platform/thread.h"

Q_DECLARE_METATYPE(TFileDialogRequest::Kind)

namespace {

// Runs `action` on the box once it is shown modally.
void WhenShown(QMessageBox& box, std::function<void()> action) {
  QTimer::singleShot(0, &box, [&box, action = std::move(action)] {
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    action();
  });
}

class TestThread : public TThread {
 public:
  std::function<void()> body;
  fpu_control_t controlWord = 0;

 protected:
  void Execute() override {
    _FPU_GETCW(controlWord);
    if (body) body();
  }
};

}  // namespace

class QtPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  // -------------------------------------------------------------------------
  // Edit fields.

  void editLimitHoldsForTypingOnly_data() {
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::newRow("three of five typed") << 3 << "" << "12345" << "123";
    QTest::newRow("four for an offset") << 4 << "" << "-1234" << "-123";
    QTest::newRow("no limit") << 0 << "" << "123456789" << "123456789";
    QTest::newRow("appended up to the limit") << 3 << "1" << "234" << "123";
    QTest::newRow("a long text set in full keeps its length") << 3 << "-2147483648" << "9"
                                                               << "-2147483648";
  }
  void editLimitHoldsForTypingOnly() {
    QFETCH(int, maxLength);
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    TEdit edit;
    edit.SetMaxLength(maxLength);
    edit.SetText(FromQString(initial));
    QCOMPARE(edit.Text(), FromQString(initial));  // set in full, however long
    edit.setCursorPosition(static_cast<int>(initial.size()));
    QTest::keyClicks(&edit, typed);
    QCOMPARE(QString::fromStdString(edit.Text()), result);
  }

  void overlongTextCanBeShortened() {
    TEdit edit;
    edit.SetMaxLength(3);
    edit.SetText("12345");
    edit.setCursorPosition(5);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.Text(), std::string("1234"));
    QTest::keyClicks(&edit, "9");
    QCOMPARE(edit.Text(), std::string("1234"));
  }

  void readOnlyEditKeepsItsText() {
    TEdit edit;
    edit.SetText("-2.00000000");
    edit.SetReadOnly(true);
    QTest::keyClicks(&edit, "77");
    QCOMPARE(edit.Text(), std::string("-2.00000000"));
    edit.selectAll();
    QCOMPARE(edit.selectedText(), QStringLiteral("-2.00000000"));
  }

  // -------------------------------------------------------------------------
  // Drop-down lists.

  void comboIndexOutsideTheItemsSelectsNothing_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("after");
    QTest::newRow("first") << -1 << 0 << 0;
    QTest::newRow("last") << 0 << 3 << 3;
    QTest::newRow("one past the end") << 2 << 4 << -1;
    QTest::newRow("far past the end") << 2 << 7 << -1;
    QTest::newRow("minus one") << 1 << -1 << -1;
    QTest::newRow("minus two") << 1 << -2 << -1;
  }
  void comboIndexOutsideTheItemsSelectsNothing() {
    QFETCH(int, before);
    QFETCH(int, set);
    QFETCH(int, after);
    TComboBox combo;
    combo.SetItems({"X 1/2", "X 1", "X 2", "X 4"});
    combo.SetItemIndex(before);
    combo.SetItemIndex(set);
    QCOMPARE(combo.ItemIndex(), after);
    QCOMPARE(combo.currentText().isEmpty(), after < 0);
  }

  void comboOffersOnlyItsItems() {
    TComboBox combo;
    combo.SetItems({"マンデルブロ集合", "ジュリア集合"});
    QVERIFY(!combo.isEditable());
    QCOMPARE(combo.count(), 2);
    QCOMPARE(combo.ItemIndex(), -1);  // none selected until set
    QCOMPARE(combo.itemText(1), QStringLiteral("ジュリア集合"));
  }

  // -------------------------------------------------------------------------
  // Menu items.

  void checkableMenuItemLeavesItsMarkToTheHandler() {
    TMenuItem item("読込みと同時に描画(&D)");
    item.setCheckable(true);
    item.SetChecked(true);
    QSignalSpy clicks(&item, &TMenuItem::Click);
    item.trigger();
    QCOMPARE(clicks.count(), 1);
    QVERIFY(item.Checked());
  }

  // -------------------------------------------------------------------------
  // Bitmap and canvas.

  void bitmapPixelTakesThePackedColour() {
    TBitmap bitmap;
    bitmap.SetWidth(400);
    bitmap.SetHeight(1);
    QCOMPARE(bitmap.Image().size(), QSize(400, 1));
    bitmap.SetPixel(0, 0, 9288);         // 72, 36, 0
    bitmap.SetPixel(399, 0, 10551295);   // 255, 255, 160
    bitmap.SetPixel(400, 0, 0xFFFFFF);   // outside: ignored
    QCOMPARE(bitmap.Image().pixel(0, 0), qRgb(72, 36, 0));
    QCOMPARE(bitmap.Image().pixel(399, 0), qRgb(255, 255, 160));
  }

  // SetPixels sets what SetPixel one by one would, and nothing outside.
  void bitmapRowOfPixelsIsSetPixelOneByOne_data() {
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("count");
    QTest::newRow("whole row") << 0 << 400;
    QTest::newRow("first three") << 0 << 3;
    QTest::newRow("beyond the width") << 0 << 450;
    QTest::newRow("line below the bitmap") << 1 << 400;
    QTest::newRow("line above the bitmap") << -1 << 400;
  }
  void bitmapRowOfPixelsIsSetPixelOneByOne() {
    QFETCH(int, y);
    QFETCH(int, count);
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(count));
    for (int x = 0; x < count; ++x)
      colours[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(x * 40503u) & 0xFFFFFFu;
    TBitmap one, row;
    for (TBitmap* b : {&one, &row}) {
      b->SetWidth(400);
      b->SetHeight(1);
    }
    for (int x = 0; x < count; ++x) one.SetPixel(x, y, colours[static_cast<std::size_t>(x)]);
    row.SetPixels(y, colours.data(), count);
    QCOMPARE(row.Image(), one.Image());
  }

  // Draw copies the part of the bitmap that lies on the picture, unchanged,
  // and nothing else, wherever its point is.
  void drawClipsToThePicture_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("in place") << 0 << 200;
    QTest::newRow("left of the picture") << -150 << 10;
    QTest::newRow("right of the picture") << 300 << 399;
    QTest::newRow("above the picture") << 0 << -1;
    QTest::newRow("below the picture") << 0 << 400;
    QTest::newRow("far left") << -400 << 5;
  }
  void drawClipsToThePicture() {
    QFETCH(int, x);
    QFETCH(int, y);
    TImage image;
    image.resize(400, 400);
    TCanvas& canvas = image.Canvas();
    canvas.SetBrushColor(0x00FF00);
    canvas.FillRect({0, 0, 400, 400});
    TBitmap row;
    row.SetWidth(400);
    row.SetHeight(1);
    for (int i = 0; i < 400; ++i) row.SetPixel(i, 0, static_cast<std::uint32_t>(i + 1));
    canvas.Draw(x, y, row);
    for (int py = 0; py < 400; ++py) {
      for (int px = 0; px < 400; ++px) {
        const int i = px - x;
        const QRgb want = py == y && i >= 0 && i < 400 ? PackedToRgb(static_cast<std::uint32_t>(i + 1))
                                                      : qRgb(0, 255, 0);
        if (image.Picture().pixel(px, py) != want)
          QFAIL(qPrintable(QStringLiteral("pixel %1, %2").arg(px).arg(py)));
      }
    }
  }

  void imageHasNoPictureUntilItsCanvasIsUsed() {
    TImage image;
    image.resize(400, 400);
    QVERIFY(!image.HasPicture());
    TCanvas& canvas = image.Canvas();
    QVERIFY(image.HasPicture());
    QCOMPARE(image.Picture().size(), QSize(400, 400));
    canvas.SetBrushColor(0);
    canvas.FillRect({0, 0, 400, 400});
    QCOMPARE(image.Picture().pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(image.Picture().pixel(399, 399), qRgb(0, 0, 0));
  }

  void drawCopiesTheBitmapUnchangedAtItsPoint() {
    TImage image;
    image.resize(400, 400);
    TCanvas& canvas = image.Canvas();
    canvas.SetBrushColor(0x00FF00);  // green, so that a skipped pixel shows
    canvas.FillRect({0, 0, 400, 400});
    TBitmap row;
    row.SetWidth(400);
    row.SetHeight(1);
    for (int x = 0; x < 400; ++x)
      row.SetPixel(x, 0, static_cast<std::uint32_t>(x & 0xFF) | static_cast<std::uint32_t>(x / 2) << 8);
    canvas.Draw(0, 399, row);
    for (int x = 0; x < 400; ++x)
      QCOMPARE(image.Picture().pixel(x, 399), qRgb(x & 0xFF, (x / 2) & 0xFF, 0));
    QCOMPARE(image.Picture().pixel(5, 398), qRgb(0, 255, 0));
  }

  void drawnRowsReachTheScreenTogether() {
    struct PaintLog : QObject {
      QRegion painted;
      int events = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
          painted += static_cast<QPaintEvent*>(e)->region();
          ++events;
        }
        return false;
      }
    } log;
    TImage image;
    image.resize(400, 400);
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));
    image.installEventFilter(&log);
    TBitmap row;
    row.SetWidth(400);
    row.SetHeight(1);
    for (int y = 300; y < 400; ++y) image.Canvas().Draw(0, y, row);
    QTRY_VERIFY((QRegion(0, 300, 400, 100) - log.painted).isEmpty());
    QVERIFY(log.events <= 2);  // not one repaint per row
  }

  void imageReportsMouseEventsInPictureCoordinates() {
    TImage image;
    image.resize(400, 400);
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));
    QSignalSpy downs(&image, &TImage::MouseDown);
    QSignalSpy moves(&image, &TImage::MouseMove);
    QTest::mouseClick(&image, Qt::RightButton, Qt::ShiftModifier, QPoint(200, 199));
    QCOMPARE(downs.count(), 1);
    QCOMPARE(downs[0][0].value<TMouseButton>(), Qt::RightButton);
    QCOMPARE(downs[0][2].toInt(), 200);
    QCOMPARE(downs[0][3].toInt(), 199);
    QTest::mouseMove(&image, QPoint(0, 399));
    QTRY_VERIFY(!moves.isEmpty());
    QCOMPARE(moves.last()[1].toInt(), 0);
    QCOMPARE(moves.last()[2].toInt(), 399);
  }

  // -------------------------------------------------------------------------
  // The thread.

  void executeRunsInExtendedPrecisionRoundToNearest() {
    TestThread thread;
    thread.Start();
    thread.WaitFor();
    QVERIFY(thread.Finished());
    QCOMPARE(thread.controlWord & (_FPU_EXTENDED | _FPU_RC_ZERO),
             static_cast<fpu_control_t>(_FPU_EXTENDED | _FPU_RC_NEAREST));
  }

  void synchronizeRunsOnTheUserInterfaceThreadWhileTheThreadWaits() {
    TestThread thread;
    std::thread::id ranOn;
    std::atomic<bool> returned{false};
    bool result = false;
    thread.body = [&] {
      result = thread.Synchronize([&] { ranOn = std::this_thread::get_id(); });
      returned = true;
    };
    thread.Start();
    QTRY_VERIFY(returned.load());  // only as the event loop runs
    thread.WaitFor();
    QVERIFY(result);
    QCOMPARE(ranOn, std::this_thread::get_id());
  }

  void cancelledSynchronizeReturnsWithoutRunning() {
    TestThread thread;
    bool ran = false;
    bool result = true;
    std::atomic<bool> posted{false};
    thread.body = [&] {
      posted = true;
      result = thread.Synchronize([&] { ran = true; });
    };
    thread.Start();
    while (!posted.load()) std::this_thread::yield();
    // This thread runs no events: the call can only end by being cancelled.
    thread.Terminate();
    thread.CancelSynchronize();
    thread.WaitFor();
    QVERIFY(!result);
    QCoreApplication::processEvents();  // the queued call, now without effect
    QVERIFY(!ran);
  }

  // -------------------------------------------------------------------------
  // Message boxes and file dialogs.

  void warningBoxAnswers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("ok");
    QTest::newRow("Return on the default button") << "return" << true;
    QTest::newRow("OK clicked") << "ok" << true;
    QTest::newRow("Cancel clicked") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("close box") << "close" << false;
  }
  void warningBoxAnswers() {
    QFETCH(QString, how);
    QFETCH(bool, ok);
    auto box = MakeWarningBox("このファイルはすでに存在します。上書きしますか？", nullptr);
    QCOMPARE(box->windowTitle(), QStringLiteral("警告"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    const QList<QAbstractButton*> buttons = box->buttons();
    QCOMPARE(buttons.size(), 2);
    QAbstractButton* okButton = box->defaultButton();
    QVERIFY(okButton);
    QCOMPARE(okButton->text(), QStringLiteral("OK"));
    QAbstractButton* cancelButton = box->escapeButton();
    QVERIFY(cancelButton);
    QCOMPARE(cancelButton->text(), QStringLiteral("ｷｬﾝｾﾙ"));

    WhenShown(*box, [&] {
      if (how == "return") QTest::keyClick(box.get(), Qt::Key_Return);
      if (how == "ok") okButton->click();
      if (how == "cancel") cancelButton->click();
      if (how == "escape") QTest::keyClick(box.get(), Qt::Key_Escape);
      if (how == "close") box->close();
    });
    box->exec();
    QCOMPARE(box->clickedButton() == okButton, ok);
  }

  void plainAndErrorBoxesHaveOneOkButtonAndTheProgramsName_data() {
    QTest::addColumn<bool>("error");
    QTest::newRow("plain") << false;
    QTest::newRow("error report") << true;
  }
  void plainAndErrorBoxesHaveOneOkButtonAndTheProgramsName() {
    QFETCH(bool, error);
    const std::string text = "ソラピカ ver1.12";
    auto box = error ? MakeErrorReportBox(text, nullptr) : MakePlainMessageBox(text, nullptr);
    QCOMPARE(box->windowTitle(), QCoreApplication::applicationName());
    QCOMPARE(box->windowTitle(), QStringLiteral("qt_platform_test"));
    QCOMPARE(box->text(), ToQString(text));
    QCOMPARE(box->icon(), error ? QMessageBox::Critical : QMessageBox::NoIcon);
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->buttons()[0]->text(), QStringLiteral("OK"));
    WhenShown(*box, [&] { QTest::keyClick(box.get(), Qt::Key_Escape); });
    box->exec();  // Escape closes it too
  }

  void nameFiltersKeepTheVisibleName_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qt");
    QTest::newRow("bitmap") << "ビットマップファイル(*.bmp)|*.bmp;*.BMP"
                            << QStringList{"ビットマップファイル(*.bmp) (*.bmp *.BMP)"};
    QTest::newRow("settings") << "設定ファイル(*.spk)|*.spk;*.SPK"
                              << QStringList{"設定ファイル(*.spk) (*.spk *.SPK)"};
    QTest::newRow("two entries") << "A|*.a|B|*.b;*.c" << QStringList{"A (*.a)", "B (*.b *.c)"};
  }
  void nameFiltersKeepTheVisibleName() {
    QFETCH(QString, filter);
    QFETCH(QStringList, qt);
    QCOMPARE(QtNameFilters(FromQString(filter)), qt);
  }

  void fileDialogSetUp_data() {
    QTest::addColumn<TFileDialogRequest::Kind>("kind");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("shown");
    QTest::newRow("SaveDialog1") << TFileDialogRequest::Kind::kSave
                                 << "ビットマップファイル(*.bmp)|*.bmp;*.BMP" << "bmp"
                                 << "ビットマップファイル(*.bmp)";
    QTest::newRow("SaveDialog2") << TFileDialogRequest::Kind::kSave
                                 << "設定ファイル(*.spk)|*.spk;*.SPK" << "spk"
                                 << "設定ファイル(*.spk)";
    QTest::newRow("OpenDialog1") << TFileDialogRequest::Kind::kOpen
                                 << "設定ファイル(*.spk)|*.spk;*.SPK" << "spk"
                                 << "設定ファイル(*.spk)";
  }
  void fileDialogSetUp() {
    QFETCH(TFileDialogRequest::Kind, kind);
    QFETCH(QString, filter);
    QFETCH(QString, ext);
    QFETCH(QString, shown);
    TFileDialogRequest request;
    request.kind = kind;
    request.filter = FromQString(filter);
    request.defaultExt = FromQString(ext);
    QFileDialog dialog;
    SetUpFileDialog(dialog, request);
    QCOMPARE(dialog.acceptMode(), kind == TFileDialogRequest::Kind::kSave
                                      ? QFileDialog::AcceptSave
                                      : QFileDialog::AcceptOpen);
    QCOMPARE(dialog.defaultSuffix(), ext);
    QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);  // an existing file is not insisted on
    QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 1);
    QCOMPARE(types->itemText(0), shown);
  }

  void scriptedDialogsRecordAndAnswer() {
    ScriptedDialogs scripted;
    ScopedDialogs scope(scripted);
    scripted.fileAnswers = {std::string("/tmp/pic.txt"), std::nullopt};
    scripted.warningAnswers = {true};

    TSaveDialog save;
    save.DefaultExt = "bmp";
    save.Filter = "ビットマップファイル(*.bmp)|*.bmp;*.BMP";
    QVERIFY(save.Execute());
    QCOMPARE(save.FileName, std::string("/tmp/pic.txt"));
    QVERIFY(!save.Execute());  // cancelled: the name stays
    QCOMPARE(save.FileName, std::string("/tmp/pic.txt"));
    QVERIFY(ConfirmWarning("上書きしますか？"));
    QVERIFY(!ConfirmWarning("上書きしますか？"));  // no answer left: Cancel
    ShowMessage("ソラピカ ver1.12");
    ShowErrorReport("ﾃﾞｨｽｸがいっぱいです.");

    using Kind = ScriptedDialogs::Asked::Kind;
    QCOMPARE(scripted.asked.size(), std::size_t{6});
    QCOMPARE(scripted.asked[0].kind, Kind::kFileDialog);
    QCOMPARE(scripted.asked[0].request.defaultExt, std::string("bmp"));
    QCOMPARE(scripted.asked[0].request.filter, save.Filter);
    QCOMPARE(scripted.asked[1].request.fileName, std::string("/tmp/pic.txt"));
    QCOMPARE(scripted.asked[2].kind, Kind::kWarning);
    QCOMPARE(scripted.asked[4].kind, Kind::kMessage);
    QCOMPARE(scripted.asked[5].kind, Kind::kErrorReport);
    QCOMPARE(scripted.Messages(), std::vector<std::string>{"ソラピカ ver1.12"});
    QCOMPARE(&Dialogs(), static_cast<TDialogs*>(&scripted));
  }
};

QTEST_MAIN(QtPlatformTest)
#include "qt_platform_test.moc"
