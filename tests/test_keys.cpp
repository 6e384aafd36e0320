// SPDX-License-Identifier: MIT
// Key strokes to bytes: what each key sends online and shows offline.
#include <gtest/gtest.h>

#include "input/keys.h"
#include "input/release_hold.h"
#include "input_test_support.h"

namespace {

// A sentinel for strokes where no character follows the key-down.
constexpr int kNoChar = -1;

struct KeyCase {
  const char* name;
  int vk;
  Mods mods;
  int ch;               // the character the toolkit delivers, kNoChar for none
  std::string online;   // bytes queued
  std::string offline;  // TextGrid row 1 afterwards (trailing blanks cut)
  int offCol = 0;       // cursor afterwards offline; 0: just after the text, row 1
  // Set to 2 for strokes that move the cursor to the next line offline, such as Ctrl+Enter and
  // Alt+Enter.
  int offRow = 1;
};

// Built with an explicit length, because a std::string made from the literal "\0" would be empty.
const std::string kNul(1, '\0');

// Offline, a control character is echoed as its decimal value in angle brackets, and a sequence is
// echoed as esc plus the quoted rest. Tab moves the cursor to column 9, and Backspace and Enter
// leave it at column 1. Shift with F1, F2, F11 or F12 sends nothing, nor does Ctrl or Alt with a
// function key.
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

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, OnlineQueuesTheBytes) {
  const KeyCase& c = GetParam();
  InputRig rig;
  rig.online();
  rig.stroke(c.vk, c.mods, c.ch);
  EXPECT_EQ(rig.sent(), c.online);
}

// With no connection nothing is queued, and the stroke is only echoed into the grid.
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

// Test names allow only letters, digits and underscores, so every other character becomes '_', and
// "shift f1" turns into "shift_f1".
INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, ::testing::ValuesIn(kKeyCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// LastKey starts at 77 so that a stroke which fails to update it shows up. Alt+Enter records
// kLastKeyCrLf, Ctrl+0 records 0, and Delete records 127 even though no character came with it.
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

// keyDown returns true when it handles the key itself, so that no character stroke follows. F10 is
// handled on key-down but its bytes wait for the release. Ctrl+K, Enter, Escape and F5 return
// false and leave the key to the character that follows.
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

// A held arrow sends again on each key-down, and its auto-repeat key-ups do nothing. A held
// function key sends nothing until the final key-up that is not an auto-repeat, and then it sends
// once.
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

// With PastePos nonzero, in either link state, strokes are neither sent nor echoed. Ctrl+C,
// delivered with character 3, still sets the host's cancel flag and sends nothing itself.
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

// Either pending flag holds back every byte, while Ctrl+C still cancels. Once both flags are
// cleared, typing is sent again.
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

// While the copy view is open it takes every key. Even Ctrl+C neither cancels nor sends, and no
// host call is made until a key-up of Return or of Escape, each of which closes the view.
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

// Only unshifted F11 arms the timer, with 250. F12 arms it too, even while PastePos shows a paste
// running, which blocks its bytes.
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

// Key-down and key-up both stamp LastKeyTime, even for Shift alone. An offline key press stamps
// both the receive and the transmit times.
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

// Offline, a typed control character either acts or is echoed as its decimal value: BEL adds to
// BellCount and shows nothing, while VT moves down a row.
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

// 300 bytes go in and only the first 255 are queued, the most a single QueueTx accepts.
TEST(Keys, DeliverKeyTextCutsAt255Bytes) {
  InputRig rig;
  rig.online();
  rig.in.DeliverKeyText(std::string(300, 'x'), false);
  EXPECT_EQ(rig.sent(), std::string(255, 'x'));
}

// --- a release held back for the other half of an auto-repeat pair -----------

TEST(ReleaseHold, APairIsDroppedAndEverythingElseDeliveredInOrder) {
  std::vector<int> delivered;
  // The callback records only the code of each release that is let through.
  ReleaseHold hold([&](const KeyStroke& key) { delivered.push_back(key.code); });
  const KeyStroke f5 = Stroke(vk::F5), f6 = Stroke(vk::F6), a = Stroke('A');

  // A release without a time stamp does not come from the window system.
  EXPECT_FALSE(hold.release(f6, 0));
  // A release stamped 0 is delivered straight away, and release returns false.
  EXPECT_EQ(delivered, std::vector<int>{vk::F6});
  delivered.clear();

  // Release and press of the same key within the hold: half of a pair.
  EXPECT_TRUE(hold.release(f6, 1000));
  // A press of the same key while its release is held cancels the pair, so nothing stays held and
  // expire has nothing to deliver.
  hold.press(f6);
  EXPECT_FALSE(hold.holding());
  hold.expire();
  EXPECT_TRUE(delivered.empty());

  // The hold runs out: a real release.
  EXPECT_TRUE(hold.release(f6, 1040));
  EXPECT_TRUE(delivered.empty());
  // Nothing comes before expire; expire then lets the held release through as a real one.
  hold.expire();
  EXPECT_EQ(delivered, std::vector<int>{vk::F6});
  delivered.clear();

  // Another key's press, or another release, delivers the held one first.
  EXPECT_TRUE(hold.release(f5, 2000));
  // A press of another key delivers the held F5 before anything else happens.
  hold.press(a);
  EXPECT_EQ(delivered, std::vector<int>{vk::F5});
  EXPECT_TRUE(hold.release(f5, 2100));
  // A second release first delivers the F5 held before it and then takes its own place in the
  // hold, which the following expire delivers.
  EXPECT_TRUE(hold.release(f6, 2105));
  hold.expire();
  EXPECT_EQ(delivered, (std::vector<int>{vk::F5, vk::F5, vk::F6}));

  // The pad's Enter is another key than the main one.
  EXPECT_TRUE(hold.release(Stroke(vk::Return, ModNone, u"\r", false, true), 3000));
  hold.press(Stroke(vk::Return, ModNone, u"\r"));
  EXPECT_EQ(delivered, (std::vector<int>{vk::F5, vk::F5, vk::F6, vk::Return}));
}

}  // namespace
