// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "engine/int_text.h"

namespace {

struct GoodCase {
  const char* text;
  int32_t value;
};

const GoodCase kGood[] = {
    {"0", 0},
    {"38400", 38400},
    {"  \t 12", 12},
    {"+7", 7},
    {"-7", -7},
    {"2147483647", 2147483647},
    {"-2147483648", INT32_MIN},
    {"$FF", 255},
    {"$ff", 255},
    {"x1A", 26},
    {"X1a", 26},
    {"0x0000FF", 255},
    {"0XC0C0C0", 0xC0C0C0},
    {"-$10", -16},
    {"$FFFFFFFF", -1},
    {"$80000000", INT32_MIN},
    {"%101", 5},
    {"&17", 15},
    {"-&10", -8},
    {"007", 7},
};

const char* const kBad[] = {
    "",           // nothing at all
    "   ",        // blanks only
    "-",          // sign only
    "$",          // prefix without digits
    "0x",         //
    "%",          //
    "&",          //
    "12 ",        // trailing blank
    "12a",        // trailing junk
    " 1 2",       //
    "\n5",        // only spaces and tabs may lead
    "%102",       // digit outside the base
    "&8",         //
    "$G",         //
    "2147483648",   // one past the decimal range
    "-2147483649",  //
    "$100000000",   // more than 32 bits
    "+-1",          // two signs
    "- 1",          // blank after the sign
    "1.5",          //
    "0b101",        // not a prefix of ours
};

TEST(IntText, AcceptsEveryForm) {
  for (const auto& c : kGood) {
    int32_t v = 12345;
    EXPECT_TRUE(ParseIntText(c.text, v)) << '"' << c.text << '"';
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
}

TEST(IntText, RejectsAndLeavesTargetAlone) {
  for (const char* t : kBad) {
    int32_t v = 12345;
    EXPECT_FALSE(ParseIntText(t, v)) << '"' << t << '"';
    EXPECT_EQ(v, 12345) << '"' << t << '"';
  }
}

TEST(IntText, StopsAtTheViewEnd) {
  // A view into a longer buffer must not read past its end.
  std::string buf = "123456";
  int32_t v = 0;
  ASSERT_TRUE(ParseIntText(std::string_view(buf).substr(0, 3), v));
  EXPECT_EQ(v, 123);
}

}  // namespace
