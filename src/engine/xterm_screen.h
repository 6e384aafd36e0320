// SPDX-License-Identifier: MIT
#pragma once
// The xterm emulation's screen: a VT100/VT220 terminal with the xterm
// extensions that Linux programs use with TERM=xterm-256color. It takes the
// received bytes (UTF-8), keeps an 80x24 grid of Unicode cells, the main and
// the alternate screen, and the modes the keyboard, mouse and paste follow.
// Plain C++ without Qt; everything runs on the thread that feeds it.
//
// Rows and columns are 0-based here: row 0 is the top row, column 0 the left
// column.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/emulation.h"
#include "engine/term_state.h"

// A cell's colour: the default colour, an entry 0..255 of the 256-colour
// palette (0..7 the ANSI colours, 8..15 their bright versions), or a direct
// 24-bit colour.
class XtermColor {
 public:
  enum Kind : uint8_t { Default = 0, Indexed = 1, Direct = 2 };
  constexpr XtermColor() = default;
  static constexpr XtermColor Palette(int index) { return XtermColor(uint32_t(Indexed) << 24 | uint32_t(index & 0xFF)); }
  static constexpr XtermColor Rgb(int r, int g, int b) {
    return XtermColor(uint32_t(Direct) << 24 | uint32_t(r & 0xFF) << 16 | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF));
  }
  constexpr Kind kind() const { return Kind(v_ >> 24); }
  constexpr bool isDefault() const { return kind() == Default; }
  constexpr bool isIndexed() const { return kind() == Indexed; }
  constexpr bool isDirect() const { return kind() == Direct; }
  constexpr int index() const { return int(v_ & 0xFF); }  // for Indexed
  constexpr int red() const { return int((v_ >> 16) & 0xFF); }  // for Direct
  constexpr int green() const { return int((v_ >> 8) & 0xFF); }
  constexpr int blue() const { return int(v_ & 0xFF); }
  constexpr uint32_t raw() const { return v_; }
  friend constexpr bool operator==(XtermColor a, XtermColor b) { return a.v_ == b.v_; }

 private:
  constexpr explicit XtermColor(uint32_t v) : v_(v) {}
  uint32_t v_ = 0;
};

// The standard RGB value of palette entry 0..255 as xterm defines it
// (0xRRGGBB): 16 ANSI colours, the 6x6x6 cube, the 24 greys.
uint32_t XtermPaletteRgb(int index);

enum XtermAttr : uint16_t {
  XtermBold = 1 << 0,
  XtermFaint = 1 << 1,
  XtermItalic = 1 << 2,
  XtermUnderline = 1 << 3,
  XtermBlink = 1 << 4,
  XtermInverse = 1 << 5,
  XtermInvisible = 1 << 6,
  XtermStrike = 1 << 7,
};

struct XtermCell {
  static constexpr int kMaxMarks = 2;
  // The character after character-set mapping (DEC line drawing is stored as
  // the Unicode box-drawing characters); 0 for a blank cell never written.
  // A written space is ' '. A wide character's continuation cell holds 0.
  char32_t ch = 0;
  // Combining marks that follow the base character, in order; 0 ends them.
  // Marks beyond kMaxMarks are dropped.
  std::array<char32_t, kMaxMarks> marks{};
  XtermColor fg, bg;
  uint16_t attrs = 0;  // XtermAttr bits
  // 1 a normal cell; 2 the lead (left) cell of a wide character; 0 its
  // continuation (right) cell.
  uint8_t width = 1;
};

// DECSCUSR's shapes; 0 and 1 are both the blinking block.
enum class XtermCursorShape : uint8_t { Block, Underline, Bar };

class XtermScreen {
 public:
  // `modes` is updated as mode sequences arrive (DECCKM, DECKPAM/DECKPNM,
  // bracketed paste, mouse tracking and encoding) and reset by Reset().
  explicit XtermScreen(XtermInputModes& modes);
  XtermScreen(const XtermScreen&) = delete;
  XtermScreen& operator=(const XtermScreen&) = delete;
  ~XtermScreen();

  // Received bytes, in any chunking: a sequence or UTF-8 character split
  // across calls is completed by the next call.
  void Feed(const uint8_t* bytes, size_t n);
  void Feed(std::string_view bytes) { Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

  // RIS: the power-on state (both screens blank, main screen shown, modes,
  // tab stops, character sets and attributes at their defaults). The input
  // modes are reset too. Every row is marked dirty.
  void Reset();

  // The shown screen (main or alternate), 0-based.
  const XtermCell& cell(int row, int col) const { return rows_[row][col]; }
  const XtermCell* row(int r) const { return rows_[r]; }
  // True when the row's text continues on the next row (autowrap).
  bool rowWrapped(int r) const { return wrapped_[r]; }

  // A row's text as UTF-8: blank cells as spaces, wide characters once,
  // combining marks after their base, trailing blanks removed.
  std::string rowText(int r) const;
  // The same for any row of cells (e.g. one handed to scrolledOff).
  static std::string CellsText(const XtermCell* cells, int count);

  // Cursor, 0-based. After a character in the last column the cursor stays
  // there with a wrap pending: the next printable character goes to the
  // start of the next line (when autowrap is on).
  int cursorRow() const { return curRow_; }
  int cursorCol() const { return curCol_; }
  bool wrapPending() const { return wrapNext_; }
  bool cursorVisible() const { return cursorVisible_; }
  XtermCursorShape cursorShape() const;
  bool cursorBlinks() const;
  int cursorStyle() const { return cursorStyle_; }  // DECSCUSR's number, 0..6
  bool altScreen() const { return alt_; }
  // Reverse video (DECSCNM, mode 5): the whole screen's default colours swap.
  bool reverseVideo() const { return reverseVideo_; }

  // Change tracking: bit r set when row r changed since clearDirty(). A
  // switch between the screens, a scroll or a reset marks every row it moved.
  uint32_t dirtyRows() const { return dirty_; }
  bool rowDirty(int r) const { return (dirty_ >> r) & 1u; }
  void clearDirty() { dirty_ = 0; }

  // Replies to the host (DA1, DA2, DSR, DECRQM, window size report).
  std::function<void(std::string_view)> reply;
  // OSC 0/1/2: control characters removed, at most 128 characters.
  std::function<void(std::string)> title;
  // BEL outside a string.
  std::function<void()> bell;
  // A row of the main screen leaving its top, before it is overwritten:
  // kCols cells and whether it wrapped onto the next row. Never called for
  // the alternate screen, nor for a scroll inside a region below the top.
  std::function<void(const XtermCell* cells, int count, bool wrapped)> scrolledOff;
  // ED 3 (as `clear` sends): the rows kept from scrolledOff are to be
  // forgotten. The screen itself is not changed by it.
  std::function<void()> historyCleared;

 private:
  XtermInputModes& modes_;
  // The shown screen's rows (pointers into the main or alternate storage, so
  // a scroll moves pointers, not cells).
  XtermCell** rows_ = nullptr;
  bool* wrapped_ = nullptr;
  int curRow_ = 0, curCol_ = 0;
  bool wrapNext_ = false;
  bool cursorVisible_ = true;
  int cursorStyle_ = 0;
  bool alt_ = false;
  bool reverseVideo_ = false;
  uint32_t dirty_ = 0;
  struct Impl;
  Impl* impl_ = nullptr;
};

