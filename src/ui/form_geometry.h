#pragma once
// Where FormCreate puts the status strip, the frame and the screen panel,
// and the window's fixed size and centred position. Kept apart from the
// widgets so the formulas can be checked without a window.
#include <QRect>

struct FormGeometry {
  QRect bevel;       // Bevel1: the status strip, 644 px wide
  QRect labels[8];   // Label1..Label8 after the 2 px move
  QRect shape;       // Shape1: the frame around the screen
  QPoint panel;      // Panel1's top-left corner
  QSize layer;       // the text and graphics layers
  QSize window;      // fixed client size of the window
  QPoint position;   // top-left corner, centred in the work area
};

// cellWidth/cellHeight: the size of "#" in the screen font; designHashHeight:
// "#" in the labels' design-time font; labelHashHeight: "#" in their status
// font; workArea: the monitor's available area.
FormGeometry ComputeFormGeometry(int cellWidth, int cellHeight, int designHashHeight, int labelHashHeight,
                                 const QRect& workArea);
