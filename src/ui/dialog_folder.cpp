// SPDX-License-Identifier: MIT
#include "ui/dialog_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

// An empty last_ means no file has been chosen in this dialog during the run, so the home folder
// is used.
QString DialogFolder::start() const { return last_.isEmpty() ? QDir::homePath() : last_; }

void DialogFolder::remember(const QString& chosenFile) {
  if (!chosenFile.isEmpty()) last_ = QFileInfo(chosenFile).absolutePath();
}

QString DialogFolder::choose(QFileDialog& dialog) {
  dialog.setDirectory(start());
  // A cancelled dialog returns empty and leaves last_ as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString file = dialog.selectedFiles().first();
  remember(file);
  return file;
}
