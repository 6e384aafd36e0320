// SPDX-License-Identifier: MIT
// The status strip: label texts, colours and visibility, the caption, the
// receive-ring brake, the bell-volume panel and the focus picture.
#include <gtest/gtest.h>

#include <memory>

#include "engine/status.h"
#include "serial/link.h"

// The caption names the system the program was built for (these tests also
// run on Windows).
#ifdef _WIN32
#define BUILT_FOR "win32"
#else
// Joined by string-literal concatenation into every expected caption below, so one expectation
// holds on both systems.
#define BUILT_FOR "linux"
#endif

namespace {

// A fixed "now" large enough that every age subtracted from it below (up to 725300 ms) stays a
// positive uint64_t.
constexpr uint64_t kNow = 10'000'000;

// A status strip built over a terminal state and a link the tests set directly, with the inputs a
// session would gather; every refresh is made at kNow, so each age is exactly what a test
// subtracts.
class StatusTest : public ::testing::Test {
 protected:
  // Every time stamp at kNow starts each age at zero and leaves the worker fresh; the width of 640
  // sets where the focus picture sits.
  void SetUp() override {
    link->SerialLoopTime = kNow;
    link->LastRxTime = kNow;
    link->LastTxTime = kNow;
    in.TextLayerWidth = 640;
    in.LastSeqTime = kNow;
  }
  // Refresh reports which parts of the view changed since the previous refresh, so the tests check
  // both those flags and the view itself.
  StatusChanges Tick() { return status.Refresh(in, kNow); }
  const StatusLabel& Field(StatusField f) const { return status.view().fields[size_t(f)]; }
  // Leaves `used` bytes waiting: the head is the tail plus `used`, wrapped by the ring size, so a
  // tail near the end puts the head before it.
  void Fill(int32_t used, int32_t tail = 0) {
    link->RxTail = tail;
    link->RxHead = (tail + used) % kRxRingSize;
  }

  // Declared before `status`, which is built from references to `st` and `*link`; members are
  // built in declaration order, so this order must hold.
  TermState st;
  std::unique_ptr<Link> link = std::make_unique<Link>();
  StatusLine status{st, *link};
  StatusInputs in;
};

// Under a minute the tenths are cut, not rounded (59999 gives 59.9s); then minutes and seconds up
// to 59:59; from an hour a fixed " >1h ". Every text is five characters wide, and a negative age
// reads as zero.
TEST(StatusFormat, ElapsedTimes) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "00.0s"},     {7300, "07.3s"},     {59999, "59.9s"},      {60000, "01:00"},
      {725300, "12:05"}, {3599999, "59:59"}, {3600000, " >1h "},    {-40, "00.0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.ms), c.text) << c.ms;
}

// The last character and key in two hex digits, row and column in at least two decimal digits; the
// CR-LF key value reads as an escaped \n instead of hex.
TEST(StatusFormat, CursorInfo) {
  EXPECT_EQ(CursorInfoText(0x41, 5, 81, 0x0D), "41 row=05 col=81 key=0D");
  EXPECT_EQ(CursorInfoText(0x41, 5, 81, kLastKeyCrLf), "41 row=05 col=81 key=\\n");
  EXPECT_EQ(CursorInfoText(0xFF, 24, 1, 0xAB), "FF row=24 col=01 key=AB");
  // Numbers beyond two digits keep all of theirs.
  EXPECT_EQ(CursorInfoText(0x00, 100, 0, 0x00), "00 row=100 col=00 key=00");
  // A negative number keeps its sign in front of the two digits.
  EXPECT_EQ(CursorInfoText(0x0A, 7, -3, 0x0A), "0A row=07 col=-03 key=0A");
}

// The first argument is the head and the second the tail; the percent is cut down, so a ring one
// byte short of full shows 99, never 100.
TEST(StatusFormat, PercentsAndColours) {
  EXPECT_EQ(RxPercent(0, 0), 0);
  EXPECT_EQ(RxPercent(kRxRingSize - 1, 0), 99);
  EXPECT_EQ(RxPercent(100, 200), 99) << "wrapped ring, nearly full";
  EXPECT_EQ(RxPercent(26214 * 3 + 5, 5), 29);
  EXPECT_EQ(PercentText(7), "07%");
  EXPECT_EQ(PercentText(99), "99%");
  const struct {
    int pct;
    LabelColour c;
  } colours[] = {{0, LabelColour::Grey},    {9, LabelColour::Grey},   {10, LabelColour::Aqua},
                 {39, LabelColour::Aqua},   {40, LabelColour::Yellow}, {69, LabelColour::Yellow},
                 {70, LabelColour::Red},    {99, LabelColour::Red}};
  for (const auto& c : colours) EXPECT_EQ(PercentColour(c.pct), c.c) << c.pct;
  EXPECT_EQ(LabelColourRgb(LabelColour::Aqua), makeRgb(0, 255, 255));
  EXPECT_EQ(LabelColourRgb(LabelColour::Grey), makeRgb(128, 128, 128));
}

// The count is what is left of the paste, so position 1 of 10 shows 10 and position 10 shows 1; a
// position past the end shows zero, position 0 drops the brackets, and a count beyond six digits
// stops at 999999.
TEST(StatusFormat, PasteModemAndBellTexts) {
  EXPECT_EQ(PasteText(1, 10), "[000010]");
  EXPECT_EQ(PasteText(10, 10), "[000001]");
  EXPECT_EQ(PasteText(0, 10), "000000");
  EXPECT_EQ(PasteText(12, 10), "[000000]");
  EXPECT_EQ(PasteText(1, 5'000'000), "[999999]");
  // The first flag says whether the lines could be read, then DTR, RTS, CTS and DSR: a raised line
  // in capitals, a lowered one in small letters, and dashes for all four when they could not be
  // read.
  EXPECT_EQ(ModemLinesText(true, true, false, true, false), "DTR rts CTS dsr");
  EXPECT_EQ(ModemLinesText(true, false, true, false, true), "dtr RTS cts DSR");
  EXPECT_EQ(ModemLinesText(false, true, true, true, true), "--- --- --- ---");
  // Twenty cells, one bar for each five points of volume: 50 gives ten bars.
  EXPECT_EQ(BellPanelText(50), "BELL volume:\r||||||||||----------");
  EXPECT_EQ(BellPanelText(0), "BELL volume:\r--------------------");
  EXPECT_EQ(BellPanelText(100), "BELL volume:\r||||||||||||||||||||");
}

// Before any refresh the view holds its starting texts, and no connection state is remembered, so
// the first refresh counts as a change of connection.
TEST_F(StatusTest, FormCaptionsUntilFirstTick) {
  EXPECT_EQ(Field(CursorField).text, "00 row=01 col=01 key=00");
  EXPECT_EQ(Field(RxFillField).text, "NN%");
  EXPECT_EQ(Field(ModemField).text, "dtr rts cts dsr");
  EXPECT_EQ(Field(OnlineField).colour, LabelColour::Lime);
  EXPECT_FALSE(status.LastConnState().has_value());
}

// The caption is rebuilt only when the connection state or its port changes; a second refresh in
// the same state reports nothing.
TEST_F(StatusTest, CaptionOnlyOnConnectionChange) {
  StatusChanges ch = Tick();
  EXPECT_TRUE(ch.Caption) << "the first tick always sets the caption";
  EXPECT_EQ(status.view().Caption, "Skelbo Terminal (" BUILT_FOR ")   (version " SKELBO_VERSION ")");
  EXPECT_FALSE(Tick().Caption);

  link->ConnState = LinkState::Online;
  in.LinkPort = "COM3";
  in.LinkBaud = 38400;
  EXPECT_TRUE(Tick().Caption);
  EXPECT_EQ(status.view().Caption, "COM3:38400   Skelbo Terminal (" BUILT_FOR ")   (version " SKELBO_VERSION ")");
  EXPECT_FALSE(Tick().Caption);

  link->ConnState = LinkState::Offline;
  EXPECT_TRUE(Tick().Caption);
  EXPECT_EQ(status.view().Caption, "Skelbo Terminal (" BUILT_FOR ")   (version " SKELBO_VERSION ")");
}

// With the xterm emulation the caption reads title, port and speed, "xterm", then the program's
// name, each three spaces apart, and parts that are missing are dropped.
TEST_F(StatusTest, XtermCaptionNamesTheModeAndTheTitleAndKeepsThePort) {
  const std::string app = "Skelbo Terminal (" BUILT_FOR ")   (version " SKELBO_VERSION ")";
  link->ConnState = LinkState::Online;
  in.LinkPort = "/dev/ttyUSB0";
  in.LinkBaud = 115200;
  Tick();
  in.Xterm = true;
  EXPECT_TRUE(Tick().Caption);
  EXPECT_EQ(status.view().Caption, "/dev/ttyUSB0:115200   xterm   " + app);
  in.Title = "pi@board: ~/src";
  EXPECT_TRUE(Tick().Caption);
  EXPECT_EQ(status.view().Caption, "pi@board: ~/src   /dev/ttyUSB0:115200   xterm   " + app);
  EXPECT_FALSE(Tick().Caption) << "an unchanged title leaves the caption alone";

  link->ConnState = LinkState::Offline;
  EXPECT_TRUE(Tick().Caption);
  EXPECT_EQ(status.view().Caption, "pi@board: ~/src   xterm   " + app);

  // Back in the board's emulation a title left over is not shown.
  in.Xterm = false;
  EXPECT_TRUE(Tick().Caption);
  EXPECT_EQ(status.view().Caption, app);
  // A title changed outside the xterm emulation is not shown, so the caption is not flagged.
  in.Title = "changed";
  EXPECT_FALSE(Tick().Caption);
}

// The change flags are kept per field; the cursor text comes from the last character, row, column
// and key in the state.
TEST_F(StatusTest, CursorFieldFollowsStateAndReportsOnlyChanges) {
  st.LastChar = 0x41;
  st.CursorRow = 5;
  st.CursorCol = 81;
  st.LastKey = kLastKeyCrLf;
  EXPECT_TRUE(Tick().Text[CursorField]);
  EXPECT_EQ(Field(CursorField).text, "41 row=05 col=81 key=\\n");
  const StatusChanges again = Tick();
  EXPECT_FALSE(again.any()) << "an unchanged state changes nothing on the next tick";
}

TEST_F(StatusTest, TimesAndStaleWorker) {
  link->ConnState = LinkState::Online;
  link->LastRxTime = kNow - 7300;
  link->LastTxTime = kNow - 725300;
  Tick();
  EXPECT_EQ(Field(RxAgeField).text, "07.3s");
  EXPECT_EQ(Field(TxAgeField).text, "12:05");
  // No colour while the worker keeps its loop time fresh.
  EXPECT_EQ(Field(RxAgeField).colour, LabelColour::None);

  // The worker blocked in a read for two seconds: both times show how long,
  // the read side in yellow.
  link->ConnState = LinkState::Offline;
  link->SerialLoopTime = kNow - 2000;
  link->SerialInRead = true;
  Tick();
  EXPECT_EQ(Field(RxAgeField).text, "02.0s");
  EXPECT_EQ(Field(TxAgeField).text, "02.0s");
  EXPECT_EQ(Field(RxAgeField).colour, LabelColour::Yellow);
  EXPECT_EQ(Field(TxAgeField).colour, LabelColour::Lime);
  // Offline and fresh, both times are hidden; a stale worker shows them anyway, though the fill
  // field stays hidden.
  EXPECT_TRUE(Field(RxAgeField).visible && Field(TxAgeField).visible) << "stale shows the times even offline";
  EXPECT_FALSE(Field(RxFillField).visible);
  EXPECT_TRUE(link->WorkerStale(kNow));

  // Back to a recent loop time, the read side loses its yellow and the offline times are hidden
  // again.
  link->SerialLoopTime = kNow - 300;
  Tick();
  EXPECT_FALSE(link->WorkerStale(kNow)) << "300 ms is not yet stale";
  EXPECT_EQ(Field(RxAgeField).colour, LabelColour::None);
  EXPECT_FALSE(Field(RxAgeField).visible);
}

// The brake turns on at 99% and off only below 95%; in between it keeps the state it had. The +1
// in each fill makes up for the integer division, so the shown percent is not cut below the one
// named.
TEST_F(StatusTest, RxOverloadHysteresis) {
  Fill(kRxRingSize - 1);
  Tick();
  EXPECT_EQ(Field(RxFillField).text, "99%");
  EXPECT_EQ(Field(RxFillField).colour, LabelColour::Red);
  EXPECT_TRUE(st.RxOverload);

  // A tail of 1000 makes the head wrap past the end of the ring.
  Fill(kRxRingSize * 96 / 100 + 1, 1000);
  Tick();
  EXPECT_EQ(Field(RxFillField).text, "96%");
  EXPECT_TRUE(st.RxOverload) << "between 95 and 98 the brake keeps its state";

  Fill(kRxRingSize * 95 / 100 + 1);
  Tick();
  EXPECT_TRUE(st.RxOverload);

  Fill(kRxRingSize * 94 / 100 + 1);
  Tick();
  EXPECT_EQ(Field(RxFillField).text, "94%");
  EXPECT_FALSE(st.RxOverload);

  Fill(kRxRingSize * 97 / 100);
  Tick();
  EXPECT_FALSE(st.RxOverload) << "rising again, it waits for 99%";

  Fill(5000);
  Tick();
  EXPECT_EQ(Field(RxFillField).text, "01%");
  EXPECT_EQ(Field(RxFillField).colour, LabelColour::Grey);
}

// Counter texts and colours: lime once no echo has come for over 500 ms, aqua while echoes are
// recent.
TEST_F(StatusTest, PasteCounter) {
  in.PasteSize = 10;
  st.PastePos = 1;
  in.LastSeqTime = kNow - 501;
  StatusChanges ch = Tick();
  EXPECT_EQ(Field(PasteField).text, "[000010]");
  EXPECT_TRUE(Field(PasteField).visible);
  EXPECT_EQ(Field(PasteField).colour, LabelColour::Lime) << "no echo for over 500 ms";

  st.PastePos = 10;
  in.LastSeqTime = kNow - 100;
  Tick();
  EXPECT_EQ(Field(PasteField).text, "[000001]");
  EXPECT_EQ(Field(PasteField).colour, LabelColour::Aqua);

  // A later silence alone does not repaint the counter lime: the colour is only worked out again
  // when the text changes.
  in.LastSeqTime = kNow - 900;
  ch = Tick();
  EXPECT_FALSE(ch.Colour[PasteField]) << "the colour follows only a change of the text";

  st.PastePos = 0;
  Tick();
  EXPECT_EQ(Field(PasteField).text, "000000");
  EXPECT_FALSE(Field(PasteField).visible);
}

// Offline, only the cursor field shows; the fields are numbered from 1 here, so n - 1 is the
// field's index.
TEST_F(StatusTest, ModemLinesAndLampTest) {
  Tick();
  EXPECT_EQ(Field(ModemField).text, "## lamp test ##");
  for (int n = 2; n <= 8; ++n) EXPECT_FALSE(Field(StatusField(n - 1)).visible) << n;
  EXPECT_TRUE(Field(CursorField).visible);

  // The lamp test shows all eight fields with their current texts, whether or not they would show
  // otherwise.
  st.LampTest = true;
  Tick();
  for (int n = 1; n <= 8; ++n) EXPECT_TRUE(Field(StatusField(n - 1)).visible) << n;
  EXPECT_EQ(Field(ModemField).text, "## lamp test ##");
  EXPECT_EQ(Field(PasteField).text, "000000") << "lamp test shows the current texts";

  st.LampTest = false;
  // Online, the fill, online and modem fields appear; the logging field waits for logging to
  // start.
  link->ConnState = LinkState::Online;
  in.ModemLinesOk = true;
  in.Dtr = true;
  in.Cts = true;
  Tick();
  EXPECT_EQ(Field(ModemField).text, "DTR rts CTS dsr");
  EXPECT_TRUE(Field(RxFillField).visible && Field(OnlineField).visible && Field(ModemField).visible);
  EXPECT_FALSE(Field(LoggingField).visible);

  in.ModemLinesOk = false;
  Tick();
  EXPECT_EQ(Field(ModemField).text, "--- --- --- ---");

  st.Logging = true;
  EXPECT_TRUE(Tick().Visible[LoggingField]);
  EXPECT_TRUE(Field(LoggingField).visible);
}

// Only a held screen blinks: phase 2 paints yellow and phase 1 lime. The call returns true only
// when the colour actually changed, so a phase that keeps the colour costs no repaint.
TEST_F(StatusTest, OnlineColourBlinksWhileHeld) {
  EXPECT_FALSE(status.UpdateOnlineColour());
  st.HoldScreen = true;
  st.BlinkPhase = 1;
  EXPECT_FALSE(status.UpdateOnlineColour());
  EXPECT_EQ(Field(OnlineField).colour, LabelColour::Lime);
  st.BlinkPhase = 2;
  EXPECT_TRUE(status.UpdateOnlineColour());
  EXPECT_EQ(Field(OnlineField).colour, LabelColour::Yellow);
  st.HoldScreen = false;
  EXPECT_TRUE(status.UpdateOnlineColour());
  EXPECT_EQ(Field(OnlineField).colour, LabelColour::Lime);
}

// While waiting, the caption takes its port and speed from the waited-for device, the online field
// reads "waiting" in grey, and the modem and fill fields are hidden.
TEST_F(StatusTest, WaitingForTheDeviceNamesThePortAndTheWait) {
  link->ConnState = LinkState::Online;
  in.LinkPort = "/dev/ttyACM0";
  in.LinkBaud = 115200;
  Tick();
  EXPECT_EQ(Field(OnlineField).text, "online");

  // Dropped; the automatic reconnect waits for the device.
  link->ConnState = LinkState::Offline;
  in.LinkPort.clear();
  in.LinkBaud = 0;
  in.Waiting = true;
  in.WaitingPort = "/dev/ttyACM0";
  in.WaitingBaud = 115200;
  StatusChanges ch = Tick();
  EXPECT_TRUE(ch.Caption);
  EXPECT_EQ(status.view().Caption,
            "/dev/ttyACM0:115200   Skelbo Terminal (" BUILT_FOR ")   (version " SKELBO_VERSION ")");
  EXPECT_EQ(Field(OnlineField).text, "waiting");
  EXPECT_EQ(Field(OnlineField).colour, LabelColour::Grey);
  EXPECT_TRUE(Field(OnlineField).visible);
  EXPECT_FALSE(Field(ModemField).visible);
  EXPECT_FALSE(Field(RxFillField).visible);
  // The blink does not paint the wait lime or yellow.
  st.HoldScreen = true;
  st.BlinkPhase = 2;
  EXPECT_FALSE(status.UpdateOnlineColour());
  EXPECT_EQ(Field(OnlineField).colour, LabelColour::Grey);
  EXPECT_FALSE(Tick().Caption);

  // Back online.
  st.HoldScreen = false;
  link->ConnState = LinkState::Online;
  in.Waiting = false;
  in.LinkPort = "/dev/ttyACM0";
  in.LinkBaud = 115200;
  ch = Tick();
  EXPECT_TRUE(ch.Caption);
  EXPECT_EQ(status.view().Caption,
            "/dev/ttyACM0:115200   Skelbo Terminal (" BUILT_FOR ")   (version " SKELBO_VERSION ")");
  EXPECT_EQ(Field(OnlineField).text, "online");
  EXPECT_EQ(Field(OnlineField).colour, LabelColour::Lime);

  // Waiting ended by the user: plain offline.
  link->ConnState = LinkState::Offline;
  in.Waiting = true;
  Tick();
  in.Waiting = false;
  EXPECT_TRUE(Tick().Caption);
  EXPECT_EQ(status.view().Caption, "Skelbo Terminal (" BUILT_FOR ")   (version " SKELBO_VERSION ")");
  EXPECT_FALSE(Field(OnlineField).visible);
  EXPECT_EQ(Field(OnlineField).text, "online");
}

// The panel stays up through 199 refreshes with none flagged; at that point it shows 15, and the
// next refresh hides it, sets it to zero and flags the change once.
TEST_F(StatusTest, BellPanelCountsDown) {
  st.BellVolume = 50;
  status.ShowBellPanel(BellPanelText(st.BellVolume));
  EXPECT_TRUE(status.view().BellPanelVisible);
  EXPECT_EQ(status.view().BellText, "BELL volume:\r||||||||||----------");
  for (int i = 0; i < 199; ++i) EXPECT_FALSE(Tick().BellPanel);
  EXPECT_TRUE(status.view().BellPanelVisible);
  EXPECT_EQ(status.view().BellPanelMs, 15);
  EXPECT_TRUE(Tick().BellPanel);
  EXPECT_FALSE(status.view().BellPanelVisible);
  EXPECT_EQ(status.view().BellPanelMs, 0);
  EXPECT_FALSE(Tick().BellPanel);
}

// The keyboard picture shows while the program is not active, 150 pixels in from the right edge of
// the text layer. One of the program's own dialogs keeps it up even though focus has left the text
// layer, and the flag is raised only when the picture is shown or hidden.
TEST_F(StatusTest, FocusPicture) {
  EXPECT_FALSE(Tick().KeyboardPicture);
  in.AppActive = false;
  EXPECT_TRUE(Tick().KeyboardPicture);
  EXPECT_TRUE(status.view().KeyboardPictureVisible);
  EXPECT_EQ(status.view().KeyboardPictureLeft, 640 - 150);
  EXPECT_FALSE(Tick().KeyboardPicture);

  in.AppActive = true;
  in.ModalOpen = true;
  EXPECT_FALSE(Tick().KeyboardPicture) << "a dialog of ours keeps the picture up";
  in.ModalOpen = false;
  EXPECT_TRUE(Tick().KeyboardPicture);
  EXPECT_FALSE(status.view().KeyboardPictureVisible);
  EXPECT_EQ(status.view().KeyboardPictureLeft, 0);
}

}  // namespace
