// SPDX-License-Identifier: MIT
// Key strokes to bytes: what each key sends online and shows offline.
#include <gtest/gtest.h>

#include "input/keys.h"
#include "input/release_hold.h"
#include "input_test_support.h"

namespace {

constexpr int kNoChar = -1;

struct KeyCase {
  const char* name;
  int vk;
  Mods mods;
  int ch;               // the character the toolkit delivers, kNoChar for none
  std::string online;   // bytes queued
  std::string offline;  // TextGrid row 1 afterwards (trailing blanks cut)
  int offCol = 0;       // cursor afterwards offline; 0: just after the text, row 1
  int offRow = 1;
};

const std::string kNul(1, '\0');

const KeyCase kKeyCases[] = {
    {"letter", 'A', ModNone, 'a', "a", "a"},
    {"shifted letter", 'A', ModShift, 'A', "A", "A"},
    {"comma", vk::OemComma, ModNone, ',', ",", ","},
    {"ctrl letter", 'A', ModCtrl, 1, "\x01", "<01>"},
    {"escape", vk::Escape, ModNone, 27, "\x1b", "<27>"},
    {"backspace", vk::Back, ModNone, 8, "\b", "", 1},
    {"enter", vk::Return, ModNone, 13, "\r", "", 1},
    {"ctrl enter", vk::Return, ModCtrl, 10, "\n", "", 1, 2},
    {"alt enter", vk::Return, ModAlt, 13, "\r\n", "", 1, 2},
    {"ctrl alt enter", vk::Return, ModCtrl | ModAlt, 13, "\r\n", "", 1, 2},
    {"ctrl 0", '0', ModCtrl, '0', kNul, "<00>"},
    {"alt 0", '0', ModAlt, '0', kNul, "<00>"},
    {"tab", vk::Tab, ModNone, 9, "\t", "", 9},
    {"shift tab", vk::Tab, ModShift, 9, "\t", "", 9},
    {"ctrl tab", vk::Tab, ModCtrl, 9, "\t", "", 9},
    {"page up", vk::Prior, ModNone, kNoChar, "\x1b[5~", " esc\"[5~\""},
    {"page down", vk::Next, ModNone, kNoChar, "\x1b[6~", " esc\"[6~\""},
    {"end", vk::End, ModNone, kNoChar, "\x1b[4~", " esc\"[4~\""},
    {"home", vk::Home, ModNone, kNoChar, "\x1b[1~", " esc\"[1~\""},
    {"left", vk::Left, ModNone, kNoChar, "\x1b[D", " esc\"[D\""},
    {"up", vk::Up, ModNone, kNoChar, "\x1b[A", " esc\"[A\""},
    {"right", vk::Right, ModNone, kNoChar, "\x1b[C", " esc\"[C\""},
    {"down", vk::Down, ModNone, kNoChar, "\x1b[B", " esc\"[B\""},
    {"shift up", vk::Up, ModShift, kNoChar, "\x1b[A", " esc\"[A\""},
    {"ctrl up", vk::Up, ModCtrl, kNoChar, "\x1b[A", " esc\"[A\""},
    {"alt up is a hotkey", vk::Up, ModAlt, kNoChar, "", ""},
    {"insert", vk::Insert, ModNone, kNoChar, "\x1b[2~", " esc\"[2~\""},
    {"delete", vk::Delete, ModNone, 127, "\x7f", "?"},  // the 127 glyph reads back as "?"
    {"f1", vk::F1, ModNone, kNoChar, "\x1b[11~", " esc\"[11~\""},
    {"shift f1", vk::F1, ModShift, kNoChar, "", ""},
    {"shift f2", vk::F2, ModShift, kNoChar, "", ""},
    {"f2", vk::F2, ModNone, kNoChar, "\x1b[12~", " esc\"[12~\""},
    {"f3", vk::F3, ModNone, kNoChar, "\x1b[13~", " esc\"[13~\""},
    {"shift f3", vk::F3, ModShift, kNoChar, "\x1b[25~", " esc\"[25~\""},
    {"f4", vk::F4, ModNone, kNoChar, "\x1b[14~", " esc\"[14~\""},
    {"shift f4", vk::F4, ModShift, kNoChar, "\x1b[26~", " esc\"[26~\""},
    {"f5", vk::F5, ModNone, kNoChar, "\x1b[15~", " esc\"[15~\""},
    {"shift f5", vk::F5, ModShift, kNoChar, "\x1b[28~", " esc\"[28~\""},
    {"f6", vk::F6, ModNone, kNoChar, "\x1b[17~", " esc\"[17~\""},
    {"shift f6", vk::F6, ModShift, kNoChar, "\x1b[29~", " esc\"[29~\""},
    {"f7", vk::F7, ModNone, kNoChar, "\x1b[18~", " esc\"[18~\""},
    {"shift f7", vk::F7, ModShift, kNoChar, "\x1b[31~", " esc\"[31~\""},
    {"f8", vk::F8, ModNone, kNoChar, "\x1b[19~", " esc\"[19~\""},
    {"shift f8", vk::F8, ModShift, kNoChar, "\x1b[32~", " esc\"[32~\""},
    {"f9", vk::F9, ModNone, kNoChar, "\x1b[20~", " esc\"[20~\""},
    {"shift f9", vk::F9, ModShift, kNoChar, "\x1b[33~", " esc\"[33~\""},
    {"f10", vk::F10, ModNone, kNoChar, "\x1b[21~", " esc\"[21~\""},
    {"shift f10", vk::F10, ModShift, kNoChar, "\x1b[34~", " esc\"[34~\""},
    {"f11", vk::F11, ModNone, kNoChar, "\x1b[23~", " esc\"[23~\""},
    {"shift f11", vk::F11, ModShift, kNoChar, "", ""},
    {"f12", vk::F12, ModNone, kNoChar, "\x1b[24~", " esc\"[24~\""},
    {"shift f12", vk::F12, ModShift, kNoChar, "", ""},
    {"ctrl f5", vk::F5, ModCtrl, kNoChar, "", ""},
    {"alt f5", vk::F5, ModAlt, kNoChar, "", ""},
    {"alt letter", 'B', ModAlt, 'b', "", ""},
    {"ctrl alt letter", 'Q', ModCtrl | ModAlt, 'q', "", ""},
    {"alt digit", '9', ModAlt, '9', "", ""},
    {"alt space", vk::Space, ModAlt, ' ', "", ""},
    {"scroll lock", vk::Scroll, ModNone, kNoChar, "", ""},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, OnlineQueuesTheBytes) {
  const KeyCase& c = GetParam();
  InputRig rig;
  rig.online();
  rig.stroke(c.vk, c.mods, c.ch);
  EXPECT_EQ(rig.sent(), c.online);
}

TEST_P(KeyTable, OfflineEchoesReadably) {
  const KeyCase& c = GetParam();
  InputRig rig;
  rig.stroke(c.vk, c.mods, c.ch);
  EXPECT_EQ(rig.sent(), "");
  EXPECT_EQ(rig.shown(1), c.offline);
  // Echoed sequences end in a blank that the trimmed row hides.
  const int col = c.offCol ? c.offCol : int(c.offline.size()) + (c.offline.rfind(" esc", 0) == 0 ? 2 : 1);
  EXPECT_EQ(rig.st.CursorCol, col);
  EXPECT_EQ(rig.st.CursorRow, c.offRow);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeyCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(uchar(ch))) ch = '_';
  return n;
});

TEST(Keys, LastKeyFollowsTheKeyThatWasSent) {
  struct {
    int vk;
    Mods mods;
    int ch;
    int lastKey;
  } cases[] = {
      {vk::Tab, ModShift, kNoChar, 9},   {vk::Delete, ModNone, kNoChar, 127}, {vk::Return, ModCtrl, kNoChar, 10},
      {vk::Return, ModAlt, kNoChar, kLastKeyCrLf}, {'0', ModCtrl, kNoChar, 0},          {'A', ModNone, 'a', 'a'},
      {vk::Return, ModNone, 13, 13},
  };
  for (const auto& c : cases) {
    InputRig rig;
    rig.st.LastKey = 77;
    rig.online();
    rig.stroke(c.vk, c.mods, c.ch);
    EXPECT_EQ(rig.st.LastKey, c.lastKey) << c.vk;
  }
}

TEST(Keys, SwallowedKeysProduceNoCharacter) {
  InputRig rig;
  rig.online();
  EXPECT_TRUE(rig.in.keyDown(vk::F10, ModNone));
  EXPECT_EQ(rig.sent(), "");  // F10 goes out on release
  rig.in.keyUp(vk::F10, ModNone);
  EXPECT_EQ(rig.sent(), "\x1b[21~");
  EXPECT_TRUE(rig.in.keyDown(vk::Scroll, ModNone));
  EXPECT_TRUE(rig.in.keyDown(vk::Up, ModNone));
  EXPECT_TRUE(rig.in.keyDown('0', ModCtrl));
  EXPECT_TRUE(rig.in.keyDown('K', ModAlt | ModCtrl));
  EXPECT_FALSE(rig.in.keyDown('K', ModCtrl));
  EXPECT_FALSE(rig.in.keyDown(vk::Return, ModNone));
  EXPECT_FALSE(rig.in.keyDown(vk::Escape, ModNone));
  EXPECT_FALSE(rig.in.keyDown(vk::F5, ModNone));
}

TEST(Keys, HeldKeysRepeatOnKeyDownButFunctionKeysSendOnce) {
  InputRig rig;
  rig.online();
  for (int i = 0; i < 3; ++i) {
    rig.in.keyDown(vk::Right, ModNone);
    rig.in.keyUp(vk::Right, ModNone, true);
  }
  rig.in.keyUp(vk::Right, ModNone, false);
  EXPECT_EQ(rig.sent(), "\x1b[C\x1b[C\x1b[C");
  for (int i = 0; i < 3; ++i) {
    rig.in.keyDown(vk::F4, ModNone);
    rig.in.keyUp(vk::F4, ModNone, true);
  }
  EXPECT_EQ(rig.sent(), "");
  rig.in.keyUp(vk::F4, ModNone, false);
  EXPECT_EQ(rig.sent(), "\x1b[14~");
}

TEST(Keys, NothingGoesOutDuringAPasteButCtrlCStillCancels) {
  for (LinkState conn : {LinkState::Offline, LinkState::Online}) {
    InputRig rig;
    rig.link->ConnState = conn;
    rig.st.PastePos = 5;
    rig.stroke('A', ModNone, 'a');
    rig.stroke(vk::Up, ModNone);
    rig.stroke(vk::F1, ModNone);
    rig.stroke('0', ModCtrl);
    EXPECT_EQ(rig.sent(), "");
    EXPECT_EQ(rig.shown(1), "");
    EXPECT_FALSE(rig.host.xmCancel);
    rig.stroke('C', ModCtrl, 3);
    EXPECT_TRUE(rig.host.xmCancel);
    EXPECT_EQ(rig.sent(), "");
  }
}

TEST(Keys, NothingIsQueuedWhileAnXmodemAnnouncementIsPending) {
  for (bool recv : {true, false}) {
    InputRig rig;
    rig.online();
    (recv ? rig.st.XmRecvFlag : rig.st.XmSendFlag) = true;
    rig.stroke('A', ModNone, 'a');
    rig.stroke(vk::Down, ModNone);
    rig.stroke(vk::F12, ModNone);
    rig.stroke('C', ModCtrl, 3);
    EXPECT_EQ(rig.sent(), "");
    EXPECT_TRUE(rig.host.xmCancel);
    rig.st.XmRecvFlag = rig.st.XmSendFlag = false;
    rig.stroke('A', ModNone, 'a');
    EXPECT_EQ(rig.sent(), "a");
  }
}

TEST(Keys, CopyViewTakesTheKeysAndClosesOnEnterOrEscape) {
  InputRig rig;
  rig.online();
  rig.host.copyView = true;
  rig.stroke('A', ModNone, 'a');
  rig.stroke(vk::F1, ModNone);
  rig.stroke('R', ModAlt);
  rig.stroke('C', ModCtrl, 3);
  EXPECT_EQ(rig.sent(), "");
  EXPECT_FALSE(rig.host.xmCancel);
  EXPECT_TRUE(rig.host.calls.empty());
  rig.in.keyUp(vk::Return, ModNone);
  rig.in.keyUp(vk::Escape, ModNone);
  EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"CloseCopyView", "CloseCopyView"}));
}

TEST(Keys, FunctionKeysElevenAndTwelveOpenTheXmodemWatchWindow) {
  InputRig rig;  // offline: the sequence is only echoed, the window opens all the same
  rig.stroke(vk::F11, ModShift);
  EXPECT_EQ(rig.st.XmWindowTimer, 0);
  rig.stroke(vk::F11, ModNone);
  EXPECT_EQ(rig.st.XmWindowTimer, 250);
  rig.st.XmWindowTimer = 0;
  rig.st.PastePos = 1;
  rig.stroke(vk::F12, ModNone);
  EXPECT_EQ(rig.st.XmWindowTimer, 250);
}

TEST(Keys, ScrollLockTogglesTheHoldWhateverTheModifiers) {
  InputRig rig;
  rig.stroke(vk::Scroll, ModNone);
  EXPECT_TRUE(rig.st.HoldScreen);
  rig.stroke(vk::Scroll, ModCtrl | ModShift);
  EXPECT_FALSE(rig.st.HoldScreen);
}

TEST(Keys, StampsTheKeyTimeAndOfflineTypingTheTrafficTimes) {
  InputRig rig;
  rig.host.now = 5000;
  rig.in.keyDown(vk::Shift, ModShift);
  EXPECT_EQ(rig.st.LastKeyTime, 5000u);
  rig.host.now = 6000;
  rig.in.keyUp(vk::Shift, ModNone);
  EXPECT_EQ(rig.st.LastKeyTime, 6000u);
  rig.host.now = 7000;
  rig.in.keyPress('x');
  EXPECT_EQ(rig.link->LastRxTime.load(), 7000u);
  EXPECT_EQ(rig.link->LastTxTime.load(), 7000u);
}

TEST(Keys, OfflineControlCharactersActOrShowAsNumbers) {
  InputRig rig;
  rig.in.keyPress('a');
  rig.in.keyPress(0);
  rig.in.keyPress(6);
  rig.in.keyPress(7);  // BEL rings, shows nothing
  rig.in.keyPress(31);
  rig.in.keyPress(14);
  EXPECT_EQ(rig.shown(1), "a<00><06><31><14>");
  EXPECT_EQ(rig.st.BellCount.load(), 1);
  rig.in.keyPress(11);  // VT moves down like LF
  EXPECT_EQ(rig.st.CursorRow, 2);
}

TEST(Keys, DeliverKeyTextCutsAt255Bytes) {
  InputRig rig;
  rig.online();
  rig.in.DeliverKeyText(std::string(300, 'x'), false);
  EXPECT_EQ(rig.sent(), std::string(255, 'x'));
}

TEST(Keys, QtKeysMapOntoKeyCodes) {
  struct {
    int qt;
    bool keypad;
    int code;
  } cases[] = {
      {Qt::Key_F1, false, 112},        {Qt::Key_F12, false, 123},       {Qt::Key_Comma, false, 188},
      {Qt::Key_Period, false, 190},    {Qt::Key_Less, false, 188},      {Qt::Key_A, false, 65},
      {Qt::Key_Z, false, 90},          {Qt::Key_0, false, 48},          {Qt::Key_7, false, 55},
      {Qt::Key_Ampersand, false, 55},  {Qt::Key_ParenRight, false, 48}, {Qt::Key_Tab, false, 9},
      {Qt::Key_Backtab, false, 9},     {Qt::Key_Return, false, 13},     {Qt::Key_Enter, true, 13},
      {Qt::Key_Escape, false, 27},     {Qt::Key_Space, false, 32},      {Qt::Key_PageUp, false, 33},
      {Qt::Key_PageDown, false, 34},   {Qt::Key_End, false, 35},        {Qt::Key_Home, false, 36},
      {Qt::Key_Left, false, 37},       {Qt::Key_Up, false, 38},         {Qt::Key_Right, false, 39},
      {Qt::Key_Down, false, 40},       {Qt::Key_Up, true, 38},          {Qt::Key_Insert, false, 45},
      {Qt::Key_Delete, false, 46},     {Qt::Key_ScrollLock, false, 145}, {Qt::Key_Backspace, false, 8},
      {Qt::Key_7, true, 103},          {Qt::Key_Asterisk, true, 106},   {Qt::Key_Asterisk, false, 56},
      {Qt::Key_Eacute, false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(VkFromQtKey(c.qt, c.keypad), c.code) << std::hex << c.qt;
}

TEST(Keys, QtKeyEventsGiveTheCharacterOfTheStroke) {
  struct {
    const char* name;
    int qt;
    Qt::KeyboardModifiers mods;
    QString text;
    std::string sent;
  } cases[] = {
      {"plain letter", Qt::Key_A, Qt::NoModifier, "a", "a"},
      {"ctrl letter as X11 gives it", Qt::Key_A, Qt::ControlModifier, QString(QChar(1)), "\x01"},
      {"ctrl letter given as the letter", Qt::Key_Z, Qt::ControlModifier, "z", "\x1a"},
      {"ctrl letter without text", Qt::Key_C, Qt::ControlModifier, "", "\x03"},
      {"alt letter is swallowed", Qt::Key_B, Qt::AltModifier, "b", ""},
      {"enter without text", Qt::Key_Return, Qt::NoModifier, "", "\r"},
      {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
      {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", "\x1b"},
      {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", "\b"},
      {"latin-1 letter", Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), "\xE9"},
      {"beyond latin-1", 0x20AC, Qt::NoModifier, QString(QChar(0x20AC)), ""},
      {"delete sends DEL once", Qt::Key_Delete, Qt::NoModifier, "\x7f", "\x7f"},
      {"arrow", Qt::Key_Left, Qt::ShiftModifier, "", "\x1b[D"},
      {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "\t"},
      {"ctrl digit types nothing", Qt::Key_2, Qt::ControlModifier, "2", ""},
      {"ctrl space as X11 gives it types nothing", Qt::Key_Space, Qt::ControlModifier, QString(QChar(0)), ""},
      {"ctrl bracket as X11 gives it", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "\x1b"},
  };
  for (const auto& c : cases) {
    InputRig rig;
    rig.online();
    rig.in.keyPressEvent(c.qt, c.mods, c.text);
    rig.in.keyReleaseEvent(c.qt, c.mods, false);
    EXPECT_EQ(rig.sent(), c.sent) << c.name;
  }
}

TEST(Keys, QtFunctionKeyReleaseSendsOnceIgnoringAutoRepeat) {
  InputRig rig;
  rig.online();
  rig.in.keyPressEvent(Qt::Key_F3, Qt::ShiftModifier, "");
  rig.in.keyReleaseEvent(Qt::Key_F3, Qt::ShiftModifier, true);
  rig.in.keyPressEvent(Qt::Key_F3, Qt::ShiftModifier, "");
  rig.in.keyReleaseEvent(Qt::Key_F3, Qt::ShiftModifier, false);
  EXPECT_EQ(rig.sent(), "\x1b[25~");
}

// --- a release held back for the other half of an auto-repeat pair -----------

TEST(ReleaseHold, APairIsDroppedAndEverythingElseDeliveredInOrder) {
  std::vector<int> delivered;
  ReleaseHold hold([&](int key, Qt::KeyboardModifiers) { delivered.push_back(key); });

  // A release without a time stamp does not come from the window system.
  EXPECT_FALSE(hold.release(Qt::Key_F6, {}, 0));
  EXPECT_EQ(delivered, std::vector<int>{Qt::Key_F6});
  delivered.clear();

  // Release and press of the same key within the hold: half of a pair.
  EXPECT_TRUE(hold.release(Qt::Key_F6, {}, 1000));
  hold.press(Qt::Key_F6);
  EXPECT_FALSE(hold.holding());
  hold.expire();
  EXPECT_TRUE(delivered.empty());

  // The hold runs out: a real release.
  EXPECT_TRUE(hold.release(Qt::Key_F6, {}, 1040));
  EXPECT_TRUE(delivered.empty());
  hold.expire();
  EXPECT_EQ(delivered, std::vector<int>{Qt::Key_F6});
  delivered.clear();

  // Another key's press, or another release, delivers the held one first.
  EXPECT_TRUE(hold.release(Qt::Key_F5, {}, 2000));
  hold.press(Qt::Key_A);
  EXPECT_EQ(delivered, std::vector<int>{Qt::Key_F5});
  EXPECT_TRUE(hold.release(Qt::Key_F5, {}, 2100));
  EXPECT_TRUE(hold.release(Qt::Key_F6, {}, 2105));
  hold.expire();
  EXPECT_EQ(delivered, (std::vector<int>{Qt::Key_F5, Qt::Key_F5, Qt::Key_F6}));
}

}  // namespace
