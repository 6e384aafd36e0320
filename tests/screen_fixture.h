// SPDX-License-Identifier: MIT
#pragma once
// A fresh text layer for the screen tests, with helpers to follow rows
// around (shared by the model's tests and the pixels' tests).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/screen.h"

class ScreenFixture : public ::testing::Test {
 protected:
  TermState st;
  Palette pal = DefaultPalette;
  Screen s{st, pal};

  void feed(std::string_view bytes) { s.EmitText(bytes); }

  // Row letters 'A'..'X' in column 1 of rows 1..24, to follow rows around.
  void labelRows() {
    for (int r = 1; r <= kRows; ++r) s.DrawCell(1, r, uint8_t('A' + r - 1));
  }
  std::string column1() {
    std::string out;
    for (int r = 1; r <= kRows; ++r) out += s.gridAt(1, r);
    return out;
  }
};
