/*
 * Places the status strip, its labels, the screen frame and the panel from the cell and font
 * heights, then fixes the window size and centres it in the work area.
 */
#include "ui/form_geometry.h"

#include "engine/term_state.h"

namespace {
// Design-time left edge and width of Label1..Label8.
constexpr int kLabelLeft[8] = {0, 173, 220, 268, 310, 382, 454, 532};
constexpr int kLabelWidth[8] = {161, 35, 35, 35, 65, 65, 65, 105};
}  // namespace

FormGeometry ComputeFormGeometry(int cellWidth, int cellHeight, int designHashHeight, int labelHashHeight,
                                 const QRect& workArea) {
  FormGeometry g;
  g.bevel = QRect(0, 0, 644, designHashHeight + 4);
  for (int i = 0; i < 8; ++i) g.labels[i] = QRect(kLabelLeft[i] + 2, 2, kLabelWidth[i], labelHashHeight);
  g.shape = QRect(0, labelHashHeight + 4, cellWidth * kCols + 4, cellHeight * kRows + 4);
  g.panel = g.shape.topLeft() + QPoint(2, 2);
  g.layer = QSize(cellWidth * kCols, cellHeight * kRows);
  // The window ends at the frame's bottom: with 13 px labels and 16 px cells, 17 + 388 = 405 px
  // high.
  g.window = QSize(g.shape.width(), g.shape.top() + g.shape.height());
  g.position = QPoint(workArea.left() + (workArea.width() - g.window.width()) / 2,
                      workArea.top() + (workArea.height() - g.window.height()) / 2);
  return g;
}
