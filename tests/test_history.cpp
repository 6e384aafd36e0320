// SPDX-License-Identifier: MIT
// The history ring: its limit, order and trimming. Which scrolls feed it is
// tested with the whole terminal in test_terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/history.h"
#include "engine/term_state.h"

namespace {

std::vector<std::string> lines(const History& h) {
  std::vector<std::string> out;
  for (int i = 0; i < h.size(); ++i) out.emplace_back(h.line(i));
  return out;
}

std::string row(std::string_view text) {
  std::string r(text);
  r.resize(kCols, ' ');
  return r;
}

TEST(History, KeepsRowsWithoutTrailingBlanksUpToItsLimitOldestFirst) {
  History h(3);
  EXPECT_EQ(h.size(), 0);
  for (const char* t : {"one", "  two  ", "", "four", "five?"}) h.push(row(t).data());
  EXPECT_EQ(lines(h), (std::vector<std::string>{"", "four", "five?"}));
  const std::string full(kCols, 'x');
  h.push(full.data());
  EXPECT_EQ(h.line(2), full);
  EXPECT_EQ(h.line(3), "");   // past the end
  EXPECT_EQ(h.line(-1), "");
  h.clear();
  EXPECT_EQ(h.size(), 0);
  h.push(row("again").data());
  EXPECT_EQ(lines(h), (std::vector<std::string>{"again"}));
}

TEST(History, ZeroKeepsNothingAndAChangedLimitKeepsTheNewestRows) {
  History off(0);
  off.push(row("x").data());
  EXPECT_EQ(off.size(), 0);

  History h(5);
  for (const char* t : {"a", "b", "c", "d", "e", "f", "g"}) h.push(row(t).data());
  h.setCapacity(2);
  EXPECT_EQ(lines(h), (std::vector<std::string>{"f", "g"}));
  h.setCapacity(4);
  h.push(row("h").data());
  EXPECT_EQ(lines(h), (std::vector<std::string>{"f", "g", "h"}));
  h.setCapacity(0);
  EXPECT_EQ(h.size(), 0);
  h.setCapacity(History::kMaxLines + 1);
  EXPECT_EQ(h.capacity(), History::kMaxLines);
  h.setCapacity(-5);
  EXPECT_EQ(h.capacity(), 0);
}

TEST(History, KeepsUtf8RowsOfAnyLengthThroughWrapAroundAndAChangedLimit) {
  History h(3);
  // 80 box-drawing characters take 240 bytes; a short UTF-8 row fits its slot.
  std::string box;
  for (int i = 0; i < kCols; ++i) box += "\u2500";
  const std::string wide = "\u65e5\u672c\u8a9e e\u0301";
  h.pushText(box);
  h.pushText(wide + "   ");
  h.push(row("plain").data());
  EXPECT_EQ(lines(h), (std::vector<std::string>{box, wide, "plain"}));
  // The long row's slot is taken by a short one, and the other way round.
  h.pushText("next");
  h.pushText(box + "x");
  EXPECT_EQ(lines(h), (std::vector<std::string>{"plain", "next", box + "x"}));
  h.setCapacity(2);
  EXPECT_EQ(lines(h), (std::vector<std::string>{"next", box + "x"}));
  h.setCapacity(5);
  h.pushText(box);
  EXPECT_EQ(lines(h), (std::vector<std::string>{"next", box + "x", box}));
  h.clear();
  h.pushText("after");
  EXPECT_EQ(lines(h), (std::vector<std::string>{"after"}));
}

}  // namespace
