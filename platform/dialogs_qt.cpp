#include "platform/dialogs_qt.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

#include "platform/text.h"

QString ApplicationTitle() { return QCoreApplication::applicationName(); }

QStringList QtNameFilters(const std::string& filter) {
  const QStringList fields = ToQString(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    QStringList patterns = fields[i + 1].split(u';', Qt::SkipEmptyParts);
    filters << fields[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

namespace {

constexpr char16_t kWordJoiner = 0x2060;

bool IsLatinInWord(QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; }
bool IsLatinAlnum(QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); }

// A message box that keeps its text as given beside its label's. The label's
// text can be selected and copied (Qt's style on this platform): what it
// copies, to the clipboard or to the selection, goes there without the
// joiners.
class TMessageBox : public QMessageBox {
 public:
  TMessageBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
      : QMessageBox(icon, title, MessageBoxLabelText(text), NoButton, parent), text_(text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    connect(clipboard, &QClipboard::changed, this, [clipboard](QClipboard::Mode mode) {
      const QString copied = clipboard->text(mode);
      if (copied.contains(QChar(kWordJoiner)))
        clipboard->setText(QString(copied).remove(QChar(kWordJoiner)), mode);
    });
  }
  const QString& Text() const { return text_; }

 private:
  QString text_;
};

std::unique_ptr<QMessageBox> MakeBox(QMessageBox::Icon icon, const QString& title,
                                     const std::string& text, QWidget* parent) {
  auto box = std::make_unique<TMessageBox>(icon, title, ToQString(text), parent);
  box->setTextFormat(Qt::PlainText);
  return box;
}

std::unique_ptr<QMessageBox> MakeOkBox(QMessageBox::Icon icon, const std::string& text,
                                       QWidget* parent) {
  auto box = MakeBox(icon, ApplicationTitle(), text, parent);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  return box;
}

QWidget* DialogParent() { return QApplication::activeWindow(); }


class QtDialogsImpl : public TDialogs {
 public:
  void ShowMessage(const std::string& text) override {
    MakePlainMessageBox(text, DialogParent())->exec();
  }
  bool ConfirmWarning(const std::string& text) override {
    auto box = MakeWarningBox(text, DialogParent());
    box->exec();
    return box->clickedButton() == box->defaultButton();
  }
  void ShowErrorReport(const std::string& text) override {
    MakeErrorReportBox(text, DialogParent())->exec();
  }
  std::optional<std::string> RunFileDialog(const TFileDialogRequest& request) override {
    QFileDialog dialog(DialogParent());
    SetUpFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return FromQString(chosen.first());
  }
};

}  // namespace

QString MessageBoxLabelText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  qsizetype wordStart = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!IsLatinInWord(c)) wordStart = i + 1;
    shown += c;
    if (i == wordStart || i + 1 == text.size()) continue;
    const QChar before = text[i - 1], after = text[i + 1];
    if (c == u'-' && (IsLatinAlnum(before) || before == u'-') && after.unicode() < 0x80 &&
        after.isLetter()) {
      // "sorapika-view", "--view"
      shown += QChar(kWordJoiner);
    } else if (c == u'/' && IsLatinAlnum(before) && IsLatinAlnum(after)) {
      // "I/O", but not the slashes of a path
      qsizetype end = i + 1;
      while (end < text.size() && IsLatinInWord(text[end])) ++end;
      if (text.mid(wordStart, end - wordStart).count(u'/') == 1) shown += QChar(kWordJoiner);
    }
  }
  return shown;
}

QString MessageBoxText(const QMessageBox& box) {
  if (const auto* ours = dynamic_cast<const TMessageBox*>(&box)) return ours->Text();
  return box.text();
}

std::unique_ptr<QMessageBox> MakePlainMessageBox(const std::string& text, QWidget* parent) {
  return MakeOkBox(QMessageBox::NoIcon, text, parent);
}

std::unique_ptr<QMessageBox> MakeErrorReportBox(const std::string& text, QWidget* parent) {
  return MakeOkBox(QMessageBox::Critical, text, parent);
}

std::unique_ptr<QMessageBox> MakeWarningBox(const std::string& text, QWidget* parent) {
  auto box = MakeBox(QMessageBox::Warning, ToQString(kWarningBoxCaption), text, parent);
  QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(ToQString(kWarningBoxCancel), QMessageBox::RejectRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(cancel);  // also what closing the box answers
  return box;
}

QString TFileDetailTexts::Text(const QModelIndex& index, const QString& shown) const {
  const auto* model = qobject_cast<const QFileSystemModel*>(index.model());
  if (!model || shown.isEmpty()) return shown;
  enum { kName, kSize, kType, kDate };
  const QLocale locale(kDialogLanguage, kDialogTerritory);
  if (index.column() == kSize) return locale.formattedDataSize(model->fileInfo(index).size());
  if (index.column() == kDate)
    return locale.toString(model->fileInfo(index).lastModified(), QLocale::ShortFormat);
  if (index.column() == kType) {
    // A file's type is its MIME type's comment, in the default locale; Qt's
    // Japanese texts lack the words for the rest.
    const QFileInfo info = model->fileInfo(index);
    if (info.isFile()) return shown;
    if (info.isDir()) return info.isRoot() ? QStringLiteral("ドライブ") : QStringLiteral("フォルダー");
    return QStringLiteral("不明");
  }
  return shown;
}

void TFileDetailTexts::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  option->text = Text(index, option->text);
}

void SetUpFileDialog(QFileDialog& dialog, const TFileDialogRequest& request) {
  const bool save = request.kind == TFileDialogRequest::Kind::kSave;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(QtNameFilters(request.filter));
  dialog.setViewMode(QFileDialog::List);
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    details->setItemDelegate(new TFileDetailTexts(details));
    // Qt sizes the size, type and date columns for English texts ("128.88
    // GB", "mp3Folder", "10/29/81 02:02PM"); the Japanese ones are wider.
    // These columns follow what they show; the names take the rest.
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (const int column : {1, 2, 3}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  dialog.setDefaultSuffix(ToQString(request.defaultExt));
  if (!request.fileName.empty()) dialog.selectFile(ToQString(request.fileName));
}

TDialogs& QtDialogs() {
  static QtDialogsImpl dialogs;
  return dialogs;
}
