// SPDX-License-Identifier: MIT
#pragma once
// The text layer's pixels: paints the cells of a Screen that changed into an
// image of 80x24 cells in the screen font, from a glyph cache, once per
// frame.
#include <QFont>
#include <QImage>

#include <cstdint>
#include <memory>

class Screen;

class ScreenRenderer {
 public:
  // Starts with the default screen font ("Terminal", 9 points, as resolved
  // on this system) and tells the screen its metrics.
  explicit ScreenRenderer(Screen& screen);
  ~ScreenRenderer();
  ScreenRenderer(const ScreenRenderer&) = delete;
  ScreenRenderer& operator=(const ScreenRenderer&) = delete;

  // The screen font and the cell size measured from it ("#"). Re-creates the
  // layer at 80*CellWidth x 24*CellHeight, gives the screen the family and
  // cell size, and paints every cell on the next render().
  void setFont(const QFont& font, int cellWidth, int cellHeight);
  const QFont& font() const;
  int CellWidth() const;
  int CellHeight() const;

  // Paint the dirty cells into the layer image and return it.
  const QImage& render();
  // The image as it stands, without painting what is pending.
  const QImage& image() const;
  // Counts the render() calls that changed the image (and new layers): a
  // picture taken at another count may differ from the image.
  uint64_t imageVersion() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
  Screen& screen_;
};
