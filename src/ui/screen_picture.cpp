// SPDX-License-Identifier: MIT
#include "ui/screen_picture.h"

#include <QDir>
#include <QImageWriter>
#include <QSaveFile>

QString SaveScreenPicture(const QImage& image, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  QImageWriter writer(&file, "png");
  if (!writer.write(image)) {
    file.cancelWriting();
    return writer.errorString();
  }
  // A picture that fits in the write buffer reaches the disk only here.
  // Flushed and checked before the commit: a flush failing inside commit()
  // goes unnoticed there, and the cut file would replace the old one.
  if (!file.flush()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return reason;
  }
  if (!file.commit()) return file.errorString();
  return {};
}

QString ScreenPictureFailedText(const QString& path, const QString& reason) {
  return QStringLiteral("\r      Could not save the screen picture:      \r      %1      \r      %2      \r")
      .arg(QDir::toNativeSeparators(path), reason);
}
