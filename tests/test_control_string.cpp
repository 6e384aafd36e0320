// SPDX-License-Identifier: MIT
// The control-string notation and the Alt+7 input that sends it.
#include <gtest/gtest.h>

#include "input/control_string.h"
#include "input_test_support.h"
#include "serial/errors.h"

namespace {

using namespace std::string_literals;

// Each "/" with up to three decimal digits gives one byte, taken modulo 256, so "/999" gives 999 -
// 3*256 = 231, or 0xE7. "//" gives one literal slash. A slash followed by nothing, a space or
// another non-digit makes the whole result nullopt; "///" decodes its first pair, then fails on
// the lone slash.
TEST(ControlString, Decodes) {
  struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"AT/13/10", "AT\r\n"},
      {"a//b", "a/b"},
      {"/1234", "{4"},  // three digits at most: 123, then "4"
      {"/0651", "A1"},
      {"/13", "\r"},
      {"/256", "\0"s},  // modulo 256
      {"/999", "\xE7"},
      {"/0", "\0"s},
      {"/27[H", "\x1b[H"},
      {"x/1y", "x\x01y"},
      {"////", "//"},
      {"", ""},
      {"/x", std::nullopt},
      {"ab/", std::nullopt},
      {"/", std::nullopt},
      {"///", std::nullopt},
      {"/13/ 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeControlString(c.in), c.out) << c.in;
}

// Online, Alt+7 opens exactly one input box and sends its decoded text. The box is modal while the
// input runs and closed afterwards, and no error is left pending.
TEST(ControlString, AltSevenSendsTheDecodedStringOnline) {
  InputRig rig;
  rig.online();
  rig.host.inputText = "AT/13/10";
  rig.stroke('7', ModAlt, '7');
  EXPECT_EQ(rig.sent(), "AT\r\n");
  EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"InputBox Control String Input"}));
  EXPECT_TRUE(rig.host.modalOpenDuringInput);
  EXPECT_FALSE(rig.host.modalOpen);
  EXPECT_EQ(rig.link->PendingError.load(), 0);
}

// Both a letter after the slash and a trailing slash count as a missing digit.
TEST(ControlString, AMissingDigitSendsNothingAndRaisesError11) {
  for (const char* text : {"/x", "AT/"}) {
    InputRig rig;
    rig.online();
    rig.host.inputText = text;
    rig.stroke('7', ModAlt);
    EXPECT_EQ(rig.sent(), "") << text;
    EXPECT_EQ(rig.link->PendingError.load(), kErrControlString) << text;
    EXPECT_FALSE(rig.host.modalOpen);
  }
}

TEST(ControlString, CancelledInputSendsNothing) {
  InputRig rig;
  rig.online();
  rig.host.inputText = std::nullopt;
  rig.stroke('7', ModAlt);
  EXPECT_EQ(rig.sent(), "");
  EXPECT_EQ(rig.link->PendingError.load(), 0);
  EXPECT_FALSE(rig.host.modalOpen);
}

// Offline, the decoded text goes to screen row 1, with ESC shown as esc"..." around what follows.
// A second stroke appends to the same row.
TEST(ControlString, OfflineAStringStartingWithEscIsShownFramed) {
  InputRig rig;
  rig.host.inputText = "/27[H";
  rig.stroke('7', ModAlt);
  EXPECT_EQ(rig.screen.gridRow(1).substr(0, 9), " esc\"[H\" ");
  rig.host.inputText = "/0ok";  // a NUL from the control string is not turned into "<00>"
  rig.stroke('7', ModAlt);
  EXPECT_EQ(rig.shown(1), " esc\"[H\" ok");
}

// 300 bytes are typed, and 200 'a' plus 55 'b' make the 255 that are queued.
TEST(ControlString, OnlyTheFirst255BytesAreQueued) {
  InputRig rig;
  rig.online();
  rig.host.inputText = std::string(200, 'a') + std::string(100, 'b');
  rig.stroke('7', ModAlt);
  EXPECT_EQ(rig.sent(), std::string(200, 'a') + std::string(55, 'b'));
}

// Alt combined with Shift or Ctrl, or Ctrl alone, must not open the input box.
TEST(ControlString, NeedsAltAlone) {
  for (Mods m : {Mods(ModAlt | ModShift), Mods(ModAlt | ModCtrl), Mods(ModCtrl)}) {
    InputRig rig;
    rig.online();
    rig.host.inputText = "x";
    rig.stroke('7', m);
    EXPECT_TRUE(rig.host.calls.empty()) << m;
  }
}

}  // namespace
