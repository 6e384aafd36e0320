// SPDX-License-Identifier: MIT
// The paste engine driven tick by tick against the Link, with no port: each
// tick's queued bytes are taken straight out of TxRing, and the board's echo
// is played by setting LastRxTime and counting PasteCrCount down.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/status.h"
#include "manual_clock.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "transfer/paste.h"

namespace {

struct PrepareCase {
  const char* name;
  std::string in;
  bool keepCtrlZ;
  bool padTo128;
  std::string out;
};

void PrintTo(const PrepareCase& c, std::ostream* os) { *os << c.name; }

std::string Nuls(size_t n) { return std::string(n, '\0'); }

class PreparePasteTable : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PreparePasteTable, Normalises) {
  std::string text = GetParam().in;
  PreparePaste(text, GetParam().keepCtrlZ, GetParam().padTo128);
  EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreparePasteTable,
    ::testing::Values(
        PrepareCase{"ClipboardExample", "PRINT 1  \nEND", true, false, "PRINT 1\rEND\r"},
        PrepareCase{"CrLfLfIsOneCr", "\r\n\n", true, false, "\r"},
        PrepareCase{"CrLfCrLfIsTwoCr", "\r\n\r\n", true, false, "\r\r"},
        PrepareCase{"LfCrLf", "A\n\r\nB", true, false, "A\r\rB\r"},
        PrepareCase{"LeadingBlanksStay", "  \x01\x02 \t\x7f", true, false, "   \t\x7f\r"},
        // A line feed is a line end, and a line end is kept.
        PrepareCase{"LoneLineEndStays", " \x01\n  ", true, false, "\r"},
        PrepareCase{"OnlySpacesAndControls", "  \x01\x02  \x1b ", true, false, ""},
        PrepareCase{"Empty", "", true, false, ""},
        PrepareCase{"TopBitCleared", "\xC1\xE2" "c", true, false, "Abc\r"},
        // 0x8A loses its top bit first and then counts as a line feed.
        PrepareCase{"HighLfAfterCr", "A\r\x8A" "B", true, false, "A\rB\r"},
        PrepareCase{"SpacesBeforeEveryCr", "A   \r B \rC", true, false, "A\r B\rC\r"},
        PrepareCase{"TabBeforeLineEndStays", "A\t \r", true, false, "A\t\r"},
        PrepareCase{"ControlBetweenSpaceAndCr", "A \x07\r", true, false, "A\r"},
        PrepareCase{"CtrlZKeptForPaste", "RUN\x1a", true, false, "RUN\x1a"},
        PrepareCase{"CtrlZDroppedForXmodem", "RUN\x1a", false, false, "RUN\r"},
        PrepareCase{"CtrlZEndsWithoutCr", "A\x1a  ", true, false, "A\x1a"},
        PrepareCase{"XmodemPadsOneByte", "A", false, true, "A\r" + Nuls(126)},
        PrepareCase{"XmodemExactBlockNoPad", std::string(127, 'x'), false, true, std::string(127, 'x') + "\r"},
        PrepareCase{"XmodemOneOver", std::string(128, 'x'), false, true,
                    std::string(128, 'x') + "\r" + Nuls(127)},
        PrepareCase{"XmodemEmptyStaysEmpty", " \x1a\x04 ", false, true, ""},
        PrepareCase{"NulsRemovedBeforePadding", std::string("A\0B", 3), false, true, "AB\r" + Nuls(125)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinTextLines, EveryLineEndsInCrLf) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"abc", "abc\r\n"},
      {"abc\r\n", "abc\r\n"},
      {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},  // LF CR is two line ends
      {"a\r\n\r\n", "a\r\n\r\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JoinTextLines(in), out) << in;
}

TEST(ReadTextLines, MissingFileFails) {
  std::string out = "x";
  EXPECT_FALSE(ReadTextLines("/nonexistent/dir/file.bas", out));
  EXPECT_TRUE(out.empty());
}

class PasteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<Link>();
    link->setClock(clock);
    link->ConnState = LinkState::Online;
    paste = std::make_unique<PasteEngine>(st, *link);
  }

  // One transfer tick; returns what it queued.
  std::string Tick(int32_t baud = 38400) {
    interval = paste->Tick(interval, lastSeqTime, baud);
    uint8_t buf[kTxRingSize];
    const int32_t n = link->PeekTx(buf, kTxRingSize);
    link->ConsumeTx(n);
    return std::string(reinterpret_cast<char*>(buf), size_t(n));
  }
  // The first tick of a paste runs in character mode; afterwards pretend no
  // escape sequence has come for a long time.
  std::string FirstTickThenBurstMode() {
    std::string first = Tick();
    lastSeqTime = clock.Now() - 5000;
    return first;
  }
  void FreshRx() { link->LastRxTime = clock.Now(); }
  // The status strip's paste counter.
  std::string Counter() const { return PasteText(st.PastePos, paste->PasteSize); }

  ManualClock clock;
  TermState st;
  std::unique_ptr<Link> link;
  std::unique_ptr<PasteEngine> paste;
  int interval = PasteEngine::kIdleIntervalMs;
  uint64_t lastSeqTime = 0;
};

TEST_F(PasteFixture, StartPasteIgnoredWhileRunningAndEmptyStartsNothing) {
  EXPECT_FALSE(paste->StartPaste(" \x01\x1b  "));
  EXPECT_EQ(st.PastePos, 0);
  EXPECT_TRUE(paste->StartPaste("PRINT 1  \nEND"));
  EXPECT_EQ(st.PastePos, 1);
  EXPECT_EQ(paste->PasteBuffer, "PRINT 1\rEND\r");
  EXPECT_EQ(paste->PasteSize, 12);
  EXPECT_FALSE(paste->StartPaste("OTHER"));
  EXPECT_EQ(paste->PasteBuffer, "PRINT 1\rEND\r");
  paste->CancelPaste();
  EXPECT_EQ(st.PastePos, 0);
  EXPECT_EQ(paste->PasteSize, 0);
  EXPECT_TRUE(paste->PasteBuffer.empty());
}

TEST_F(PasteFixture, BurstsOf80AndWaitForTheEchoedLineFeed) {
  const std::string line1 = std::string(100, 'a') + "\r";
  const std::string line2 = std::string(10, 'b') + "\r";
  ASSERT_TRUE(paste->StartPaste(line1 + line2));
  FreshRx();
  EXPECT_EQ(FirstTickThenBurstMode(), "a");
  EXPECT_EQ(interval, PasteEngine::kRunIntervalMs);
  EXPECT_EQ(Tick(), std::string(80, 'a'));
  EXPECT_EQ(Tick(), std::string(19, 'a') + "\r");
  EXPECT_EQ(link->PasteCrCount.load(), 1);
  // The board is still talking but has not echoed the line end: wait.
  for (int i = 0; i < 3; ++i) {
    FreshRx();
    EXPECT_EQ(Tick(), "");
  }
  // The board echoes the line end; the serial worker counts it down.
  const uint8_t lf = '\n';
  link->Received(&lf, 1, clock.Now());
  FreshRx();
  EXPECT_EQ(Tick(), line2);
  EXPECT_EQ(st.PastePos, 113);
  EXPECT_EQ(Counter(), "[000000]");
  // The tick after the last byte ends the paste; the next one slows the transfer timer.
  link->PasteCrCount = 0;
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(st.PastePos, 0);
  EXPECT_EQ(interval, PasteEngine::kRunIntervalMs);
  Tick();
  EXPECT_EQ(interval, PasteEngine::kIdleIntervalMs);
}

TEST_F(PasteFixture, BurstsOf40AboveHighBaudRates) {
  ASSERT_TRUE(paste->StartPaste(std::string(100, 'a') + "\r"));
  FreshRx();
  FirstTickThenBurstMode();
  EXPECT_EQ(Tick(120000), std::string(80, 'a'));  // 120000 itself is not above
  paste->CancelPaste();
  ASSERT_TRUE(paste->StartPaste(std::string(100, 'a') + "\r"));
  FirstTickThenBurstMode();
  EXPECT_EQ(Tick(120001), std::string(40, 'a'));
  EXPECT_EQ(Tick(120001), std::string(40, 'a'));
  EXPECT_EQ(Tick(120001), std::string(19, 'a') + "\r");
}

TEST_F(PasteFixture, SilentBoardForgetsTheAwaitedEchoAfter180ms) {
  ASSERT_TRUE(paste->StartPaste("A\rB\r"));
  FreshRx();
  FirstTickThenBurstMode();
  EXPECT_EQ(Tick(), "\r");
  FreshRx();
  EXPECT_EQ(Tick(), "");
  link->LastRxTime = clock.Now() - 181;
  EXPECT_EQ(Tick(), "B\r");
}

TEST_F(PasteFixture, BurstEndsAtTabAndCtrlZ) {
  ASSERT_TRUE(paste->StartPaste("xA\tB\x1a" "C"));
  link->LastRxTime = clock.Now() - 1000;
  FirstTickThenBurstMode();
  EXPECT_EQ(Tick(), "A\t");
  EXPECT_EQ(Tick(), "B\x1a");
  EXPECT_EQ(Tick(), "C\r");
}

TEST_F(PasteFixture, CharacterModeSendsOneByteAndWaitsQuietAfterCr) {
  ASSERT_TRUE(paste->StartPaste("AB\rC"));
  link->LastRxTime = clock.Now() - 5000;
  // The first second of a paste is character mode.
  EXPECT_EQ(Tick(), "A");
  EXPECT_EQ(paste->PasteStartTime, lastSeqTime);
  EXPECT_EQ(Tick(), "B");
  EXPECT_EQ(Tick(), "\r");
  EXPECT_TRUE(paste->PasteCrWait);
  EXPECT_EQ(Tick(), "");
  clock.Advance(320);
  FreshRx();  // the board answers: wait on
  EXPECT_EQ(Tick(), "");
  clock.Advance(320);
  EXPECT_EQ(Tick(), "C");
  EXPECT_EQ(Counter(), "[000001]");
  EXPECT_EQ(Tick(), "\r");
  EXPECT_GE(paste->PasteLastTime, paste->PasteStartTime + 600);
  // The CR that ended this paste must not hold up the first byte of the next.
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(st.PastePos, 0);
  ASSERT_TRUE(paste->StartPaste("D"));
  EXPECT_EQ(Tick(), "D");
}

TEST_F(PasteFixture, EscapeSequenceDropsBackToCharacterMode) {
  ASSERT_TRUE(paste->StartPaste(std::string(30, 'a') + "\r"));
  link->LastRxTime = clock.Now() - 1000;
  FirstTickThenBurstMode();
  lastSeqTime = clock.Now();  // the board just sent a sequence
  EXPECT_EQ(Tick(), "a");
  EXPECT_EQ(Tick(), "a");
  lastSeqTime = clock.Now() - 1001;
  EXPECT_EQ(Tick(), std::string(27, 'a') + "\r");
}

TEST_F(PasteFixture, GoingOfflineCancelsAndOfflineLinkSendsNothing) {
  ASSERT_TRUE(paste->StartPaste("ABC"));
  EXPECT_EQ(Tick(), "A");
  link->ConnState = LinkState::Offline;
  EXPECT_EQ(Tick(), "");
  EXPECT_EQ(st.PastePos, 0);
  EXPECT_TRUE(paste->PasteBuffer.empty());
}

TEST_F(PasteFixture, RefusedBurstIsRetriedWithItsCrStillCounted) {
  ASSERT_TRUE(paste->StartPaste("A\rB\r"));
  link->LastRxTime = clock.Now() - 1000;
  FirstTickThenBurstMode();
  // Fill TxRing so that QueueTx refuses after its 200 ms.
  ASSERT_TRUE(link->QueueTx(std::string(200, 'z')));
  interval = paste->Tick(interval, lastSeqTime, 38400);
  EXPECT_EQ(st.PastePos, 2);
  EXPECT_EQ(link->PasteCrCount.load(), 1);
  link->ConsumeTx(link->TxWaiting());
  FreshRx();  // the counted CR holds the burst back...
  EXPECT_EQ(Tick(), "");
  link->LastRxTime = clock.Now() - 1000;  // ...until the line has been quiet
  EXPECT_EQ(Tick(), "\r");
}

TEST_F(PasteFixture, CounterOfAStartedPaste) {
  EXPECT_EQ(Counter(), "000000");
  ASSERT_TRUE(paste->StartPaste(std::string(1200000, 'x')));
  EXPECT_EQ(Counter(), "[999999]");
}

TEST(PasteFromFile, FileLinesArePreparedLikeTheClipboard) {
  const std::string path = testing::TempDir() + "paste_from_file.bas";
  {
    std::ofstream f(path, std::ios::binary);
    f << "10 PRINT \"HI\"   \n20 GOTO 10\r\n\r\n";
  }
  std::string text;
  ASSERT_TRUE(ReadTextLines(path, text));
  PreparePaste(text, true, false);
  EXPECT_EQ(text, "10 PRINT \"HI\"\r20 GOTO 10\r\r");
  std::remove(path.c_str());
}

}  // namespace

namespace {

TEST(PasteText, OneByteACharacterBeforeThePasteRules) {
  EXPECT_EQ(ToLatin1Text(u"ümlaut café"), "\xFCmlaut caf\xE9");
  // One "?" for each character without a Latin-1 form, also beyond 16 bits.
  EXPECT_EQ(ToLatin1Text(u"€ 😀 x"), "? ? x");
  std::string text = ToLatin1Text(u"ümlaut café");
  PreparePaste(text, true, false);
  EXPECT_EQ(text, "|mlaut cafi\r");
}

TEST(PasteText, FilesInUtf8AreConvertedAndSingleByteFilesKept) {
  const std::string path = testing::TempDir() + "paste_latin1.bas";
  for (const auto& [bytes, lines] : std::vector<std::pair<std::string, std::string>>{
           {"10 PRINT \"caf\xC3\xA9\"\n", "10 PRINT \"caf\xE9\"\r\n"},  // UTF-8
           {"10 PRINT \"\xE2\x82\xAC\"\n", "10 PRINT \"?\"\r\n"},
           {"10 PRINT \"caf\xE9\"\n", "10 PRINT \"caf\xE9\"\r\n"},  // already one byte each
       }) {
    {
      std::ofstream f(path, std::ios::binary);
      f << bytes;
    }
    std::string text;
    ASSERT_TRUE(ReadTextLines(path, text));
    EXPECT_EQ(text, lines) << bytes;
  }
  std::remove(path.c_str());
}

}  // namespace
