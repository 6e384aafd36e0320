// SPDX-License-Identifier: MIT
// Mouse reports in the six modes, the checks that suppress them, the wheel.
#include <gtest/gtest.h>

#include "input_test_support.h"

namespace {

// Cells are 8 x 16 pixels: a point well inside cell (col, row).
int px(int col) { return (col - 1) * 8 + 3; }
// Row 3, for example, gives (3 - 1) * 16 + 9 = 41, inside that cell's pixel rows 32 to 47, so a
// rounding slip either way still lands in the cell.
int py(int row) { return (row - 1) * 16 + 9; }

// One table row holds the reporting mode, the held modifiers, the target cell and the exact bytes
// expected after the press and after the release; an empty string means nothing may be sent.
struct MouseCase {
  MouseModes mode;
  Mods mods;
  int col, row;
  std::string press, release;
};

// gtest finds this through argument lookup and uses it to name a failing parameter by mode,
// modifiers and cell rather than by raw bytes.
void PrintTo(const MouseCase& c, std::ostream* os) {
  *os << "tracking " << int(c.mode.tracking) << " encoding " << int(c.mode.encoding) << " mods " << c.mods << " cell "
      << c.col << "," << c.row;
}

// In the byte encoding each value is 32 plus the number, as one character: cell 10,3 gives '*'
// (42) and '#' (35). The modifier bits are Shift 4, Alt 8 and Ctrl 16, so Alt gives '(' (40) on
// press and '+' (43) on release, and all three together give '<' (60). SGR sends the bare code and
// ends in 'M' for a press and 'm' for a release. urxvt sends 32 or 35 plus the bits and always
// ends in 'M'. Under X10 the modifiers are dropped.
const MouseCase kMouseCases[] = {
    // X10 tracking, classic bytes: press only, modifiers never carried.
    {MouseModes{MouseTracking::X10, MouseEncoding::Bytes}, ModNone, 1, 1, "\x1b[M !!", ""},
    {MouseModes{MouseTracking::X10, MouseEncoding::Bytes}, ModShift, 10, 3, "\x1b[M *#", ""},
    // Normal tracking, classic bytes: 32 + ModBits on press, 35 + ModBits on release.
    {MouseModes{MouseTracking::Normal, MouseEncoding::Bytes}, ModNone, 1, 1, "\x1b[M !!", "\x1b[M#!!"},
    {MouseModes{MouseTracking::Normal, MouseEncoding::Bytes}, ModAlt, 2, 2, "\x1b[M(\"\"", "\x1b[M+\"\""},
    {MouseModes{MouseTracking::Normal, MouseEncoding::Bytes}, ModShift | ModAlt | ModCtrl, 80, 24, "\x1b[M<p8", "\x1b[M?p8"},
    // SGR.
    {MouseModes{MouseTracking::X10, MouseEncoding::Sgr}, ModCtrl, 7, 9, "\x1b[<0;7;9M", ""},
    {MouseModes{MouseTracking::Normal, MouseEncoding::Sgr}, ModNone, 1, 1, "\x1b[<0;1;1M", "\x1b[<0;1;1m"},
    {MouseModes{MouseTracking::Normal, MouseEncoding::Sgr}, ModCtrl, 80, 24, "\x1b[<16;80;24M", "\x1b[<16;80;24m"},
    {MouseModes{MouseTracking::Normal, MouseEncoding::Sgr}, ModShift | ModAlt, 12, 13, "\x1b[<12;12;13M", "\x1b[<12;12;13m"},
    // urxvt.
    {MouseModes{MouseTracking::X10, MouseEncoding::Urxvt}, ModAlt, 3, 4, "\x1b[32;3;4M", ""},
    {MouseModes{MouseTracking::Normal, MouseEncoding::Urxvt}, ModShift, 5, 2, "\x1b[36;5;2M", "\x1b[39;5;2M"},
    {MouseModes{MouseTracking::Normal, MouseEncoding::Urxvt}, ModCtrl | ModAlt, 5, 2, "\x1b[56;5;2M", "\x1b[59;5;2M"},
    // An encoding without tracking, and nothing set.
    {MouseModes{MouseTracking::Off, MouseEncoding::Sgr}, ModNone, 5, 5, "", ""},
    {MouseModes{MouseTracking::Off, MouseEncoding::Urxvt}, ModShift, 5, 5, "", ""},
    {MouseModes{}, ModNone, 5, 5, "", ""},
};

class MouseTable : public ::testing::TestWithParam<MouseCase> {};

// Each case gets a fresh rig. The release check expects only the release bytes, so sent() yields
// just what was written since its previous call.
TEST_P(MouseTable, PressAndReleaseReports) {
  const MouseCase& c = GetParam();
  InputRig rig;
  rig.online();
  rig.st.MouseMode = c.mode;
  rig.in.mousePress(MouseSender::Screen, MouseButton::Left, c.mods, px(c.col), py(c.row));
  EXPECT_EQ(rig.sent(), c.press);
  rig.in.mouseRelease(MouseSender::Screen, MouseButton::Left, c.mods, px(c.col), py(c.row));
  EXPECT_EQ(rig.sent(), c.release);
}

INSTANTIATE_TEST_SUITE_P(Modes, MouseTable, ::testing::ValuesIn(kMouseCases));

// The rig is never put online and has no mode, so only the noted cell is checked. For these points
// it is x / 8 + 1 and y / 16 + 1 with no clamp, so 640,384 gives 81,25, beyond an 80 by 24 screen.
TEST(Mouse, CellFromPanelPixelsTruncates) {
  InputRig rig;
  struct {
    int x, y, col, row;
  } cases[] = {{0, 0, 1, 1}, {7, 15, 1, 1}, {8, 16, 2, 2}, {639, 383, 80, 24}, {640, 384, 81, 25}};
  for (const auto& c : cases) {
    rig.in.mouseMove(MouseSender::Screen, ModNone, c.x, c.y);
    EXPECT_EQ(rig.in.MouseCol, c.col) << c.x;
    EXPECT_EQ(rig.in.MouseRow, c.row) << c.y;
  }
  EXPECT_EQ(rig.sent(), "");
}

// A CursorBlock sender ignores the pixels passed (2,3 and later 500,300) and reports the state's
// cursor cell instead. Column 81, a pending wrap, goes out as 80.
TEST(Mouse, CursorLabelReportsTheCursorCellAndColumn80WhileAWrapIsPending) {
  InputRig rig;
  rig.online();
  rig.st.MouseMode = MouseModes{MouseTracking::Normal, MouseEncoding::Sgr};
  rig.st.CursorCol = 81;
  rig.st.CursorRow = 7;
  rig.in.mousePress(MouseSender::CursorBlock, MouseButton::Left, ModNone, 2, 3);
  EXPECT_EQ(rig.sent(), "\x1b[<0;80;7M");
  rig.st.CursorCol = 12;
  rig.in.mouseRelease(MouseSender::CursorBlock, MouseButton::Left, ModNone, 500, 300);
  EXPECT_EQ(rig.sent(), "\x1b[<0;12;7m");
}

// Right, middle and other buttons produce no bytes in either direction, even with Normal tracking
// on.
TEST(Mouse, OnlyTheLeftButtonIsReported) {
  InputRig rig;
  rig.online();
  rig.st.MouseMode = MouseModes{MouseTracking::Normal, MouseEncoding::Bytes};
  for (MouseButton b : {MouseButton::Right, MouseButton::Middle, MouseButton::Other}) {
    rig.in.mousePress(MouseSender::Screen, b, ModNone, px(3), py(3));
    rig.in.mouseRelease(MouseSender::Screen, b, ModNone, px(3), py(3));
  }
  EXPECT_EQ(rig.sent(), "");
}

TEST(Mouse, ClicksOutsideTheScreenAreaAreNotReported) {
  InputRig rig;
  rig.online();
  rig.st.MouseMode = MouseModes{MouseTracking::Normal, MouseEncoding::Bytes};
  // x 642 falls in column 81 and y 385 in row 25, both past the 80 by 24 screen, so neither press
  // is sent.
  rig.in.mousePress(MouseSender::Screen, MouseButton::Left, ModNone, 80 * 8 + 2, py(3));
  rig.in.mousePress(MouseSender::Screen, MouseButton::Left, ModNone, px(3), 24 * 16 + 1);
  EXPECT_EQ(rig.sent(), "");
  EXPECT_EQ(rig.in.MouseRow, 25);  // the cell is still noted
  // A release dragged just past the left or top edge.
  rig.in.mouseRelease(MouseSender::Screen, MouseButton::Left, ModNone, -3, py(3));
  // Just past the left or top edge gives column or row 0, which is also left unreported.
  EXPECT_EQ(rig.in.MouseCol, 0);
  rig.in.mouseRelease(MouseSender::Screen, MouseButton::Left, ModNone, px(3), -1);
  EXPECT_EQ(rig.in.MouseRow, 0);
  EXPECT_EQ(rig.sent(), "");
}

// Each reason gets its own online rig, so one suppressing setting never carries into the next
// case.
TEST(Mouse, NothingIsReportedOfflineDuringAPasteOrAnXmodemAnnouncement) {
  enum { Offline, Paste, XmRecv, XmSend, CopyView };
  for (int why : {Offline, Paste, XmRecv, XmSend, CopyView}) {
    InputRig rig;
    rig.online();
    rig.st.MouseMode = MouseModes{MouseTracking::Normal, MouseEncoding::Bytes};
    switch (why) {
      case Offline: rig.offline(); break;
      case Paste: rig.st.PastePos = 3; break;
      case XmRecv: rig.st.XmRecvFlag = true; break;
      case XmSend: rig.st.XmSendFlag = true; break;
      case CopyView: rig.host.copyView = true; break;
    }
    rig.in.mousePress(MouseSender::Screen, MouseButton::Left, ModNone, px(3), py(3));
    rig.in.mouseRelease(MouseSender::Screen, MouseButton::Left, ModNone, px(3), py(3));
    // The wheel returns false only when the copy view takes it, so false is accepted for that case
    // alone; in every case no bytes go out.
    EXPECT_TRUE(rig.in.mouseWheel(ModNone, 120) || why == CopyView);
    EXPECT_EQ(rig.sent(), "") << why;
  }
}

// With no tracking set, the press leaves the cell from the earlier move at 4,5 rather than taking
// 9,9.
TEST(Mouse, ACellIsNotTakenWhenReportingIsOff) {
  InputRig rig;
  rig.online();
  rig.in.mouseMove(MouseSender::Screen, ModNone, px(4), py(5));
  rig.in.mousePress(MouseSender::Screen, MouseButton::Left, ModNone, px(9), py(9));  // MouseMode 0
  EXPECT_EQ(rig.in.MouseCol, 4);
  EXPECT_EQ(rig.in.MouseRow, 5);
}

// The press comes before tracking is enabled and sends nothing, yet the release is still reported
// with code 35 ('#'), so no record of a reported press gates the release.
TEST(Mouse, ReleaseIsReportedWithoutAReportedPress) {
  InputRig rig;
  rig.online();
  rig.in.mousePress(MouseSender::Screen, MouseButton::Left, ModNone, px(1), py(1));
  rig.st.MouseMode = MouseModes{MouseTracking::Normal, MouseEncoding::Bytes};
  rig.in.mouseRelease(MouseSender::Screen, MouseButton::Left, ModNone, px(1), py(1));
  EXPECT_EQ(rig.sent(), "\x1b[M#!!");
}

// Events from an Other sender, named by the extra string, send nothing and keep the cell from the
// earlier move. Each one adds one warning to the host's messages, in call order.
TEST(Mouse, UnexpectedSenderWarnsAndKeepsTheCell) {
  InputRig rig;
  rig.online();
  rig.st.MouseMode = MouseModes{MouseTracking::Normal, MouseEncoding::Bytes};
  rig.in.mouseMove(MouseSender::Screen, ModNone, px(6), py(7));
  rig.in.mousePress(MouseSender::Other, MouseButton::Left, ModNone, 0, 0, "txAge");
  rig.in.mouseRelease(MouseSender::Other, MouseButton::Left, ModNone, 0, 0, "txAge");
  rig.in.mouseMove(MouseSender::Other, ModNone, 0, 0, "txAge");
  EXPECT_EQ(rig.sent(), "");
  EXPECT_EQ(rig.in.MouseCol, 6);
  EXPECT_EQ(rig.in.MouseRow, 7);
  EXPECT_EQ(rig.host.messages, (std::vector<std::string>{
                                   "\r      WARNING: unexpected mouse down event from txAge      \r",
                                   "\r      WARNING: unexpected mouse up event from txAge      \r",
                                   "\r      WARNING: unexpected mouse move event from txAge      \r",
                               }));
}

// A positive delta means up and a negative one means down. Shift turns these into left and right,
// and Ctrl changes nothing. A delta of 0 sends nothing but still returns true. 960, eight steps of
// 120, sends a single key, just as -1 does.
TEST(Mouse, WheelSendsCursorKeysWhateverTheMode) {
  struct {
    Mods mods;
    int delta;
    std::string sent;
  } cases[] = {
      {ModNone, 120, "\x1b[A"},  {ModNone, -120, "\x1b[B"}, {ModShift, 120, "\x1b[D"},
      {ModShift, -120, "\x1b[C"}, {ModCtrl, 120, "\x1b[A"},  {ModNone, 0, ""},
      {ModShift, 0, ""},          {ModNone, 960, "\x1b[A"},  {ModNone, -1, "\x1b[B"},
  };
  // The unset mode and SGR tracking give the same keys, because the wheel never becomes a mouse
  // report.
  for (MouseModes mode : {MouseModes{}, MouseModes{MouseTracking::Normal, MouseEncoding::Sgr}}) {
    for (const auto& c : cases) {
      InputRig rig;
      rig.online();
      rig.st.MouseMode = mode;
      EXPECT_TRUE(rig.in.mouseWheel(c.mods, c.delta));
      EXPECT_EQ(rig.sent(), c.sent) << c.mods << " " << c.delta;
    }
  }
}

// With the copy view on, the wheel returns false and sends nothing. Offline it returns true, sends
// nothing and shown(1) stays empty, so the key is not echoed locally either.
TEST(Mouse, WheelIsLeftToTheCopyViewAndNeverEchoed) {
  InputRig rig;
  rig.online();
  rig.host.copyView = true;
  EXPECT_FALSE(rig.in.mouseWheel(ModNone, 120));
  EXPECT_EQ(rig.sent(), "");
  rig.host.copyView = false;
  rig.offline();
  EXPECT_TRUE(rig.in.mouseWheel(ModShift, 120));
  EXPECT_EQ(rig.sent(), "");
  EXPECT_EQ(rig.shown(1), "");
}

}  // namespace
