// SPDX-License-Identifier: MIT
#include "settings/window_geometry.h"

#include "engine/term_state.h"

namespace {
// Design-time left edge and width of the eight status fields.
constexpr int kFieldLeft[8] = {0, 173, 220, 268, 310, 382, 454, 532};
constexpr int kFieldWidth[8] = {161, 35, 35, 35, 65, 65, 65, 105};
}  // namespace

WindowGeometry ComputeWindowGeometry(int cellWidth, int cellHeight, int designHashHeight, int labelHashHeight,
                                     const Rect& workArea) {
  WindowGeometry g;
  g.bevel = Rect{0, 0, 644, designHashHeight + 4};
  // Fields keep their design-time widths, moved 2 px right and down, at the height of "#" in the
  // status font.
  for (int i = 0; i < 8; ++i) g.statusFields[i] = Rect{kFieldLeft[i] + 2, 2, kFieldWidth[i], labelHashHeight};
  // The frame starts below that status-font height plus 4 px and holds kCols by kRows cells with a
  // 2 px border on each side; the screen sits inside that border.
  g.frame = Rect{0, labelHashHeight + 4, cellWidth * kCols + 4, cellHeight * kRows + 4};
  g.screen = Point{g.frame.left + 2, g.frame.top + 2};
  g.layer = Size{cellWidth * kCols, cellHeight * kRows};
  g.window = Size{g.frame.width, g.frame.top + g.frame.height};
  // Centred with integer halves: a 1920 px wide area and an 804 px wide window put the left edge
  // 558 px in from the area's left.
  g.position = Point{workArea.left + (workArea.width - g.window.width) / 2,
                     workArea.top + (workArea.height - g.window.height) / 2};
  return g;
}
