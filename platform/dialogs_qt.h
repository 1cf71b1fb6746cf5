// The Qt side of the dialog seam, split into the set-up of each box and
// dialog (testable under the offscreen platform) and running it.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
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

std::unique_ptr<QMessageBox> MakePlainMessageBox(const std::string& text, QWidget* parent);
std::unique_ptr<QMessageBox> MakeWarningBox(const std::string& text, QWidget* parent);
std::unique_ptr<QMessageBox> MakeErrorReportBox(const std::string& text, QWidget* parent);

// Qt's own (not the desktop's) dialog, with the filter and the default
// suffix; it neither asks about overwriting nor insists on an existing file.
void SetUpFileDialog(QFileDialog& dialog, const TFileDialogRequest& request);
