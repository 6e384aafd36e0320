// SPDX-License-Identifier: MIT
#include "ui/font_layout.h"

#include <QFontDialog>

#include "serial/errors.h"
#include "serial/link.h"

FontFit ComputeFontFit(QSize window, QSize textLayer, QSize cell, QPoint frameTopLeftInClient, QRect workArea) {
  FontFit fit;
  // The window keeps its present margins around the screen.
  fit.needW = window.width() - textLayer.width() + cell.width() * kCols;
  fit.needH = window.height() - textLayer.height() + cell.height() * kRows;
  const int bx = -frameTopLeftInClient.x();  // side border
  const int by = -frameTopLeftInClient.y();  // title bar plus top border
  fit.availW = workArea.width() - 2 * bx;
  fit.availH = workArea.height() - (by + bx);
  return fit;
}

FontChange ApplyScreenFont(FontLayoutHost& host, Link& link, Settings& s, const QFont& chosen) {
  const QString previousName = QString::fromStdString(s.FontName);
  const int previousSize = s.FontSize;

  host.hideCursorLabel();
  const QString name = chosen.family();
  const int size = chosen.pointSize() > 0 ? chosen.pointSize() : previousSize;
  const QSize cell = host.setScreenFont(name, size);

  auto refuse = [&](FontChange why) {
    // The cursor label stays hidden until the pump's next blink shows it.
    host.setScreenFont(previousName, previousSize);
    return why;
  };

  if (cell.width() < kMinCellWidth) {
    link.RaiseError(kErrFontTooSmall);
    return refuse(FontChange::TooSmall);
  }
  const FontFit fit =
      ComputeFontFit(host.windowSize(), host.textLayerSize(), cell, host.frameTopLeftInClient(), host.workArea());
  if (!fit.fits()) {
    link.RaiseError(kErrFontTooLarge, fit.needW, fit.needH, fit.availW, fit.availH);
    return refuse(FontChange::TooLarge);
  }

  // No pump, paste, transfer or error report may run on half-resized layers.
  host.setTimersEnabled(false);
  host.removeSizeConstraints();
  host.resizeFrame(cell.width() * kCols + 4, cell.height() * kRows + 4);
  host.resizeTextLayer(cell.width(), cell.height());
  host.resizeGraphicsLayer(cell.width(), cell.height());
  host.placeKeyboardPicture(cell.width() * kCols);
  host.setFixedWindowSize(QSize(fit.needW, fit.needH));
  host.setTimersEnabled(true);
  host.resetTerminalClearOnly();

  s.FontName = name.toStdString();
  s.FontSize = size;
  return FontChange::Applied;
}

std::optional<QFont> RunScreenFontDialog(QWidget* parent, const QFont& current) {
  bool ok = false;
  // The screen is a grid of cells: only fixed-pitch families are offered.
  const QFont chosen = QFontDialog::getFont(&ok, current, parent, "Select Screen Font", QFontDialog::MonospacedFonts);
  if (!ok) return std::nullopt;
  return chosen;
}
