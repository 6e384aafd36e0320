// SPDX-License-Identifier: MIT
#pragma once
// A graphics interpreter on a 640x384 layer, fed byte strings, with helpers
// that read its pixels. No Qt: lines and arcs draw only where a test sets
// `strokes` before SetUp.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "graphics/gfx.h"
#include "serial/link.h"

constexpr uint32_t Pixel(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;

inline void PrintTo(const GfxPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override { Resize(640, 384); }
  void Resize(int w, int h) {
    gfx = std::make_unique<GfxInterpreter>(st, pal, *link);
    gfx->setStrokes(strokes);
    gfx->setSize(w, h);
  }
  // Feed every byte and collect what would reach EmitChar.
  std::string Feed(std::string_view in) {
    std::string out;
    for (char c : in) out += gfx->Feed(uint8_t(c));
    return out;
  }
  std::string Cmd(const std::string& line) { return Feed("\x10" + line + "\r"); }
  uint32_t Px(int x, int y) const { return gfx->layer().pixel(x, y); }
  void Put(int x, int y, uint32_t c) {
    Cmd("INK " + std::to_string(c >> 16 & 255) + " " + std::to_string(c >> 8 & 255) + " " + std::to_string(c & 255) +
        " 1");
    Cmd("PLOT " + std::to_string(x) + " " + std::to_string(y));
  }
  int CountColour(uint32_t c) const {
    int n = 0;
    for (int y = 0; y < gfx->layer().height; ++y)
      for (int x = 0; x < gfx->layer().width; ++x) n += Px(x, y) == c;
    return n;
  }
  // True when any pixel within `r` of (x, y) is not black.
  bool InkNear(int x, int y, int r = 2) const {
    for (int yy = y - r; yy <= y + r; ++yy)
      for (int xx = x - r; xx <= x + r; ++xx)
        if (gfx->layer().valid(xx, yy) && Px(xx, yy) != kBlack) return true;
    return false;
  }
  std::string Sent() {
    uint8_t buf[64];
    const int n = link->PeekTx(buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), size_t(n));
  }

  TermState st;
  Palette pal = DefaultPalette;
  std::unique_ptr<Link> link = std::make_unique<Link>();
  GfxStrokes* strokes = nullptr;
  std::unique_ptr<GfxInterpreter> gfx;
};
