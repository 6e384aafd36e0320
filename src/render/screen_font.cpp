// SPDX-License-Identifier: MIT
#include "render/screen_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>

#include "engine/term_state.h"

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

namespace {

// The lowest pixel row that underscores, descenders and the underline style
// reach as drawn with the baseline at the ascent. Hinting can put an
// underscore a row below the descent the metrics give, where a cell of
// ascent + descent would cut it off.
int lowestInkRow(const QFont& font) {
  const QFontMetrics fm(font);
  const int ascent = fm.ascent();
  QImage img(fm.maxWidth() * 12 + 16, ascent + 3 * fm.height() + 4, QImage::Format_RGB32);
  img.fill(Qt::black);
  {
    QPainter p(&img);
    p.setPen(Qt::white);
    for (int variant = 0; variant < 3; ++variant) {
      QFont f = font;
      if (variant == 1) f.setUnderline(true);
      if (variant == 2) f.setBold(true);
      p.setFont(f);
      p.drawText(0, ascent, QStringLiteral("_gjpqy|,;Q"));
    }
  }
  for (int y = img.height() - 1; y >= 0; --y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if (qGray(line[x]) > 0) return y;
  }
  return 0;
}

}  // namespace

QSize MeasureCell(const QFont& font) {
  const QFontMetrics fm(font);
  const int height = std::max(fm.height(), lowestInkRow(font) + 1);
  return QSize(fm.horizontalAdvance(QStringLiteral("#")), height);
}

QFont ResolveScreenFont(const QString& family, int pointSize, int styleBits) {
  QFont font;
  if (FontFamilyInstalled(family)) {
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
    const int w = QFontMetrics(font).horizontalAdvance(QStringLiteral("#"));
    if (w <= kStandInCellWidth && w >= bestWidth) {
      best = px;
      bestWidth = w;
    }
    if (w > kStandInCellWidth) break;
  }
  font.setPixelSize(best > 0 ? best : 13);
  return font;
}
