// SPDX-License-Identifier: MIT
#pragma once
// Where the main window puts the status strip, the frame and the screen panel,
// and the window's fixed size and centred position. Kept apart from the
// widgets so the formulas can be checked without a window.
#include <QRect>

struct WindowGeometry {
  QRect bevel;            // the status strip, 644 px wide
  QRect statusFields[8];  // the status strip fields after the 2 px move
  QRect frame;            // the frame around the screen
  QPoint screen;          // the screen panel's top-left corner
  QSize layer;       // the text and graphics layers
  QSize window;      // fixed client size of the window
  QPoint position;   // top-left corner, centred in the work area
};

// cellWidth/cellHeight: the size of "#" in the screen font; designHashHeight:
// "#" in the labels' design-time font; labelHashHeight: "#" in their status
// font; workArea: the monitor's available area.
WindowGeometry ComputeWindowGeometry(int cellWidth, int cellHeight, int designHashHeight, int labelHashHeight,
                                 const QRect& workArea);
