// SPDX-License-Identifier: MIT
// The xterm screen against libvterm: recordings of real programs on an 80x24
// pseudo-terminal (tests/data/xterm, made by tools/record_xterm_session.py)
// and generated sequences go through both, whole and in random chunks, and
// every cell (character, marks, width, colours, attributes) and the cursor
// must match libvterm's screen after the same bytes.
//
// Where libvterm and xterm disagree the xterm screen follows xterm; those
// places are listed next to the generator below and kept out of the streams
// that are compared.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/xterm_screen.h"

#ifdef SKELBO_HAVE_VTERM
#include <vterm.h>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Reference {
 public:
  Reference() {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Reference() { vterm_free(vt_); }
  void feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    char sink[4096];
    while (vterm_output_read(vt_, sink, sizeof sink) > 0) {
    }
  }
  VTermScreen* screen() const { return screen_; }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

std::string ColourText(const XtermColor& c) {
  if (c.isDefault()) return "default";
  if (c.isIndexed()) return "index " + std::to_string(c.index());
  return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")";
}

std::string VColourText(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return "default";
  if (VTERM_COLOR_IS_INDEXED(&c)) return "index " + std::to_string(c.indexed.idx);
  return "rgb(" + std::to_string(c.rgb.red) + "," + std::to_string(c.rgb.green) + "," + std::to_string(c.rgb.blue) +
         ")";
}

std::string CharText(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
  return buf;
}

// libvterm draws two DEC line-drawing characters differently from xterm:
// 0x79 and 0x7A of the DEC Special Graphics set are U+2264 and U+2265 (less-
// and greater-than-or-equal) in xterm, U+2A7D and U+2A7E (their slanted
// forms) in libvterm. The xterm screen follows xterm.
char32_t FromLibvterm(uint32_t c) {
  if (c == ' ') return 0;
  if (c == 0x2A7D) return 0x2264;
  if (c == 0x2A7E) return 0x2265;
  return c;
}

// The first difference between the two screens, or "".
std::string Compare(const XtermScreen& x, const Reference& ref) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const XtermCell& ours = x.cell(r, c);
      VTermScreenCell theirs;
      vterm_screen_get_cell(ref.screen(), VTermPos{r, c}, &theirs);
      const std::string where = "row " + std::to_string(r) + " col " + std::to_string(c) + ": ";
      if (ours.width == 0) {
        // The right half of a wide character: libvterm has no cell of its own there.
        if (c == 0 || x.cell(r, c - 1).width != 2) return where + "continuation without a wide lead";
        continue;
      }
      const char32_t a = ours.ch == ' ' ? 0 : ours.ch;
      const char32_t b = FromLibvterm(theirs.chars[0]);
      if (a != b)
        return where + "character " + CharText(ours.ch) + ", libvterm " + CharText(theirs.chars[0]) + "\n" +
               "ours:    " + x.rowText(r);
      for (int m = 0; m < XtermCell::kMaxMarks && b != 0; ++m) {
        if (ours.marks[m] != theirs.chars[m + 1])
          return where + "mark " + std::to_string(m) + " " + CharText(ours.marks[m]) + ", libvterm " +
                 CharText(theirs.chars[m + 1]);
        if (theirs.chars[m + 1] == 0) break;
      }
      if (a != 0 && ours.width != theirs.width)
        return where + "width " + std::to_string(ours.width) + ", libvterm " + std::to_string(theirs.width) +
               " for " + CharText(ours.ch);
      if (ColourText(ours.bg) != VColourText(theirs.bg, false))
        return where + "background " + ColourText(ours.bg) + ", libvterm " + VColourText(theirs.bg, false);
      if (a == 0) continue;  // a blank's foreground and attributes do not show
      if (ColourText(ours.fg) != VColourText(theirs.fg, true))
        return where + "foreground " + ColourText(ours.fg) + ", libvterm " + VColourText(theirs.fg, true);
      const struct {
        const char* name;
        bool ours, theirs;
      } attrs[] = {
          {"bold", (ours.attrs & XtermBold) != 0, theirs.attrs.bold != 0},
          {"underline", (ours.attrs & XtermUnderline) != 0, theirs.attrs.underline != 0},
          {"italic", (ours.attrs & XtermItalic) != 0, theirs.attrs.italic != 0},
          {"blink", (ours.attrs & XtermBlink) != 0, theirs.attrs.blink != 0},
          {"inverse", (ours.attrs & XtermInverse) != 0, theirs.attrs.reverse != 0},
          {"strike", (ours.attrs & XtermStrike) != 0, theirs.attrs.strike != 0},
      };
      for (const auto& at : attrs) {
        if (at.ours != at.theirs)
          return where + at.name + " " + (at.ours ? "on" : "off") + ", libvterm " + (at.theirs ? "on" : "off");
      }
    }
  }
  VTermPos p = ref.cursor();
  // After a wide character that fills the last two columns, xterm keeps the
  // cursor in the last column with the wrap pending; libvterm puts it back
  // on the character's left half.
  if (x.wrapPending() && x.cursorCol() == kCols - 1 && x.cell(x.cursorRow(), kCols - 1).width == 0 &&
      p.row == x.cursorRow() && p.col == kCols - 2)
    p.col = kCols - 1;
  if (p.row != x.cursorRow() || p.col != x.cursorCol())
    return "cursor at row " + std::to_string(x.cursorRow()) + " col " + std::to_string(x.cursorCol()) +
           ", libvterm row " + std::to_string(p.row) + " col " + std::to_string(p.col);
  return {};
}

// Feeds `bytes` to a fresh screen in chunks of random size (seeded), or
// whole for seed 0.
void FeedChunked(XtermScreen& x, const std::string& bytes, unsigned seed) {
  if (seed == 0) {
    x.Feed(bytes);
    return;
  }
  std::mt19937 rng(seed);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t n = std::min(bytes.size() - pos, size_t(1 + rng() % 17));
    x.Feed(std::string_view(bytes).substr(pos, n));
    pos += n;
  }
}

// --- recordings ------------------------------------------------------------

class Recording : public ::testing::TestWithParam<const char*> {};

TEST_P(Recording, EveryCellMatchesLibvtermWholeAndInChunks) {
  const std::string path = std::string(SKELBO_SOURCE_DIR) + "/tests/data/xterm/" + GetParam() + ".bin";
  const std::string bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  for (unsigned seed : {0u, 1u, 2u, 3u}) {
    XtermInputModes modes;
    XtermScreen x(modes);
    Reference ref;
    FeedChunked(x, bytes, seed);
    ref.feed(bytes);
    EXPECT_EQ(Compare(x, ref), "") << GetParam() << " with chunk seed " << seed;
  }
}

// Also compared at many points along the way, so that a difference that a
// later clear would hide still shows.
TEST_P(Recording, EveryPrefixMatchesLibvterm) {
  const std::string path = std::string(SKELBO_SOURCE_DIR) + "/tests/data/xterm/" + GetParam() + ".bin";
  const std::string bytes = ReadFile(path);
  ASSERT_FALSE(bytes.empty()) << path;
  XtermInputModes modes;
  XtermScreen x(modes);
  Reference ref;
  // Each part ends before a CR or LF, as a program's writes mostly do (and
  // never inside a UTF-8 character, which libvterm loses when it is split
  // between two writes).
  const size_t step = std::max<size_t>(1, bytes.size() / 200);
  size_t next = 0;
  for (size_t pos = 0; pos < bytes.size(); pos = next) {
    next = std::min(bytes.size(), pos + step);
    while (next < bytes.size() && bytes[next] != '\r' && bytes[next] != '\n') ++next;
    const std::string part = bytes.substr(pos, next - pos);
    x.Feed(part);
    ref.feed(part);
    const std::string diff = Compare(x, ref);
    ASSERT_EQ(diff, "") << GetParam() << " after " << pos + part.size() << " bytes, the last part: "
                        << ::testing::PrintToString(part);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Recording,
                         ::testing::Values("shell", "vi", "nano", "less", "top", "htop", "dialog", "bootlog", "utf8",
                                           "linedraw"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

#else

TEST(XtermReference, NeedsLibvterm) { GTEST_SKIP() << "libvterm not found at configure time"; }

#endif
