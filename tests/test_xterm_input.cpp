// SPDX-License-Identifier: MIT
// The xterm emulation's keys, typed characters, mouse reports and pastes,
// compared with libvterm: the same modes are set in libvterm by feeding it the
// mode sequences a program sends, and its keyboard and mouse functions give
// the bytes a terminal sends. Where libvterm and xterm part, the expected
// bytes are xterm's, written out by hand, and the test shows that libvterm
// really says otherwise.
#include <gtest/gtest.h>

#include <vterm.h>


#include <memory>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "input/input_handler.h"
#include "input/xterm_keys.h"
#include "input_test_support.h"
#include "serial/clock.h"
#include "transfer/paste.h"

namespace {

// --- libvterm as the reference terminal -------------------------------------

class Reference {
 public:
  // `modes`: the sequences a program would send (DECCKM, DECKPAM, mouse modes).
  explicit Reference(const std::string& modes = {}) : vt_(vterm_new(24, 80)) {
    vterm_set_utf8(vt_, 1);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen, 1);
    feed(modes);
  }
  ~Reference() { vterm_free(vt_); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  std::string key(VTermKey k, Mods mods) {
    vterm_keyboard_key(vt_, k, VTermModifier(mods));
    return take();
  }
  std::string unichar(char32_t c, Mods mods) {
    vterm_keyboard_unichar(vt_, uint32_t(c), VTermModifier(mods));
    return take();
  }
  // 1-based cell, as the reports count.
  std::string move(int col, int row, Mods mods) {
    vterm_mouse_move(vt_, row - 1, col - 1, VTermModifier(mods));
    return take();
  }
  // libvterm's buttons: 1 left, 2 middle, 3 right, 4 and 5 the wheel.
  std::string button(int b, bool pressed, Mods mods) {
    vterm_mouse_button(vt_, b, pressed, VTermModifier(mods));
    return take();
  }
  std::string startPaste() {
    vterm_keyboard_start_paste(vt_);
    return take();
  }
  std::string endPaste() {
    vterm_keyboard_end_paste(vt_);
    return take();
  }

 private:
  std::string take() {
    std::string out;
    char buf[256];
    while (size_t n = vterm_output_read(vt_, buf, sizeof buf)) out.append(buf, n);
    return out;
  }
  VTerm* vt_;
};

// Bytes made readable in a failure message.
std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

const Mods kAllMods[] = {ModNone,          ModShift,          ModAlt, ModAlt | ModShift, ModCtrl, ModCtrl | ModShift,
                         ModCtrl | ModAlt, ModCtrl | ModAlt | ModShift};

std::string ModesText(bool appCursor, bool appKeypad) {
  return std::string(appCursor ? "\x1b[?1h" : "\x1b[?1l") + (appKeypad ? "\x1b=" : "\x1b>");
}

struct NamedKey {
  XtermKey ours;
  VTermKey theirs;
  const char* name;
};

// --- keys --------------------------------------------------------------------

// Cursor, editing and function keys with every modifier chord, in both cursor
// key modes and both keypad modes: libvterm and xterm agree on all of them.
TEST(XtermKeys, CursorEditingAndFunctionKeysMatchLibvterm) {
  std::vector<NamedKey> keys = {
      {XtermKey::Up, VTERM_KEY_UP, "Up"},           {XtermKey::Down, VTERM_KEY_DOWN, "Down"},
      {XtermKey::Left, VTERM_KEY_LEFT, "Left"},     {XtermKey::Right, VTERM_KEY_RIGHT, "Right"},
      {XtermKey::Home, VTERM_KEY_HOME, "Home"},     {XtermKey::End, VTERM_KEY_END, "End"},
      {XtermKey::Insert, VTERM_KEY_INS, "Insert"},  {XtermKey::Delete, VTERM_KEY_DEL, "Delete"},
      {XtermKey::PageUp, VTERM_KEY_PAGEUP, "PgUp"}, {XtermKey::PageDown, VTERM_KEY_PAGEDOWN, "PgDn"},
  };
  for (int n = 1; n <= 12; ++n)
    keys.push_back({XtermKey(int(XtermKey::F1) + n - 1), VTermKey(VTERM_KEY_FUNCTION(n)), "F"});
  int compared = 0;
  for (bool appCursor : {false, true}) {
    for (bool appKeypad : {false, true}) {
      Reference ref(ModesText(appCursor, appKeypad));
      XtermInputModes modes;
      modes.appCursorKeys = appCursor;
      modes.appKeypad = appKeypad;
      for (const NamedKey& k : keys) {
        for (Mods mods : kAllMods) {
          const std::string want = ref.key(k.theirs, mods);
          ASSERT_FALSE(want.empty());
          EXPECT_EQ(Show(XtermKeyBytes(k.ours, mods, modes)), Show(want))
              << k.name << int(k.ours) << " mods " << mods << " DECCKM " << appCursor << " DECKPAM " << appKeypad;
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 4 * 22 * 8);
}

// The keys that send a character, and the number pad, where the two agree:
// unmodified and with Alt (ESC first), Shift+Tab, the pad's operators and
// Enter in application mode, the operators and digits in numeric mode.
TEST(XtermKeys, CharacterKeysAndKeypadMatchLibvterm) {
  struct Row {
    XtermKey ours;
    VTermKey theirs;
    Mods mods;
    bool appKeypad;
  };
  std::vector<Row> rows;
  for (Mods mods : {Mods(ModNone), Mods(ModAlt)}) {
    rows.push_back({XtermKey::Enter, VTERM_KEY_ENTER, mods, false});
    rows.push_back({XtermKey::Tab, VTERM_KEY_TAB, mods, false});
    rows.push_back({XtermKey::Backspace, VTERM_KEY_BACKSPACE, mods, false});
    rows.push_back({XtermKey::Escape, VTERM_KEY_ESCAPE, mods, false});
  }
  rows.push_back({XtermKey::Tab, VTERM_KEY_TAB, ModShift, false});
  const std::pair<XtermKey, VTermKey> ops[] = {{XtermKey::KpMultiply, VTERM_KEY_KP_MULT},
                                               {XtermKey::KpPlus, VTERM_KEY_KP_PLUS},
                                               {XtermKey::KpMinus, VTERM_KEY_KP_MINUS},
                                               {XtermKey::KpDivide, VTERM_KEY_KP_DIVIDE}};
  for (auto [ours, theirs] : ops) {
    rows.push_back({ours, theirs, ModNone, true});
    rows.push_back({ours, theirs, ModNone, false});
  }
  rows.push_back({XtermKey::KpEnter, VTERM_KEY_KP_ENTER, ModNone, true});
  rows.push_back({XtermKey::KpPeriod, VTERM_KEY_KP_PERIOD, ModNone, false});
  for (int d = 0; d <= 9; ++d)
    rows.push_back({XtermKey(int(XtermKey::Kp0) + d), VTermKey(VTERM_KEY_KP_0 + d), ModNone, false});

  for (const Row& r : rows) {
    Reference ref(ModesText(false, r.appKeypad));
    XtermInputModes modes;
    modes.appKeypad = r.appKeypad;
    EXPECT_EQ(Show(XtermKeyBytes(r.ours, r.mods, modes)), Show(ref.key(r.theirs, r.mods)))
        << "key " << int(r.ours) << " mods " << r.mods << " DECKPAM " << r.appKeypad;
  }
}

// Typed characters: letters with Ctrl, Alt and both; punctuation with Alt;
// characters past ASCII as UTF-8.
TEST(XtermKeys, TypedCharactersMatchLibvterm) {
  Reference ref;
  for (char32_t c = 'a'; c <= 'z'; ++c) {
    // Ctrl+I, J and M are the subject of the next test.
    const bool ctrlClash = c == 'i' || c == 'j' || c == 'm';
    for (Mods mods : {Mods(ModNone), Mods(ModShift), Mods(ModCtrl), Mods(ModAlt), Mods(ModCtrl | ModAlt)}) {
      if (ctrlClash && (mods & ModCtrl)) continue;
      const char32_t typed = (mods & ModShift) ? c - 32 : c;  // Shift is in the character
      EXPECT_EQ(Show(XtermCharBytes(typed, mods & ~Mods(ModShift))), Show(ref.unichar(typed, mods)))
          << char(c) << " mods " << mods;
    }
  }
  for (char32_t c : std::u32string(U" !\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~")) {
    for (Mods mods : {Mods(ModNone), Mods(ModAlt)})
      EXPECT_EQ(Show(XtermCharBytes(c, mods)), Show(ref.unichar(c, mods))) << char(c) << " mods " << mods;
  }
  for (char32_t c : {U'\\', U']', U'^', U'_'})
    EXPECT_EQ(Show(XtermCharBytes(c, ModCtrl)), Show(ref.unichar(c, ModCtrl))) << char(c);
  for (char32_t c : std::u32string(U"é€中😀ÿ\u0301"))
    EXPECT_EQ(Show(XtermCharBytes(c, ModNone)), Show(ref.unichar(c, ModNone))) << uint32_t(c);
}

// Where libvterm goes its own way (its CSI u forms, Enter on the pad as LF,
// the pad's digits in application mode, Alt with a character past ASCII as
// one raw byte) the bytes are xterm's with its default settings: Num Lock on
// makes the pad's digits characters, Ctrl+Backspace is BS.
TEST(XtermKeys, FollowsXtermWhereLibvtermDiffers) {
  struct Row {
    const char* name;
    std::string ours, xterm, libvterm;
  };
  XtermInputModes numeric, application;
  application.appKeypad = true;
  Reference refNumeric(ModesText(false, false)), refApp(ModesText(false, true)), ref;
  const Row rows[] = {
      {"Ctrl+Backspace", XtermKeyBytes(XtermKey::Backspace, ModCtrl, numeric), "\b",
       ref.key(VTERM_KEY_BACKSPACE, ModCtrl)},
      {"Shift+Backspace", XtermKeyBytes(XtermKey::Backspace, ModShift, numeric), "\x7f",
       ref.key(VTERM_KEY_BACKSPACE, ModShift)},
      {"Ctrl+Tab", XtermKeyBytes(XtermKey::Tab, ModCtrl, numeric), "\t", ref.key(VTERM_KEY_TAB, ModCtrl)},
      {"Ctrl+Enter", XtermKeyBytes(XtermKey::Enter, ModCtrl, numeric), "\r", ref.key(VTERM_KEY_ENTER, ModCtrl)},
      {"Shift+Enter", XtermKeyBytes(XtermKey::Enter, ModShift, numeric), "\r", ref.key(VTERM_KEY_ENTER, ModShift)},
      {"Ctrl+Escape", XtermKeyBytes(XtermKey::Escape, ModCtrl, numeric), "\x1b", ref.key(VTERM_KEY_ESCAPE, ModCtrl)},
      {"keypad Enter, numeric", XtermKeyBytes(XtermKey::KpEnter, ModNone, numeric), "\r",
       refNumeric.key(VTERM_KEY_KP_ENTER, ModNone)},
      {"keypad 7, application", XtermKeyBytes(XtermKey::Kp7, ModNone, application), "7",
       refApp.key(VTERM_KEY_KP_7, ModNone)},
      {"keypad point, application", XtermKeyBytes(XtermKey::KpPeriod, ModNone, application), ".",
       refApp.key(VTERM_KEY_KP_PERIOD, ModNone)},
      {"Ctrl+I", XtermCharBytes(U'i', ModCtrl), "\t", ref.unichar(U'i', ModCtrl)},
      {"Ctrl+J", XtermCharBytes(U'j', ModCtrl), "\n", ref.unichar(U'j', ModCtrl)},
      {"Ctrl+M", XtermCharBytes(U'm', ModCtrl), "\r", ref.unichar(U'm', ModCtrl)},
      {"Ctrl+[", XtermCharBytes(U'[', ModCtrl), "\x1b", ref.unichar(U'[', ModCtrl)},
      {"Ctrl+?", XtermCharBytes(U'?', ModCtrl), "\x7f", ref.unichar(U'?', ModCtrl)},
      {"Alt+e acute", XtermCharBytes(U'é', ModAlt), "\x1b\xc3\xa9", ref.unichar(U'é', ModAlt)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Show(r.ours), Show(r.xterm)) << r.name;
    EXPECT_NE(Show(r.libvterm), Show(r.xterm)) << r.name << ": libvterm agrees now; compare with it instead";
  }
}

// The keys libvterm has no name for, by hand from xterm's tables.
TEST(XtermKeys, KeysWithoutAReferenceFollowXterm) {
  XtermInputModes app;
  app.appCursorKeys = true;
  app.appKeypad = true;
  EXPECT_EQ(XtermKeyBytes(XtermKey::Begin, ModNone, {}), "\x1b[E");
  EXPECT_EQ(XtermKeyBytes(XtermKey::Begin, ModNone, app), "\x1bOE");
  EXPECT_EQ(XtermKeyBytes(XtermKey::Begin, ModCtrl, app), "\x1b[1;5E");
  EXPECT_EQ(XtermKeyBytes(XtermKey::Tab, ModShift | ModAlt, {}), "\x1b\x1b[Z");
  EXPECT_EQ(XtermKeyBytes(XtermKey::Backspace, ModCtrl | ModAlt, {}), "\x1b\b");
  EXPECT_EQ(XtermKeyBytes(XtermKey::KpPlus, ModAlt, app), "\x1b\x1bOk");
  EXPECT_EQ(XtermKeyBytes(XtermKey::None, ModNone, app), "");
  // Key codes, the pad's own ones told by the keypad flag.
  EXPECT_EQ(XtermKeyFor(vk::Return, true), XtermKey::KpEnter);
  EXPECT_EQ(XtermKeyFor(vk::Return, false), XtermKey::Enter);
  EXPECT_EQ(XtermKeyFor(vk::Numpad0 + 5, true), XtermKey::Kp5);
  EXPECT_EQ(XtermKeyFor('5', false), XtermKey::None);
  EXPECT_EQ(XtermKeyFor(vk::Home, true), XtermKey::Home);  // the pad without Num Lock
  EXPECT_EQ(XtermKeyFor(vk::Clear, true), XtermKey::Begin);
  EXPECT_EQ(XtermKeyFor(vk::Tab, false), XtermKey::Tab);
  EXPECT_EQ(XtermKeyFor(vk::F12, false), XtermKey::F12);
  EXPECT_EQ(XtermKeyFor('A', false), XtermKey::None);
}

// --- the input handler in xterm mode -----------------------------------------

// A terminal in xterm mode with an input handler following it; cells of 8 x 16
// pixels.
struct XtermRig {
  std::unique_ptr<Terminal> term = std::make_unique<Terminal>();
  RecordingHost host;
  InputHandler in{term->st, term->link, term->screen, host, term->emulationState(), term->xtermModes};

  explicit XtermRig(Emulation e = Emulation::Xterm) {
    term->setCellSize(8, 16);
    term->setEmulation(e);
    term->link.ConnState = LinkState::Online;
  }
  XtermInputModes& modes() { return term->xtermModes; }

  std::string sent() {
    std::string out;
    uint8_t buf[256];
    while (int32_t n = term->link.PeekTx(buf, 256)) {
      out.append(reinterpret_cast<char*>(buf), size_t(n));
      term->link.ConsumeTx(n);
    }
    return out;
  }
  // Press and release as the window delivers them; what went out.
  std::string key(int code, Mods mods = ModNone, std::u16string text = {}, bool keypad = false) {
    const KeyStroke k = Stroke(code, mods, std::move(text), false, keypad);
    in.keyPressEvent(k);
    in.keyReleaseEvent(k);
    return sent();
  }
  // A pixel inside cell (col, row).
  static int px(int col) { return (col - 1) * 8 + 3; }
  static int py(int row) { return (row - 1) * 16 + 5; }
};

TEST(XtermHandler, KeysFollowTheProgramsModes) {
  XtermRig r;
  EXPECT_EQ(Show(r.key(vk::Up)), Show("\x1b[A"));
  r.modes().appCursorKeys = true;
  EXPECT_EQ(Show(r.key(vk::Up)), Show("\x1bOA"));
  EXPECT_EQ(Show(r.key(vk::Left, ModShift)), Show("\x1b[1;2D"));
  EXPECT_EQ(Show(r.key(vk::Add, ModNone, u"+", true)), "+");
  r.modes().appKeypad = true;
  EXPECT_EQ(Show(r.key(vk::Add, ModNone, u"+", true)), Show("\x1bOk"));
  EXPECT_EQ(Show(r.key(vk::Return, ModNone, u"\r", true)), Show("\x1bOM"));
  EXPECT_EQ(Show(r.key(vk::Return, ModNone, u"\r")), Show("\r"));
  // Function keys go once, on the key-down, with their modifiers.
  EXPECT_EQ(Show(r.key(vk::F5)), Show("\x1b[15~"));
  EXPECT_EQ(Show(r.key(vk::F1, ModShift)), Show("\x1b[1;2P"));
  EXPECT_EQ(Show(r.key(vk::F10)), Show("\x1b[21~"));
  EXPECT_EQ(Show(r.key(vk::Delete)), Show("\x1b[3~"));
  EXPECT_EQ(Show(r.key(vk::Back, ModNone, u"\b")), Show("\x7f"));
  EXPECT_EQ(r.term->st.XmWindowTimer, 0);  // F11/F12's board XMODEM window stays shut
}

TEST(XtermHandler, TypedTextIsUtf8WithAltAsEscape) {
  XtermRig r;
  EXPECT_EQ(r.key('A', ModNone, u"a"), "a");
  EXPECT_EQ(r.key('A', ModShift, u"A"), "A");
  EXPECT_EQ(Show(r.key('E', ModNone, u"é")), Show("\xc3\xa9"));
  EXPECT_EQ(Show(r.key('X', ModAlt, u"x")), Show("\x1bx"));
  EXPECT_EQ(Show(r.key('X', ModAlt)), Show("\x1bx"));  // no text from the platform
  EXPECT_EQ(Show(r.key('W', ModCtrl, u"\x17")), Show("\x17"));
  EXPECT_EQ(Show(r.key('W', ModCtrl, u"w")), Show("\x17"));
  EXPECT_EQ(Show(r.key('F', ModCtrl | ModAlt)), Show("\x1b\x06"));
  EXPECT_EQ(Show(r.key(vk::OemOpenBracket, ModCtrl, u"\x1b")), Show("\x1b"));
  // Ctrl+C also asks a running transfer to stop, as on the board.
  EXPECT_EQ(Show(r.key('C', ModCtrl, u"\x03")), Show("\x03"));
  EXPECT_TRUE(r.host.xmCancel);
  EXPECT_EQ(r.term->st.LastKey, 3);
  r.in.composedText(u"€ê");
  EXPECT_EQ(Show(r.sent()), Show("\xe2\x82\xac\xc3\xaa"));
}

TEST(XtermHandler, HotkeysWorkAndSendNothing) {
  struct Row {
    int code;
    Mods mods;
    std::u16string text;
    const char* call;  // what the host was asked, "" for a state change
  };
  const Row rows[] = {
      {'P', ModAlt, u"p", "StartPaste"},
      {'R', ModAlt, u"r", "ResetTerminal 0"},
      {'M', ModAlt, u"m", "PopupMenu"},
      {'S', ModAlt, u"s", "SaveScreenPicture"},
      {'S', ModAlt | ModShift, u"S", "CopyScreenPicture"},
      {'1', ModAlt, u"1", "EscapeCommFunction 5"},
      {vk::Space, ModCtrl, u" ", "ClosePort"},
      {'C', ModAlt, u"c", "ClearGraphicsLayer"},
  };
  for (const Row& row : rows) {
    XtermRig r;
    EXPECT_EQ(Show(r.key(row.code, row.mods, row.text)), "") << row.call;
    ASSERT_FALSE(r.host.calls.empty()) << row.call;
    EXPECT_EQ(r.host.calls.back(), row.call);
  }
  XtermRig r;
  r.key('U', ModAlt, u"u");  // cursor on and off
  EXPECT_FALSE(r.term->st.CursorVisible);
  r.key('2', ModCtrl, u"2");  // lamp test
  EXPECT_TRUE(r.term->st.LampTest);
  r.key(vk::Scroll);
  EXPECT_TRUE(r.term->st.HoldScreen);
  EXPECT_EQ(r.sent(), "");
}

TEST(XtermHandler, NothingGoesOutOfflineDuringAPasteOrTransferOrToTheCopyView) {
  XtermRig r;
  r.term->link.ConnState = LinkState::Offline;
  EXPECT_EQ(r.key('A', ModNone, u"a"), "");
  EXPECT_EQ(r.term->screen.gridRow(1).find('a'), std::string::npos);  // no local echo either
  r.term->link.ConnState = LinkState::Online;
  r.term->st.PastePos = 1;
  EXPECT_EQ(r.key('A', ModNone, u"a"), "");
  r.term->st.PastePos = 0;
  r.term->st.XmSendFlag = true;
  EXPECT_EQ(r.key(vk::Up), "");
  r.term->st.XmSendFlag = false;
  r.host.copyView = true;
  EXPECT_EQ(r.key(vk::Up), "");
  r.host.copyView = false;
  EXPECT_EQ(Show(r.key(vk::Up)), Show("\x1b[A"));
}

// The same handler in board mode keeps the board's keys, whatever modes an
// earlier xterm session left behind.
TEST(XtermHandler, BoardModeKeepsTheBoardsKeys) {
  XtermRig r(Emulation::Board);
  r.modes().appCursorKeys = true;
  r.modes().appKeypad = true;
  r.modes().mouse = XtermMouseTracking::AnyEvent;
  EXPECT_EQ(Show(r.key(vk::Up)), Show("\x1b[A"));
  EXPECT_EQ(Show(r.key(vk::Home)), Show("\x1b[1~"));
  EXPECT_EQ(Show(r.key(vk::Delete)), Show("\x7f"));
  EXPECT_EQ(Show(r.key(vk::F1)), Show("\x1b[11~"));  // on the release
  EXPECT_EQ(Show(r.key(vk::Back, ModNone, u"\b")), Show("\b"));
  EXPECT_EQ(r.key('X', ModAlt, u"x"), "");
  EXPECT_EQ(r.key('E', ModNone, u"é"), "\xe9");  // Latin-1
  r.in.mouseMove(MouseSender::Screen, ModNone, XtermRig::px(4), XtermRig::py(4));
  r.in.mousePress(MouseSender::Screen, MouseButton::Left, ModNone, XtermRig::px(4), XtermRig::py(4));
  EXPECT_EQ(r.sent(), "");  // the board asked for no mouse reports
  EXPECT_TRUE(r.in.mouseWheel(ModNone, 120));
  EXPECT_EQ(Show(r.sent()), Show("\x1b[A"));
}

// --- the mouse -----------------------------------------------------------------

enum class Act { Move, Press, Release, Wheel };
struct MouseStep {
  Act act;
  int col, row;
  int button;  // libvterm's numbering: 1 left, 2 middle, 4/5 wheel up/down
  Mods mods;
};

// The same pointer story for Skelbo and for libvterm, step by step.
const MouseStep kStory[] = {
    {Act::Move, 5, 3, 0, ModNone},    {Act::Move, 6, 3, 0, ModNone},   {Act::Press, 6, 3, 1, ModNone},
    {Act::Move, 6, 3, 0, ModNone},    {Act::Move, 7, 3, 0, ModNone},   {Act::Move, 7, 4, 0, ModShift},
    {Act::Release, 7, 4, 1, ModNone}, {Act::Move, 9, 4, 0, ModNone},   {Act::Wheel, 9, 4, 4, ModNone},
    {Act::Wheel, 9, 4, 5, ModCtrl},   {Act::Press, 9, 4, 2, ModCtrl},  {Act::Move, 10, 5, 0, ModNone},
    {Act::Release, 10, 5, 2, ModCtrl}, {Act::Move, 80, 24, 0, ModNone}, {Act::Press, 80, 24, 1, ModAlt},
    {Act::Release, 80, 24, 1, ModAlt},
    {Act::Move, 1, 1, 0, ModNone},
};

void PlayOurs(XtermRig& r, const MouseStep& s) {
  const int x = XtermRig::px(s.col), y = XtermRig::py(s.row);
  const MouseButton b = s.button == 2 ? MouseButton::Middle : MouseButton::Left;
  switch (s.act) {
    case Act::Move: r.in.mouseMove(MouseSender::Screen, s.mods, x, y); break;
    case Act::Press: r.in.mousePress(MouseSender::Screen, b, s.mods, x, y); break;
    case Act::Release: r.in.mouseRelease(MouseSender::Screen, b, s.mods, x, y); break;
    case Act::Wheel: r.in.mouseWheel(s.mods, s.button == 4 ? 120 : -120); break;
  }
}

std::string PlayTheirs(Reference& ref, const MouseStep& s) {
  switch (s.act) {
    case Act::Move: return ref.move(s.col, s.row, s.mods);
    case Act::Press: return ref.button(s.button, true, s.mods);
    case Act::Release: return ref.button(s.button, false, s.mods);
    case Act::Wheel: return ref.button(s.button, true, s.mods);
  }
  return {};
}

TEST(XtermMouse, TrackingModesAndEncodingsMatchLibvterm) {
  struct Mode {
    XtermMouseTracking tracking;
    const char* seq;
  };
  const Mode trackings[] = {{XtermMouseTracking::Normal, "\x1b[?1000h"},
                            {XtermMouseTracking::ButtonEvent, "\x1b[?1002h"},
                            {XtermMouseTracking::AnyEvent, "\x1b[?1003h"}};
  struct Enc {
    XtermMouseEncoding enc;
    const char* seq;
  };
  const Enc encodings[] = {{XtermMouseEncoding::Default, ""}, {XtermMouseEncoding::Sgr, "\x1b[?1006h"}};
  for (const Mode& m : trackings) {
    for (const Enc& e : encodings) {
      XtermRig r;
      r.modes().mouse = m.tracking;
      r.modes().mouseEncoding = e.enc;
      Reference ref(std::string(m.seq) + e.seq);
      std::string ours, theirs;
      int step = 0;
      for (const MouseStep& s : kStory) {
        PlayOurs(r, s);
        const std::string a = r.sent(), b = PlayTheirs(ref, s);
        EXPECT_EQ(Show(a), Show(b)) << m.seq << " " << Show(e.seq) << " step " << step;
        ours += a;
        theirs += b;
        ++step;
      }
      EXPECT_FALSE(theirs.empty());
    }
  }
}

// 1015: xterm writes the button code plus 32, as in the default bytes;
// libvterm writes it without. Hand-written from xterm, with the story above
// in button-event tracking.
TEST(XtermMouse, UrxvtEncodingFollowsXterm) {
  XtermRig r;
  r.modes().mouse = XtermMouseTracking::ButtonEvent;
  r.modes().mouseEncoding = XtermMouseEncoding::Urxvt;
  std::string all;
  for (const MouseStep& s : kStory) {
    PlayOurs(r, s);
    all += r.sent();
  }
  EXPECT_EQ(Show(all), Show("\x1b[32;6;3M"        // left press
                            "\x1b[64;7;3M"        // drag
                            "\x1b[68;7;4M"        // drag with Shift
                            "\x1b[35;7;4M"        // release
                            "\x1b[96;9;4M"        // wheel up
                            "\x1b[113;9;4M"       // wheel down with Ctrl
                            "\x1b[49;9;4M"        // middle press with Ctrl
                            "\x1b[65;10;5M"       // drag with the middle button
                            "\x1b[51;10;5M"       // its release, with Ctrl
                            "\x1b[40;80;24M"      // left press with Alt
                            "\x1b[43;80;24M"));   // its release
  Reference ref("\x1b[?1002h\x1b[?1015h");
  ref.move(6, 3, ModNone);
  EXPECT_NE(Show(ref.button(1, true, ModNone)), Show("\x1b[32;6;3M")) << "libvterm agrees now; compare with it";
}

// Mode 9 (X10): presses only, without modifiers; libvterm has no such mode.
TEST(XtermMouse, X10ReportsPressesOnly) {
  for (auto enc : {XtermMouseEncoding::Default, XtermMouseEncoding::Sgr}) {
    XtermRig r;
    r.modes().mouse = XtermMouseTracking::X10;
    r.modes().mouseEncoding = enc;
    std::string all;
    for (const MouseStep& s : kStory) {
      PlayOurs(r, s);
      all += r.sent();
    }
    if (enc == XtermMouseEncoding::Default)
      EXPECT_EQ(Show(all), Show("\x1b[M &#"  "\x1b[M`)$" "\x1b[Ma)$" "\x1b[M!)$" "\x1b[M p8"));
    else
      EXPECT_EQ(Show(all), Show("\x1b[<0;6;3M\x1b[<64;9;4M\x1b[<65;9;4M\x1b[<1;9;4M\x1b[<0;80;24M"));
  }
}

TEST(XtermMouse, EdgesRightButtonWheelAndTheCopyView) {
  XtermRig r;
  r.modes().mouse = XtermMouseTracking::ButtonEvent;
  r.modes().mouseEncoding = XtermMouseEncoding::Sgr;
  // A drag out of the panel is reported at the screen's edge, and so is its
  // release: the program never misses it.
  r.in.mousePress(MouseSender::Screen, MouseButton::Left, ModNone, XtermRig::px(79), XtermRig::py(2));
  r.in.mouseMove(MouseSender::Screen, ModNone, 900, -40);
  r.in.mouseRelease(MouseSender::Screen, MouseButton::Left, ModNone, 900, -40);
  EXPECT_EQ(Show(r.sent()), Show("\x1b[<0;79;2M\x1b[<32;80;1M\x1b[<0;80;1m"));
  // The right button opens the popup menu: not reported.
  r.in.mousePress(MouseSender::Screen, MouseButton::Right, ModNone, XtermRig::px(3), XtermRig::py(3));
  r.in.mouseRelease(MouseSender::Screen, MouseButton::Right, ModNone, XtermRig::px(3), XtermRig::py(3));
  EXPECT_EQ(r.sent(), "");
  // Without tracking the wheel is the cursor keys, as the program set them.
  r.modes().mouse = XtermMouseTracking::Off;
  r.modes().appCursorKeys = true;
  r.in.mouseWheel(ModNone, 120);
  r.in.mouseWheel(ModNone, -120);
  r.in.mouseWheel(ModShift, 120);
  EXPECT_EQ(Show(r.sent()), Show("\x1bOA\x1bOB\x1bOD"));
  // The copy view has the wheel and the mouse.
  r.modes().mouse = XtermMouseTracking::AnyEvent;
  r.host.copyView = true;
  EXPECT_FALSE(r.in.mouseWheel(ModNone, 120));
  r.in.mousePress(MouseSender::Screen, MouseButton::Left, ModNone, XtermRig::px(3), XtermRig::py(3));
  r.in.mouseMove(MouseSender::Screen, ModNone, XtermRig::px(9), XtermRig::py(9));
  EXPECT_EQ(r.sent(), "");
  // Offline nothing is reported.
  r.host.copyView = false;
  r.term->link.ConnState = LinkState::Offline;
  r.in.mouseMove(MouseSender::Screen, ModNone, XtermRig::px(20), XtermRig::py(9));
  r.in.mouseWheel(ModNone, 120);
  EXPECT_EQ(r.sent(), "");
}

// --- paste ---------------------------------------------------------------------

TEST(XtermPaste, PreparedTextKeepsWhatWasCopied) {
  static constexpr char kControls[] = "x\x1b[201~y\x1a\x03\x7f\tz\0!";  // a NUL inside
  struct Row {
    const char* name;
    std::string in, out;
  };
  const Row rows[] = {
      {"line ends", "a\r\nb\nc\rd", "a\rb\rc\rd"},
      {"blank lines stay", "a\n\nb\r\n\r\nc", "a\r\rb\r\rc"},
      {"spaces stay, no line end added", "  ls -l  ", "  ls -l  "},
      {"UTF-8 stays", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"controls dropped, TAB kept", std::string(kControls, sizeof kControls - 1), "x[201~y\tz!"},
      {"nothing left", "\x1b\x07\x7f", ""},
  };
  for (const Row& r : rows) {
    std::string t = r.in;
    PrepareXtermPaste(t);
    EXPECT_EQ(Show(t), Show(r.out)) << r.name;
  }
  EXPECT_EQ(PasteText(u"é€", PasteStyle::XtermBracketed), "\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(PasteText(u"é€", PasteStyle::Board), "\xe9?");
  EXPECT_EQ(FileTextToUtf8("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(FileTextToUtf8("caf\xe9"), "caf\xc3\xa9");  // Latin-1 taken as such
  XtermInputModes m;
  EXPECT_EQ(PasteStyleFor(Emulation::Board, m), PasteStyle::Board);
  EXPECT_EQ(PasteStyleFor(Emulation::Xterm, m), PasteStyle::Xterm);
  m.bracketedPaste = true;
  EXPECT_EQ(PasteStyleFor(Emulation::Xterm, m), PasteStyle::XtermBracketed);
  EXPECT_EQ(PasteStyleFor(Emulation::Board, m), PasteStyle::Board);
}

// A paste driven tick by tick; each tick's bytes taken out of TxRing.
struct PasteRig {
  std::unique_ptr<Terminal> term = std::make_unique<Terminal>();
  uint64_t lastSeq = 0;
  PasteRig() { term->link.ConnState = LinkState::Online; }
  // One tick; what it queued.
  std::string tick() {
    term->paste.Tick(15, lastSeq, 115200);
    std::string out;
    uint8_t buf[256];
    while (int32_t n = term->link.PeekTx(buf, 256)) {
      out.append(reinterpret_cast<char*>(buf), size_t(n));
      term->link.ConsumeTx(n);
    }
    return out;
  }
};

TEST(XtermPaste, BracketedPasteSendsItsMarkersWholeAndDoesNotWaitForLineEnds) {
  Reference ref("\x1b[?2004h");
  const std::string start = ref.startPaste(), end = ref.endPaste();
  ASSERT_EQ(start, std::string(kBracketedPasteStart));
  ASSERT_EQ(end, std::string(kBracketedPasteEnd));

  PasteRig p;
  const std::string text = "echo h\xc3\xa9llo\nls\n" + std::string(100, 'x');
  ASSERT_TRUE(p.term->paste.StartPaste(text, PasteStyle::XtermBracketed));
  // A busy program (escape sequences just in, no echo) does not slow it.
  p.term->link.LastRxTime.store(TickMs());
  std::vector<std::string> ticks;
  for (int i = 0; i < 50 && p.term->st.PastePos != 0; ++i) {
    p.lastSeq = TickMs();
    p.term->link.LastRxTime.store(TickMs());
    if (std::string t = p.tick(); !t.empty()) ticks.push_back(t);
  }
  EXPECT_EQ(p.term->st.PastePos, 0);
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_EQ(ticks.front(), start);  // alone, in one piece
  EXPECT_EQ(ticks.back(), end);
  std::string all;
  for (const auto& t : ticks) all += t;
  EXPECT_EQ(Show(all), Show(start + "echo h\xc3\xa9llo\rls\r" + std::string(100, 'x') + end));
  for (size_t i = 1; i + 1 < ticks.size(); ++i) EXPECT_EQ(ticks[i].find('\x1b'), std::string::npos);
}

TEST(XtermPaste, CancellingABracketedPasteClosesIt) {
  PasteRig p;
  ASSERT_TRUE(p.term->paste.StartPaste(std::string(300, 'y'), PasteStyle::XtermBracketed));
  EXPECT_EQ(p.tick(), std::string(kBracketedPasteStart));
  EXPECT_EQ(p.tick(), std::string(80, 'y'));
  p.term->paste.CancelPaste();
  EXPECT_EQ(Show(p.tick()), Show(std::string(kBracketedPasteEnd)));
  EXPECT_EQ(p.term->st.PastePos, 0);
  // Cancelled before its start marker went out: nothing to close.
  ASSERT_TRUE(p.term->paste.StartPaste("z", PasteStyle::XtermBracketed));
  p.term->paste.CancelPaste();
  EXPECT_EQ(p.tick(), "");
}

// Without bracketed paste (a boot loader, a small shell) each line end waits
// for the echoed line feed, as on the board, but escape sequences from the
// device do not drop it into one character per tick.
TEST(XtermPaste, PlainPasteWaitsForTheEchoOfEachLine) {
  PasteRig p;
  ASSERT_TRUE(p.term->paste.StartPaste("setenv a 1\nboot\n", PasteStyle::Xterm));
  p.lastSeq = TickMs();
  p.term->link.LastRxTime.store(TickMs());
  EXPECT_EQ(Show(p.tick()), Show("setenv a 1\r"));
  p.term->link.LastRxTime.store(TickMs());
  EXPECT_EQ(p.tick(), "");  // no echo yet
  p.term->link.PasteCrCount.fetch_sub(1);  // the echoed LF
  p.term->link.LastRxTime.store(TickMs());
  EXPECT_EQ(Show(p.tick()), Show("boot\r"));
  p.term->link.PasteCrCount.store(0);
  p.tick();
  EXPECT_EQ(p.term->st.PastePos, 0);
}

}  // namespace
