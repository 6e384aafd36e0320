// SPDX-License-Identifier: MIT
// The log file: what reaches the screen, as the screen shows it; the CR
// flush; silent stop on a failed write; the create and append errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/screen.h"
#include "engine/term_state.h"
#include "serial/errors.h"
#include "serial/link.h"
#include "transfer/log.h"

namespace {

// A local date and time as the wall clock would read it.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second,
                                                int ms = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(ms);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class LogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    link = std::make_unique<Link>();
    log = std::make_unique<LogFile>(st, *link);
    path = testing::TempDir() + "skelbo_log_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::remove(path.c_str());
  }
  void Feed(std::string_view bytes) {
    for (char c : bytes) log->LogChar(uint8_t(c));
  }
  TermState st;
  std::unique_ptr<Link> link;
  std::unique_ptr<LogFile> log;
  std::string path;
};

// The xterm emulation's log: what a shell session sends, with its escape
// sequences and control strings, in pieces that split them.
TEST_F(LogFixture, XtermLogKeepsTheTextWithoutSequencesAcrossPieces) {
  log->timestamps = true;
  log->clock = [] { return LocalTime(2024, 5, 1, 14, 3, 7, 250); };
  log->StartLog(path);
  const std::string_view pieces[] = {
      "\x1b]0;user@board: ~\x07\x1b[01;32muser@board\x1b[00m:~$ ls\r\n",
      "\x1bP1$r0m\x1b\\caf\xc3\xa9\t\x1b[1",  // a status string, UTF-8, a CSI cut in two
      ";31mred\x1b[m\x08\x07\x1b]2;cut", " title\x1b", "\\\x1b(0q\x1b(B\x1b" "7\x1b#8!\r\n",
      "\x1b[1\x18x\x1b]0;cancelled\x1ay\r\n",  // CAN and SUB end a sequence
  };
  for (std::string_view p : pieces) log->LogXterm(reinterpret_cast<const uint8_t*>(p.data()), p.size());
  log->StopLog();
  const std::string stamp = "[2024-05-01 14:03:07.250] ";
  EXPECT_EQ(ReadFile(path), stamp + "user@board:~$ ls\r\n" + stamp + "caf\xc3\xa9\tredq!\r\n" + stamp + "xy\r\n");
}

TEST_F(LogFixture, KeepsPrintablesAndLineLayoutOnly) {
  EXPECT_FALSE(st.Logging);
  log->StartLog(path);
  ASSERT_TRUE(st.Logging);
  Feed("AB\tC\x07\x08\xC8\x1b\x7f\x0b\x0c\r\n");
  // Flushed at the CR, before any close.
  EXPECT_EQ(ReadFile(path), "AB\tC\r");
  log->StopLog();
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(ReadFile(path), "AB\tC\r\n");
  Feed("more");  // not logging: nothing written
  EXPECT_EQ(ReadFile(path), "AB\tC\r\n");
}

TEST_F(LogFixture, StartOverwritesAndResumeAppends) {
  {
    std::ofstream f(path);
    f << "old contents";
  }
  log->StartLog(path);
  Feed("one\r\n");
  log->StopLog();
  EXPECT_EQ(ReadFile(path), "one\r\n");
  log->ResumeLog();
  EXPECT_TRUE(st.Logging);
  Feed("two\r\n");
  log->StopLog();
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
  EXPECT_EQ(link->PendingError.load(), 0);
}

TEST_F(LogFixture, CancelledDialogAndResumeWithoutANameDoNothing) {
  log->StartLog("");
  EXPECT_FALSE(st.Logging);
  log->ResumeLog();
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(link->PendingError.load(), 0);
}

TEST_F(LogFixture, CreateFailureRaisesSeven) {
  log->StartLog("/nonexistent/dir/log.txt");
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(link->PendingError.load(), kErrLogCreate);
  EXPECT_EQ(log->FileName(), "/nonexistent/dir/log.txt");
}

TEST_F(LogFixture, AppendToAVanishedFileRaisesSix) {
  log->StartLog(path);
  log->StopLog();
  std::remove(path.c_str());
  log->ResumeLog();
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(link->PendingError.load(), kErrLogAppend);
  struct stat sb;
  EXPECT_NE(::stat(path.c_str(), &sb), 0);  // not created again
}

TEST_F(LogFixture, FailedWriteStopsLoggingSilently) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  log->StartLog("/dev/full");
  ASSERT_TRUE(st.Logging);
  Feed("abc");
  EXPECT_TRUE(st.Logging);  // still in the buffer
  Feed("\r");               // the flush fails
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(link->PendingError.load(), 0);
  Feed("x\r");  // and nothing more is tried
  EXPECT_FALSE(st.Logging);
}

TEST_F(LogFixture, ClosingALogWhoseEndCannotBeWrittenReportsTheWriteError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // A line not yet ended waits in the buffer; stopping must write it out,
  // and a full disk makes that fail.
  log->StartLog("/dev/full");
  ASSERT_TRUE(st.Logging);
  Feed("abc");
  log->StopLog();
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(link->PendingError.load(), kErrLogWrite);
  EXPECT_NE(PendingErrorText(kErrLogWrite, {}, "/dev/full").find("/dev/full"), std::string::npos);

  // The same when another log replaces it, and when the log is resumed.
  link->PendingError = 0;
  log->StartLog("/dev/full");
  Feed("def");
  log->StartLog(path);
  EXPECT_EQ(link->PendingError.load(), kErrLogWrite);
  EXPECT_TRUE(st.Logging);

  // A log that closes cleanly says nothing.
  link->PendingError = 0;
  Feed("ghi");
  log->StopLog();
  EXPECT_EQ(link->PendingError.load(), 0);
  EXPECT_EQ(ReadFile(path), "ghi");
}

TEST_F(LogFixture, ScreenOutputIsLoggedAsShown) {
  Palette pal = DefaultPalette;
  Screen screen(st, pal);
  screen.setFontMetrics("monospace", 8, 16);
  screen.logChar = [this](uint8_t b) { log->LogChar(b); };
  log->StartLog(path);
  // What EmitChar gets once the escape interpreter has taken out 'ESC [1m'.
  screen.EmitText("AB");
  screen.EmitText("C\r\n");
  screen.EmitText("x\ty\x07\x08\xC8z\r\n");
  log->StopLog();
  EXPECT_EQ(ReadFile(path), "ABC\r\nx\tyz\r\n");
  // The backspace puts byte 200 over the y: the screen shows it, the log not.
  EXPECT_EQ(screen.gridRow(2).substr(0, 11), "x       ?z ");
}

// A clock that moves on 1.5 s at each reading.
struct FakeClock {
  std::chrono::system_clock::time_point t = LocalTime(2024, 2, 29, 23, 59, 58, 7);
  std::chrono::system_clock::time_point operator()() {
    const auto now = t;
    t += std::chrono::milliseconds(1500);
    return now;
  }
};

TEST(LogStamp, LocalTimeWithMilliseconds) {
  EXPECT_EQ(LogStamp(LocalTime(2024, 2, 29, 23, 59, 58, 7)), "[2024-02-29 23:59:58.007] ");
  EXPECT_EQ(LogStamp(LocalTime(2025, 1, 2, 3, 4, 5)), "[2025-01-02 03:04:05.000] ");
}

TEST_F(LogFixture, TimeStampsStartEachLineCutAtCr) {
  log->timestamps = true;
  log->clock = FakeClock();
  log->StartLog(path);
  // CR LF ends a line; an empty line gets no stamp; a lone LF does not cut;
  // a BEL or ESC alone writes nothing, so it stamps nothing.
  Feed("10 PRINT\r\n\r\n\x07\x1b" "20 GOTO 10\nagain\rlast\tline\r");
  Feed("tail");
  log->StopLog();
  EXPECT_EQ(ReadFile(path),
            "[2024-02-29 23:59:58.007] 10 PRINT\r\n\r\n"
            "[2024-02-29 23:59:59.507] 20 GOTO 10\nagain\r"
            "[2024-03-01 00:00:01.007] last\tline\r"
            "[2024-03-01 00:00:02.507] tail");
}

TEST_F(LogFixture, TimeStampsSwitchedOnMidLineBeginWithTheNextLine) {
  log->clock = FakeClock();
  log->StartLog(path);
  Feed("abc");
  log->timestamps = true;
  Feed("def\r\nghi\r\n");
  log->StopLog();
  log->ResumeLog();  // a resumed log starts a line
  Feed("jkl");
  log->StopLog();
  EXPECT_EQ(ReadFile(path),
            "abcdef\r\n[2024-02-29 23:59:58.007] ghi\r\n[2024-02-29 23:59:59.507] jkl");
}

// Stopped in the middle of a line and resumed: what comes after the resume
// is a line of its own in the stamped log, so it carries its own stamp.
TEST_F(LogFixture, ResumedMidLineStartsAStampedLine) {
  log->timestamps = true;
  log->clock = FakeClock();
  log->StartLog(path);
  Feed("READY\r\nabc");
  log->StopLog();
  log->ResumeLog();
  ASSERT_TRUE(st.Logging);
  Feed("def\r\n");
  log->StopLog();
  EXPECT_EQ(ReadFile(path),
            "[2024-02-29 23:59:58.007] READY\r\n[2024-02-29 23:59:59.507] abc"
            "[2024-03-01 00:00:01.007] def\r\n");
}

TEST_F(LogFixture, WithoutTimeStampsTheBytesAreUnchanged) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  all += "\r\nline\rline\n";
  int readings = 0;
  log->clock = [&readings] {
    ++readings;
    return std::chrono::system_clock::now();
  };
  log->StartLog(path);
  Feed(all);
  log->StopLog();
  std::string expected;
  for (char c : all)
    if (c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126)) expected.push_back(c);
  EXPECT_EQ(ReadFile(path), expected);
  EXPECT_EQ(readings, 0);
}

}  // namespace
