// SPDX-License-Identifier: MIT
// Hotkeys: which action each one asks for, the toggles and displays, and the
// duration texts of the statistics box.
#include <gtest/gtest.h>

#include "engine/history.h"
#include "input/format_duration.h"
#include "input_test_support.h"

namespace {

using Calls = std::vector<std::string>;

// Each case picks the first form whose range holds the value. Under a second the form is plain
// milliseconds. Under a minute it is whole seconds, rounded down, with "second" only for exactly
// one: 1500 gives "1 second", and 59999 gives "59 seconds". From a minute up the smaller units
// take two digits, so 65000 ms is 1 minute and 5 seconds, "1m 05s". From a day up a count of days
// comes first, singular or plural.
TEST(FormatDuration, ChoosesTheFirstFormThatApplies) {
  // Units in milliseconds, so each case reads as a sum of parts. A day is 86,400,000, and 400 days
  // still fits easily in int64_t.
  constexpr int64_t s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
  struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0 ms"},
      {250, "250 ms"},
      {999, "999 ms"},
      {1000, "1 second"},
      {1500, "1 second"},
      {2000, "2 seconds"},
      {42 * s, "42 seconds"},
      {59 * s + 999, "59 seconds"},
      {m, "1m 00s"},
      {65000, "1m 05s"},
      {59 * m + 59 * s, "59m 59s"},
      {h, "1h 00m 00s"},
      {h + 2 * m + 3 * s, "1h 02m 03s"},
      {23 * h + 59 * m + 59 * s + 999, "23h 59m 59s"},
      {d, "1 day, 00h 00m 00s"},
      {d + h + m + s, "1 day, 01h 01m 01s"},
      {2 * d + 5 * s, "2 days, 00h 00m 05s"},
      {400 * d + 13 * h, "400 days, 13h 00m 00s"},
  };
  // Streaming the input value names the failing case in the message.
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
}

// One row of the parameterized hotkey table. `online` decides whether the rig connects before the
// stroke. `calls` lists, in order, the host actions the release must produce; an empty list means
// the chord must do nothing at all.
struct HotkeyCase {
  const char* name;
  int key;
  Mods mods;
  bool online;
  Calls calls;
};

// gtest uses this overload to print a parameter in failure messages, so a failing row shows its
// name rather than the struct's raw bytes.
void PrintTo(const HotkeyCase& c, std::ostream* os) { *os << c.name; }

// The offline rows for alt 1 and alt 4 expect no call, while alt M, P and S act offline too, so
// only some chords depend on a connection. Ctrl Space picks ClosePort or Connect by state. Rows
// with an extra modifier expect nothing, so the match is on the exact modifier set. A keypad digit
// with Alt does not count as the digit hotkey.
const HotkeyCase kHotkeyCases[] = {
    {"alt 1 raises DTR", '1', ModAlt, true, {"EscapeCommFunction 5"}},
    {"alt 2 drops DTR", '2', ModAlt, true, {"EscapeCommFunction 6"}},
    {"alt 3 raises RTS", '3', ModAlt, true, {"EscapeCommFunction 3"}},
    {"alt 4 drops RTS", '4', ModAlt, true, {"EscapeCommFunction 4"}},
    {"alt 1 offline", '1', ModAlt, false, {}},
    {"alt 4 offline", '4', ModAlt, false, {}},
    {"alt C clears graphics", 'C', ModAlt, true, {"ClearGraphicsLayer"}},
    {"alt M pops the menu up", 'M', ModAlt, false, {"PopupMenu"}},
    {"alt P pastes online", 'P', ModAlt, true, {"StartPaste"}},
    {"alt P pastes offline too", 'P', ModAlt, false, {"StartPaste"}},
    {"alt R resets", 'R', ModAlt, true, {"ResetTerminal 0"}},
    {"alt S saves the screen picture", 'S', ModAlt, false, {"SaveScreenPicture"}},
    {"shift alt S copies the screen picture", 'S', ModAlt | ModShift, true, {"CopyScreenPicture"}},
    {"ctrl alt S", 'S', ModAlt | ModCtrl, true, {}},
    {"ctrl shift alt S", 'S', ModAlt | ModCtrl | ModShift, true, {}},
    {"shift alt D", 'D', ModAlt | ModShift, true, {}},
    {"alt Z without a paste", 'Z', ModAlt, true, {}},
    {"alt L without a log file", 'L', ModAlt, true, {}},
    {"ctrl space online disconnects", vk::Space, ModCtrl, true, {"ClosePort"}},
    {"ctrl space offline connects", vk::Space, ModCtrl, false, {"Connect"}},
    {"shift alt C", 'C', ModAlt | ModShift, true, {}},
    {"ctrl alt C", 'C', ModAlt | ModCtrl, true, {}},
    {"ctrl R", 'R', ModCtrl, true, {}},
    {"plain R", 'R', ModNone, true, {}},
    {"shift ctrl space", vk::Space, ModCtrl | ModShift, true, {}},
    {"alt space", vk::Space, ModAlt, true, {}},
    {"keypad 1 is no digit", vk::Numpad0 + 1, ModAlt, true, {}},
};

// A fixture with no state of its own; it only supplies GetParam() to TEST_P.
class HotkeyTable : public ::testing::TestWithParam<HotkeyCase> {};

TEST_P(HotkeyTable, CallsTheHostActionAndSendsNothing) {
  const HotkeyCase& c = GetParam();
  InputRig rig;
  if (c.online) rig.online();
  // The press alone must not act.
  rig.in.keyDown(c.key, c.mods);
  EXPECT_TRUE(rig.host.calls.empty()) << "hotkeys act on release";
  // The third argument marks a release as auto-repeat, and such a release must not fire either.
  rig.in.keyUp(c.key, c.mods, true);
  EXPECT_TRUE(rig.host.calls.empty()) << "not on auto-repeat";
  // Only this real release may produce the row's calls.
  rig.in.keyUp(c.key, c.mods);
  EXPECT_EQ(rig.host.calls, c.calls);
  // No hotkey may put bytes on the link, whatever it calls.
  EXPECT_EQ(rig.sent(), "");
}

INSTANTIATE_TEST_SUITE_P(Hotkeys, HotkeyTable, ::testing::ValuesIn(kHotkeyCases));

// Alt Up and alt 6 both set ScrollAway on a fresh rig, but each leaves it unset once HoldScreen is
// on.
TEST(Hotkeys, ScrollAwayUnlessTheScreenIsHeld) {
  for (int key : {vk::Up, int('6')}) {
    InputRig rig;
    rig.stroke(key, ModAlt);
    EXPECT_TRUE(rig.st.ScrollAway);
    InputRig held;
    held.st.HoldScreen = true;
    held.stroke(key, ModAlt);
    EXPECT_FALSE(held.st.ScrollAway);
  }
}

// The first alt U turns the cursor off, so a fresh rig starts with it visible. Alt B is checked
// only by BreakTimer being 0 afterwards.
TEST(Hotkeys, TogglesHoldCursorAndAsksForABreak) {
  InputRig rig;
  rig.stroke('8', ModAlt);
  EXPECT_TRUE(rig.st.HoldScreen);
  rig.stroke('8', ModAlt);
  EXPECT_FALSE(rig.st.HoldScreen);
  rig.stroke('U', ModAlt);
  EXPECT_FALSE(rig.st.CursorVisible);
  rig.stroke('U', ModAlt);
  EXPECT_TRUE(rig.st.CursorVisible);
  rig.stroke('B', ModAlt);
  EXPECT_EQ(rig.st.BreakTimer, 0);
}

// Three bytes wait unread, and alt A must leave none.
TEST(Hotkeys, AltADiscardsReceivedBytes) {
  InputRig rig;
  const uint8_t bytes[] = {'a', 'b', 'c'};
  rig.link->PushRx(bytes, 3);
  rig.stroke('A', ModAlt);
  EXPECT_EQ(rig.link->RxWaiting(), 0);
}

// From the cursor set at column 1 of row 24, the CR LF scrolls, which moves "gone" into the
// history (hence size 1). "hello" then leaves the cursor at column 6. Alt D must empty both the
// row and the history but not move the cursor.
TEST(Hotkeys, AltDClearsTheTextLayerAndTheHistoryAndLeavesTheCursor) {
  InputRig rig;
  History history;
  rig.screen.history = &history;
  rig.screen.SetCursor(1, 24);
  rig.screen.EmitText("gone\r\nhello");
  ASSERT_EQ(history.size(), 1);
  rig.stroke('D', ModAlt);
  EXPECT_EQ(rig.shown(24), "");
  EXPECT_EQ(history.size(), 0);
  EXPECT_EQ(rig.st.CursorCol, 6);
  EXPECT_EQ(rig.st.CursorRow, 24);
}

// Logging on leads to StopLog; logging off with a log file name known leads to ResumeLog. The
// table's row without a log file expects no call.
TEST(Hotkeys, AltLStopsOrResumesTheLog) {
  InputRig rig;
  rig.st.Logging = true;
  rig.stroke('L', ModAlt);
  rig.st.Logging = false;
  rig.host.logFileName = true;
  rig.stroke('L', ModAlt);
  EXPECT_EQ(rig.host.calls, (Calls{"StopLog", "ResumeLog"}));
}

// A nonzero PastePos stands for a paste in progress; the table's alt Z row, without one, expects
// nothing.
TEST(Hotkeys, AltZCancelsARunningPaste) {
  InputRig rig;
  rig.st.PastePos = 12;
  rig.stroke('Z', ModAlt);
  EXPECT_EQ(rig.host.calls, (Calls{"CancelPaste"}));
}

// The volume moves by 5 and is clamped to 0..100: 3 down gives 0, and 98 up gives 100. The caption
// draws volume/5 bars out of 20, so 55 shows 11 '|' and 9 '-'.
TEST(Hotkeys, BellVolumeStepsByFiveWithinTheRangeAndRingsASample) {
  struct {
    int start;
    int key;
    int end;
    int bars;
  } cases[] = {
      {50, vk::OemComma, 45, 9}, {50, vk::OemPeriod, 55, 11}, {0, vk::OemComma, 0, 0},
      {100, vk::OemPeriod, 100, 20}, {3, vk::OemComma, 0, 0},  {98, vk::OemPeriod, 100, 20},
  };
  // A fresh rig per case, so a single stroke must leave BellCount at exactly 1.
  for (const auto& c : cases) {
    InputRig rig;
    rig.st.BellVolume = uint8_t(c.start);
    rig.stroke(c.key, ModAlt);
    EXPECT_EQ(rig.st.BellVolume, c.end);
    EXPECT_EQ(rig.host.bellCaption,
              "BELL volume:\r" + std::string(size_t(c.bars), '|') + std::string(size_t(20 - c.bars), '-'));
    EXPECT_EQ(rig.st.BellCount.load(), 1);
  }
}

// Ctrl 1 twice turns double buffering on and then off. Ctrl 2 twice does the same for the lamp
// test. Each toggle posts one message, in order.
TEST(Hotkeys, DoubleBufferingAndLampTestToggleAndSaySo) {
  InputRig rig;
  rig.stroke('1', ModCtrl);
  rig.stroke('1', ModCtrl);
  rig.stroke('2', ModCtrl);
  EXPECT_TRUE(rig.st.LampTest);
  rig.stroke('2', ModCtrl);
  EXPECT_FALSE(rig.st.LampTest);
  EXPECT_EQ(rig.host.messages, (std::vector<std::string>{
                                   "\r      Double Buffering is ON      \r",
                                   "\r      Double Buffering is OFF      \r",
                                   "\r      lamp test is ON      \r",
                                   "\r      lamp test is OFF      \r",
                               }));
}

// The expected text takes the family from the screen itself, so the test holds whatever font the
// rig resolves. Offline only the font and cell lines appear.
TEST(Hotkeys, StatisticsOfflineShowFontAndCellOnly) {
  InputRig rig;
  rig.stroke('8', ModCtrl);
  const std::string font = rig.screen.fontFamily();
  ASSERT_EQ(rig.host.messages.size(), 1u);
  EXPECT_EQ(rig.host.messages[0], "\r      " + font + "      \r\r      (8 x 16)      \r");
}

// The connection opened 3,723,000 ms ago, which reads "1h 02m 03s". The 1500 ms since the last TxD
// rounds down to "1 second". The paste time is different: 12345 ms shows as "12.3 seconds", with
// one decimal rather than a FormatDuration form.
TEST(Hotkeys, StatisticsOnlineAddTheTimes) {
  InputRig rig;
  rig.online();
  rig.host.now = 10000000;
  rig.host.openTime = rig.host.now - (3600000 + 2 * 60000 + 3000);
  rig.link->LastRxTime = rig.host.now - 250;
  rig.link->LastTxTime = rig.host.now - 1500;
  rig.host.pasteStart = 5000;
  rig.host.pasteLast = 5000 + 12345;
  rig.stroke('8', ModCtrl);
  const std::string font = rig.screen.fontFamily();
  ASSERT_EQ(rig.host.messages.size(), 1u);
  EXPECT_EQ(rig.host.messages[0], "\r      " + font + "      \r\r      (8 x 16)      \r"
                                  "\r      connected for 1h 02m 03s      \r"
                                  "      last RxD was 250 ms ago      \r"
                                  "      last TxD was 1 second ago      \r"
                                  "\r      last paste took 12.3 seconds      \r");
  // Showing statistics sends nothing to the board.
  EXPECT_EQ(rig.sent(), "");
}

TEST(Hotkeys, StatisticsShowWhatAFullTransmitQueueDropped) {
  InputRig rig;
  rig.online();
  // Nobody drains the queue: with 100 bytes waiting a key is refused after
  // its wait and counted.
  ASSERT_TRUE(rig.link->QueueTx(std::string(100, 'x')));
  rig.stroke('A', 0, 'a');
  EXPECT_EQ(rig.link->TxWaiting(), 100);
  rig.stroke('8', ModCtrl);
  ASSERT_EQ(rig.host.messages.size(), 1u);
  // A substring search, so only the dropped-count line matters here, not the rest of the box.
  EXPECT_NE(rig.host.messages[0].find("\r      dropped (Tx queue full): 1      \r"), std::string::npos)
      << rig.host.messages[0];
}

// pasteLast lies before pasteStart, so the raw difference is -1000 ms. It must show as 0.0, not as
// a negative time.
TEST(Hotkeys, StatisticsShowANegativePasteTimeAsZero) {
  InputRig rig;
  rig.online();
  rig.host.pasteStart = 9000;
  rig.host.pasteLast = 8000;
  rig.stroke('8', ModCtrl);
  ASSERT_EQ(rig.host.messages.size(), 1u);
  EXPECT_NE(rig.host.messages[0].find("last paste took 0.0 seconds"), std::string::npos);
}

}  // namespace

namespace {

// X11 hands some hotkey chords a character; on release they act, and they
// must type nothing, online or offline. Chords that are no hotkey keep
// their character.
TEST(Hotkeys, ChordsThatAreHotkeysTypeNothing) {
  // Ctrl 2 and ctrl 0 arrive with the same NUL character, yet only ctrl 0 types it. The choice
  // therefore rests on the key and chord, not on the text X11 supplies.
  struct {
    const char* name;
    int code;
    Mods mods;
    std::u16string text;  // as X11 gives it
    std::string typed;
  } cases[] = {
      {"ctrl 2 lamp test", '2', ModCtrl, std::u16string(1, u'\0'), ""},
      {"ctrl 8 statistics", '8', ModCtrl, u"\x7f", ""},
      {"ctrl 1 double buffering", '1', ModCtrl, u"1", ""},
      {"alt comma bell down", vk::OemComma, ModAlt, u",", ""},
      {"alt period bell up", vk::OemPeriod, ModAlt, u".", ""},
      {"ctrl 3 is no hotkey", '3', ModCtrl, u"\x1b", "\x1b"},
      {"shift alt comma is no hotkey", vk::OemComma, ModAlt | ModShift, u"<", "<"},
      {"ctrl 0 still sends NUL", '0', ModCtrl, std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  // Each case runs both online and offline. Online the exact bytes sent are compared. Offline only
  // whether something appears on the screen is checked, since a typed character is echoed there in
  // whatever form the screen gives it.
  for (const auto& c : cases) {
    for (bool online : {true, false}) {
      InputRig rig;
      if (online) rig.online();
      rig.in.keyPressEvent(Stroke(c.code, c.mods, c.text));
      if (online) {
        EXPECT_EQ(rig.sent(), c.typed) << c.name;
      } else if (c.typed.empty()) {
        EXPECT_EQ(rig.shown(), "") << c.name << " offline";
      } else {
        EXPECT_NE(rig.shown(), "") << c.name << " offline";
      }
    }
  }
}

}  // namespace

namespace {

// The chord is decided when the key goes down: a fast typist lets go of Alt
// or Ctrl before the letter, and the hotkey still runs on the release. A
// modifier pressed only after the key makes no chord.
TEST(Hotkeys, TheChordIsTheOneHeldWhenTheKeyWentDown) {
  // Modifiers as the event reports them at that moment, so a letter released after its modifier
  // carries none.
  struct Step {
    bool press;
    int code;
    Mods mods;  // as the event carries them
  };
  // Short names keep the step lists below readable.
  const Mods A = ModAlt, C = ModCtrl, S = ModShift, N = ModNone;
  // In "shift pressed after alt S went down" the chord stays alt S (save, not copy), because Shift
  // was added after the press. In the last case a new plain press of S replaces the chord recorded
  // for the earlier alt S, so the final release does nothing.
  struct {
    const char* name;
    std::vector<Step> steps;
    Calls calls;
  } cases[] = {
      {"alt S, alt up first",
       {{true, vk::Menu, A}, {true, 'S', A}, {false, vk::Menu, N}, {false, 'S', N}},
       {"SaveScreenPicture"}},
      {"alt P, alt up first",
       {{true, vk::Menu, A}, {true, 'P', A}, {false, vk::Menu, N}, {false, 'P', N}},
       {"StartPaste"}},
      {"ctrl space, ctrl up first",
       {{true, vk::Control, C}, {true, vk::Space, C}, {false, vk::Control, N}, {false, vk::Space, N}},
       {"Connect"}},
      {"shift alt S, both up first",
       {{true, vk::Shift, S},
        {true, vk::Menu, S | A},
        {true, 'S', S | A},
        {false, vk::Shift, A},
        {false, vk::Menu, N},
        {false, 'S', N}},
       {"CopyScreenPicture"}},
      {"alt S in order",
       {{true, vk::Menu, A}, {true, 'S', A}, {false, 'S', A}, {false, vk::Menu, N}},
       {"SaveScreenPicture"}},
      {"alt pressed after the letter",
       {{true, 'S', N}, {true, vk::Menu, A}, {false, 'S', A}, {false, vk::Menu, N}},
       {}},
      {"shift pressed after alt S went down",
       {{true, vk::Menu, A}, {true, 'S', A}, {true, vk::Shift, A | S}, {false, 'S', A | S}},
       {"SaveScreenPicture"}},
      {"a plain S after an alt S whose release went elsewhere",
       {{true, vk::Menu, A}, {true, 'S', A}, {false, vk::Menu, N}, {true, 'S', N},
        {false, 'S', N}},
       {}},
  };
  // A fresh rig per case replays the steps in order. The full call list is compared, so an extra
  // action also fails.
  for (const auto& c : cases) {
    InputRig rig;
    for (const Step& s : c.steps) {
      if (s.press)
        rig.in.keyPressEvent(Stroke(s.code, s.mods));
      else
        rig.in.keyReleaseEvent(Stroke(s.code, s.mods));
    }
    EXPECT_EQ(rig.host.calls, c.calls) << c.name;
  }
}

// Auto-repeat presses of a held letter keep the chord of its first press.
TEST(Hotkeys, RepeatsOfAHeldKeyKeepTheChordOfItsFirstPress) {
  // The middle release and press carry the repeat flag, as X11 sends for a held key. The repeat
  // press brings the letter "u" but no modifier, and the chord from the first press must survive
  // both.
  InputRig rig;
  rig.in.keyPressEvent(Stroke(vk::Menu, ModAlt));
  rig.in.keyPressEvent(Stroke('U', ModAlt));
  rig.in.keyReleaseEvent(Stroke(vk::Menu, ModNone));
  rig.in.keyReleaseEvent(Stroke('U', ModNone, {}, true));
  rig.in.keyPressEvent(Stroke('U', ModNone, u"u", true));
  // Reading the state just before the last release makes the check hold whatever visibility the
  // earlier events left.
  const bool was = rig.st.CursorVisible;
  rig.in.keyReleaseEvent(Stroke('U', ModNone));
  EXPECT_NE(rig.st.CursorVisible, was) << "alt U toggles the cursor on the real release";
}

}  // namespace
