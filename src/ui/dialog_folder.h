// SPDX-License-Identifier: MIT
#pragma once
// Where a file dialog opens: the folder last used in that same dialog during
// this run, else the user's home folder. The program's own folder is no
// place for the user's files once it is installed.
#include <QString>

class QFileDialog;

class DialogFolder {
 public:
  QString start() const;
  // Remembers the folder of a chosen file; no choice changes nothing.
  void remember(const QString& chosenFile);
  // Runs `dialog` from start() and remembers its choice. The chosen file,
  // empty when the user cancels.
  QString choose(QFileDialog& dialog);

 private:
  QString last_;
};
