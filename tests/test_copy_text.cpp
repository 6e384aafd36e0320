// SPDX-License-Identifier: MIT
// The copy view's text over TextGrid. No Qt: these tests also run on Windows
// (tests/windows).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/copy_text.h"
#include "engine/screen.h"
#include "engine/term_state.h"

namespace {

// Tab and 0x01 each become a space, and trailing blanks are then stripped, so "a\tb\x01 " gives "a
// b". An all-blank row gives an empty line.
TEST(CopyViewLine, ControlsBecomeSpacesAndTrailingBlanksGo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  hello      ", "  hello"},
      {std::string(80, ' '), ""},
      {"a\tb\x01 ", "a b"},
      {"x?y ", "x?y"},
  };
  for (const auto& [row, line] : cases) EXPECT_EQ(CopyViewLine(row), line) << row;
}

class CopyViewScreen : public ::testing::Test {
 protected:
  // Each test starts from a blank 80x24 grid with the cursor at the top left.
  void SetUp() override {
    screen.EraseRect(1, 1, 80, 24);
    screen.SetCursor(1, 1);
  }
  TermState st;
  Palette pal = DefaultPalette;
  Screen screen{st, pal};
};

TEST_F(CopyViewScreen, TwentyFourLinesWithoutTrailingBlanks) {
  // The literal is split because a hex escape takes every following hex digit, and "\xb3c" would
  // read as one escape.
  screen.EmitText("  hello      \r\n\r\nlast\xb3" "col");
  // "END" starts at column 75, after 74 blanks, and its two trailing spaces are stripped.
  screen.SetCursor(75, 24);
  screen.EmitText("END  ");
  const std::string text = CopyViewText(screen);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i; (i = text.find('\n', start)) != std::string::npos; start = i + 1)
    lines.push_back(text.substr(start, i - start));
  // The text has no final newline, so the piece after the last '\n' is the 24th row.
  lines.push_back(text.substr(start));
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "  hello");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "last?col");  // line drawing reads back as '?'
  EXPECT_EQ(lines[23], std::string(74, ' ') + "END");
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
