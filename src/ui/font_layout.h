// SPDX-License-Identifier: MIT
#pragma once
// The "screen font" command: take the font the user chose, check that the
// cell it gives is usable and that the window would fit the monitor's work
// area, and relay out the window around the new cell size. The window's
// side sits behind FontLayoutHost so the rules run without one.
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

#include "settings/config.h"

class Link;
class QWidget;

// The smallest usable cell width: 80 cells of 8 px plus the 4 px frame are
// the 644 px of the status-line strip.
inline constexpr int kMinCellWidth = 8;

// What the font change does to the window, in the order it is called.
class FontLayoutHost {
 public:
  virtual ~FontLayoutHost() = default;
  // Hide the cursor label and move it to 0,0.
  virtual void hideCursorLabel() = 0;
  // Make the screen font the family at the size, style cleared; size the
  // cursor label to "#" in it and take that as CellWidth x CellHeight.
  // Returns the cell size.
  virtual QSize setScreenFont(const QString& family, int pointSize) = 0;
  virtual QSize windowSize() const = 0;
  virtual QSize textLayerSize() const = 0;
  // The window's outer top-left corner in its client coordinates, that is
  // (-side border, -(title bar + top border)).
  virtual QPoint frameTopLeftInClient() const = 0;
  // The work area of the window's monitor.
  virtual QRect workArea() const = 0;
  virtual void setTimersEnabled(bool on) = 0;  // the receive, transfer and error timers
  virtual void removeSizeConstraints() = 0;
  virtual void resizeFrame(int width, int height) = 0;  // the frame around the screen
  // Text layer bitmap 80 x 24 cells; its canvas takes the screen font.
  virtual void resizeTextLayer(int cellWidth, int cellHeight) = 0;
  virtual void resizeGraphicsLayer(int cellWidth, int cellHeight) = 0;
  // The keyboard picture at the top right corner of the screen.
  virtual void placeKeyboardPicture(int screenWidth) = 0;
  // Window size, and minimum = maximum = that size.
  virtual void setFixedWindowSize(QSize size) = 0;
  // ResetTerminal clear-only: layers erased, graphics hidden, cursor home.
  virtual void resetTerminalClearOnly() = 0;
};

enum class FontChange { Applied, TooSmall, TooLarge };

// The sizes checked against the work area (refusal code 9's four numbers).
struct FontFit {
  int needW = 0, needH = 0, availW = 0, availH = 0;
  bool fits() const { return availW >= needW && availH >= needH; }
};
FontFit ComputeFontFit(QSize window, QSize textLayer, QSize cell, QPoint frameTopLeftInClient, QRect workArea);

// Applies the font confirmed in the font dialog: its family and point size
// with the style cleared. On success the window is relaid out with the
// timers stopped and the screen cleared; `s` takes the new font. A cell
// narrower than 8 px raises error 8, a window too large for the work area
// error 9 with needed and available sizes; either way the previous font
// (from `s`) is put back and the screen is left as it was.
FontChange ApplyScreenFont(FontLayoutHost& host, Link& link, Settings& s, const QFont& chosen);

// The font dialog, "Select Screen Font", starting at `current`. Nothing when
// the user cancels.
std::optional<QFont> RunScreenFontDialog(QWidget* parent, const QFont& current);
