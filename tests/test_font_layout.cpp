// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "serial/errors.h"
#include "serial/link.h"
#include "ui/font_layout.h"

namespace {

// A window on a fake monitor: records every call, measures fonts from a
// table of cell sizes.
class FakeHost : public FontLayoutHost {
 public:
  // Each family a test chooses must be added here first, because setScreenFont looks it up with
  // at() and an unknown family throws; the fallback to Terminal 9 in the refusal tests returns
  // this 8x16 cell.
  std::map<QString, QSize> cells = {{"Terminal", {8, 16}}};
  QSize layer{640, 384};
  QSize window{644, 406};  // frame 4 px, status strip 18 px
  // ComputeFontFit reads this offset as the border and title: the free width is the work width
  // plus twice x, the free height is the work height plus y plus x, so 1920x1040 gives 1918x1016.
  QPoint frameTopLeft{-1, -23};
  QRect work{0, 0, 1920, 1040};
  QSize cell{8, 16};
  std::vector<std::string> calls;

  void hideCursorLabel() override { calls.push_back("hide cursor"); }
  QSize setScreenFont(const QString& family, int pointSize) override {
    calls.push_back("font " + family.toStdString() + " " + std::to_string(pointSize));
    // The measured cell is kept so the refusal tests can check it is back to 8x16 once the
    // fallback font is set.
    cell = cells.at(family);
    return cell;
  }
  // Returns whatever setFixedWindowSize stored last, so a second font change measures its margins
  // from the window the first change left.
  QSize windowSize() const override { return window; }
  QSize textLayerSize() const override { return layer; }
  QPoint frameTopLeftInClient() const override { return frameTopLeft; }
  QRect workArea() const override { return work; }
  void setTimersEnabled(bool on) override { calls.push_back(on ? "timers on" : "timers off"); }
  void removeSizeConstraints() override { calls.push_back("unconstrain"); }
  void resizeFrame(int w, int h) override { calls.push_back("frame " + Size(w, h)); }
  void resizeTextLayer(int cw, int ch) override {
    // The text layer always follows the cell at 80x24 cells, so window minus layer keeps the 4x22
    // margins after each layout.
    layer = QSize(cw * 80, ch * 24);
    calls.push_back("text layer " + Size(cw, ch));
  }
  void resizeGraphicsLayer(int cw, int ch) override { calls.push_back("graphics layer " + Size(cw, ch)); }
  void placeKeyboardPicture(int screenWidth) override { calls.push_back("picture " + std::to_string(screenWidth)); }
  void setFixedWindowSize(QSize s) override {
    window = s;
    calls.push_back("window " + Size(s.width(), s.height()));
  }
  void resetTerminalClearOnly() override { calls.push_back("clear"); }

  static std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
};

// Choose sets bold and italic on the QFont, which lets the first test check that only family and
// size reach setScreenFont.
class FontLayout : public ::testing::Test {
 protected:
  FakeHost host;
  std::unique_ptr<Link> link = std::make_unique<Link>();
  Settings s;

  FontChange Choose(const char* family, int points, bool bold = false, bool italic = false) {
    QFont f(family, points);
    f.setBold(bold);
    f.setItalic(italic);
    return ApplyScreenFont(host, *link, s, f);
  }
  // Copies the link's four error slots; the too-large refusal fills them with needed width, needed
  // height, free width and free height.
  std::vector<int> ErrorData() const {
    return {link->ErrorData[0].load(), link->ErrorData[1].load(), link->ErrorData[2].load(),
            link->ErrorData[3].load()};
  }
};

TEST_F(FontLayout, AcceptedFontRelaysOutInOrder) {
  host.cells["Courier New"] = {10, 20};
  // A 10x20 cell makes an 800x480 screen, so the window is 804x502 with the 4 and 22 px margins
  // and the picture gets 800; the layout runs with timers off and ends with a clear.
  ASSERT_EQ(Choose("Courier New", 12, true, true), FontChange::Applied);
  // Style cleared: only family and size reach the screen font.
  const std::vector<std::string> want = {
      "hide cursor",        "font Courier New 12", "timers off",    "unconstrain", "frame 804x484",
      "text layer 10x20",   "graphics layer 10x20", "picture 800",  "window 804x502",
      "timers on",          "clear",
  };
  EXPECT_EQ(host.calls, want);
  EXPECT_EQ(s.FontName, "Courier New");
  EXPECT_EQ(s.FontSize, 12);
  EXPECT_EQ(link->PendingError.load(), 0);
}

TEST_F(FontLayout, NarrowCellIsRefusedWithCodeEight) {
  // A 7 px wide cell is refused however tall it is; the calls stop at the fallback font, with no
  // timers off, resize or clear.
  host.cells["Tall"] = {7, 60};
  ASSERT_EQ(Choose("Tall", 30), FontChange::TooSmall);
  EXPECT_EQ(link->PendingError.load(), kErrFontTooSmall);
  EXPECT_EQ(ErrorData(), (std::vector<int>{0, 0, 0, 0}));
  const std::vector<std::string> want = {"hide cursor", "font Tall 30", "font Terminal 9"};
  EXPECT_EQ(host.calls, want);
  EXPECT_EQ(host.cell, QSize(8, 16));
  EXPECT_EQ(s.FontName, "Terminal");
  EXPECT_EQ(s.FontSize, 9);
}

TEST_F(FontLayout, WindowLargerThanTheWorkAreaIsRefusedWithCodeNine) {
  // 1920 x 1040 work area, 1 px side border, 23 px title: 1918 x 1016 free.
  host.cells["Huge"] = {24, 42};
  // 24x42 needs 4 + 24*80 = 1924 px across, more than the 1918 free, so the font is refused.
  ASSERT_EQ(Choose("Huge", 28), FontChange::TooLarge);
  EXPECT_EQ(link->PendingError.load(), kErrFontTooLarge);
  EXPECT_EQ(ErrorData(), (std::vector<int>{1924, 406 - 384 + 42 * 24, 1918, 1016}));
  const std::vector<std::string> want = {"hide cursor", "font Huge 28", "font Terminal 9"};
  EXPECT_EQ(host.calls, want);
  EXPECT_EQ(s.FontName, "Terminal");
}

TEST(FontFitTest, Formulas) {
  struct Case {
    const char* name;
    QSize window, layer, cell;
    QPoint frame;
    QRect work;
    FontFit want;
    bool fits;
  };
  // needW is window minus layer width plus 80 cells and needH the same with 24 rows; e.g.
  // 644-640+10*80 = 804 and 406-384+20*24 = 502, which fits 812x536 with a 4 px border and 30 px
  // title exactly.
  const Case cases[] = {
      {"example", {644, 406}, {640, 384}, {24, 42}, {-1, -23}, {0, 0, 1920, 1040}, {1924, 1030, 1918, 1016}, false},
      {"exact fit", {644, 406}, {640, 384}, {10, 20}, {-4, -30}, {0, 0, 812, 536}, {804, 502, 804, 502}, true},
      {"one pixel short in height", {644, 406}, {640, 384}, {10, 20}, {-4, -30}, {0, 0, 812, 535},
       {804, 502, 804, 501}, false},
      {"margins kept from a larger window", {700, 450}, {640, 384}, {8, 16}, {0, 0}, {100, 50, 1280, 1024},
       {700, 450, 1280, 1024}, true},
  };
  for (const auto& c : cases) {
    const FontFit f = ComputeFontFit(c.window, c.layer, c.cell, c.frame, c.work);
    EXPECT_EQ(f.needW, c.want.needW) << c.name;
    EXPECT_EQ(f.needH, c.want.needH) << c.name;
    EXPECT_EQ(f.availW, c.want.availW) << c.name;
    EXPECT_EQ(f.availH, c.want.availH) << c.name;
    EXPECT_EQ(f.fits(), c.fits) << c.name;
  }
}

TEST_F(FontLayout, SecondChangeUsesTheNewMargins) {
  host.cells["A"] = {10, 20};
  host.cells["B"] = {9, 18};
  ASSERT_EQ(Choose("A", 10), FontChange::Applied);
  host.calls.clear();
  ASSERT_EQ(Choose("B", 9), FontChange::Applied);
  // After A the window is 804x502 and the layer 800x480, so B's 9x18 cell keeps the same 4 and 22
  // px margins.
  EXPECT_EQ(host.window, QSize(9 * 80 + 4, 18 * 24 + 22));
  EXPECT_EQ(s.FontName, "B");
}

}  // namespace
