// SPDX-License-Identifier: MIT
// Where the window puts its parts, from the cell size and the work area.
#include <gtest/gtest.h>

#include "settings/window_geometry.h"

namespace {

TEST(WindowGeometry, SizeFollowsTheCellAndCentresInTheWorkArea) {
  const WindowGeometry g = ComputeWindowGeometry(8, 16, 13, 13, Rect{100, 50, 1280, 1000});
  EXPECT_EQ(g.bevel, (Rect{0, 0, 644, 17}));
  EXPECT_EQ(g.statusFields[0], (Rect{2, 2, 161, 13}));
  EXPECT_EQ(g.statusFields[7], (Rect{534, 2, 105, 13}));
  EXPECT_EQ(g.frame, (Rect{0, 17, 644, 388}));
  EXPECT_EQ(g.screen, (Point{2, 19}));
  EXPECT_EQ(g.layer, (Size{640, 384}));
  EXPECT_EQ(g.window, (Size{644, 405}));
  EXPECT_EQ(g.position, (Point{100 + (1280 - 644) / 2, 50 + (1000 - 405) / 2}));
}

}  // namespace
