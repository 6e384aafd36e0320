// SPDX-License-Identifier: MIT
#include "engine/screen_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include "engine/term_state.h"

// Compares case-insensitively against every family the font database lists, so "courier new"
// matches "Courier New".
bool FontFamilyInstalled(const QString& family) {
  const QStringList families = QFontDatabase::families();
  for (const QString& f : families)
    if (f.compare(family, Qt::CaseInsensitive) == 0) return true;
  return false;
}

void ApplyFontStyle(QFont& font, int styleBits) {
  font.setBold(styleBits & StyleBold);
  font.setItalic(styleBits & StyleItalic);
  font.setUnderline(styleBits & StyleUnderline);
  font.setStrikeOut(styleBits & StyleStrikeOut);
}

// The cell width is the advance of "#" and the height is the full line height, which gives one
// grid cell for a fixed-pitch font.
QSize MeasureCell(const QFont& font) {
  const QFontMetrics fm(font);
  return QSize(fm.horizontalAdvance(QStringLiteral("#")), fm.height());
}

QFont ResolveScreenFont(const QString& family, int pointSize, int styleBits) {
  QFont font;
  if (FontFamilyInstalled(family)) {
    // A point size of zero or below falls back to 9.
    font = QFont(family, pointSize > 0 ? pointSize : 9);
    ApplyFontStyle(font, styleBits);
    return font;
  }
  font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  ApplyFontStyle(font, styleBits);
  // The width grows with the pixel size in steps; take the largest size that
  // still gives the wanted width, or the nearest below it if none matches.
  int best = 0;
  int bestWidth = 0;
  for (int px = 6; px <= 40; ++px) {
    font.setPixelSize(px);
    const int w = MeasureCell(font).width();
    // Using >= lets a larger size with an equal width replace the smaller one; if 12 px and 13 px
    // both fit at the same width, 13 is kept.
    if (w <= kStandInCellWidth && w >= bestWidth) {
      best = px;
      bestWidth = w;
    }
    if (w > kStandInCellWidth) break;
  }
  // If even 6 px is wider than kStandInCellWidth, best stays 0 and 13 px is used.
  font.setPixelSize(best > 0 ? best : 13);
  return font;
}
