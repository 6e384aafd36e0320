// SPDX-License-Identifier: MIT
#pragma once
// The screen picture: what the screen shows (text layer with the graphics
// layer composed over it, at its pixel size) saved as a PNG file.
#include <QImage>
#include <QString>

// the save dialog of "save screen picture..."
inline constexpr const char* kPictureSaveTitle = "Save Screen Picture";
inline constexpr const char* kPictureSaveFilter = "PNG Images (*.png)";
inline constexpr const char* kPictureDefaultSuffix = "png";

// Writes `image` as PNG to `path` through a temporary file beside it that
// replaces the old file only once complete, so a failure leaves no cut
// file. Returns an empty string, or the reason of the failure.
QString SaveScreenPicture(const QImage& image, const QString& path);

// The message for a failed save: the file's name and the reason.
QString ScreenPictureFailedText(const QString& path, const QString& reason);
