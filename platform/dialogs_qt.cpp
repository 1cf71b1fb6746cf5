#include "platform/dialogs_qt.h"

#include <QApplication>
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

std::unique_ptr<QMessageBox> MakeBox(QMessageBox::Icon icon, const QString& title,
                                     const std::string& text, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(icon, title, ToQString(text), QMessageBox::NoButton,
                                           parent);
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
