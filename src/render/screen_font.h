// SPDX-License-Identifier: MIT
#pragma once
// The screen font and the character cell measured from it.
#include <QFont>
#include <QSize>
#include <QString>

// The width of "#" the stand-in font is sized to: the classic 8-pixel cell,
// which makes the screen 640 pixels wide.
inline constexpr int kStandInCellWidth = 8;

// True when the font database lists the family (case does not matter).
bool FontFamilyInstalled(const QString& family);

// The font the screen draws with for the chosen family, size and style bits
// (FontStyleBits). An installed family is used as chosen. A family that is not
// installed (the default "Terminal" is not, here) would silently become some
// proportional-width substitute, so the system's fixed-pitch font stands in
// for it, at the pixel size whose "#" is kStandInCellWidth pixels wide.
QFont ResolveScreenFont(const QString& family, int pointSize, int styleBits);

// The cell size: the width of "#" in the font; the height of a line, or more
// where underscores, descenders or underlines reach further down as drawn.
QSize MeasureCell(const QFont& font);

// Applies the style bits (bold, italic, underline, strike-out) to a font.
void ApplyFontStyle(QFont& font, int styleBits);
