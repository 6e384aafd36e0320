// SPDX-License-Identifier: MIT
#pragma once
// Where the main window puts the status strip, the frame and the screen panel,
// and the window's fixed size and centred position. Kept apart from the
// widgets so the formulas can be checked without a window.

// Plain geometry in pixels; the window turns them into its toolkit's types.
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  Point topLeft() const { return {left, top}; }
  bool operator==(const Rect&) const = default;
};

struct WindowGeometry {
  Rect bevel;            // the status strip, 644 px wide
  Rect statusFields[8];  // the status strip fields after the 2 px move
  Rect frame;            // the frame around the screen
  Point screen;          // the screen panel's top-left corner
  Size layer;            // the text and graphics layers
  Size window;           // fixed client size of the window
  Point position;        // top-left corner, centred in the work area
};

// cellWidth/cellHeight: the size of "#" in the screen font; designHashHeight:
// "#" in the labels' design-time font; labelHashHeight: "#" in their status
// font; workArea: the monitor's available area.
WindowGeometry ComputeWindowGeometry(int cellWidth, int cellHeight, int designHashHeight, int labelHashHeight,
                                     const Rect& workArea);
