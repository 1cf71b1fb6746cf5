// The Qt side of the dialog seam, split into the set-up of each box and
// dialog (testable under the offscreen platform) and running it.
#pragma once

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "platform/dialogs.h"

// The title of the plain box and the error report: the application's name,
// which the program does not set (Qt takes the executable's name).
QString ApplicationTitle();

// "name|pattern;pattern|name2|..." as Qt's name filters: "name (pattern
// pattern)". The dialog hides the part in parentheses that it adds, so the
// user sees the names as given.
QStringList QtNameFilters(const std::string& filter);

// The text as a message box shows it: `text` with a word joiner (U+2060: no
// width, nothing drawn) after each hyphen inside a Latin word
// ("sorapika-view", "max-count") and after the one slash of a word such as
// "I/O", where Qt's line breaking would otherwise end a line; so a long
// message breaks its lines only between words (and between Japanese
// characters). A word with several slashes (a path) may still break after
// them.
QString MessageBoxLabelText(const QString& text);

// The text of a box made here, as it was given (without the joiners).
QString MessageBoxText(const QMessageBox& box);

std::unique_ptr<QMessageBox> MakePlainMessageBox(const std::string& text, QWidget* parent);
std::unique_ptr<QMessageBox> MakeWarningBox(const std::string& text, QWidget* parent);
std::unique_ptr<QMessageBox> MakeErrorReportBox(const std::string& text, QWidget* parent);

// Qt's own (not the desktop's) dialog, with the filter and the default
// suffix; it neither asks about overwriting nor insists on an existing file.
// It opens in the list view (names only); its detail view shows sizes and
// dates in Japanese (kDialogLocale), and the types in the application's
// default locale (Japanese with TApplicationSetup), each of these three
// columns as wide as its texts, the names in the rest.
void SetUpFileDialog(QFileDialog& dialog, const TFileDialogRequest& request);

// The language and country of the file dialog's sizes and dates.
inline constexpr QLocale::Language kDialogLanguage = QLocale::Japanese;
inline constexpr QLocale::Territory kDialogTerritory = QLocale::Japan;

// The file dialog's detail view: Qt's file model writes sizes and dates in
// the system's locale ("50 bytes", English dates); this delegate shows them
// in the dialog's.
class TFileDetailTexts : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // What the view shows for `index` of Qt's file model, whose own text is
  // `shown`: the size, the date and the type of what is not a file (a
  // folder) written again; a file's type and its name as they are.
  QString Text(const QModelIndex& index, const QString& shown) const;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
