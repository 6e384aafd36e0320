// SPDX-License-Identifier: MIT
// The options file beside the configuration file, and what the main window
// does with it: loaded at start, written only when an option changes, the
// configuration file's 25 lines never touched by it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/config.h"
#include "settings/options.h"
#include "temp_dir.h"
#ifndef _WIN32
#include "as_ordinary_user.h"
#endif

namespace {

// Lines are ended the platform's way.
#ifdef _WIN32
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

// Adds kEol after every line, the last one included, to build the exact expected file text.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + kEol;
  return out;
}

// Each test gets its own temporary folder, and write asserts that the bytes landed before the test
// goes on.
struct OptionsFile : ::testing::Test {
  TempDir dir;
  std::string path() const { return dir.filePath("Skelbo64.ini"); }
  void write(const std::string& text) { ASSERT_TRUE(WriteBytes(path(), text)); }
  std::string read() const { return ReadBytes(path()); }
};

// The .cfg name becomes .ini in the same folder. On Windows backslashes become forward slashes;
// elsewhere a '..' step is resolved, so /tmp/x/../y becomes /tmp/y.
TEST(OptionsPathTest, BesideTheConfigurationFile) {
#ifdef _WIN32
  EXPECT_EQ(OptionsPath("C:/Users/u/AppData/Local/Skelbo64/Skelbo64.cfg"),
            "C:/Users/u/AppData/Local/Skelbo64/Skelbo64.ini");
  EXPECT_EQ(OptionsPath("C:\\x\\y\\Skelbo64.cfg"), "C:/x/y/Skelbo64.ini");
#else
  EXPECT_EQ(OptionsPath("/home/u/.config/Skelbo64.cfg"), "/home/u/.config/Skelbo64.ini");
  EXPECT_EQ(OptionsPath("/tmp/x/Skelbo64.cfg"), "/tmp/x/Skelbo64.ini");
  EXPECT_EQ(OptionsPath("/tmp/x/../y/Skelbo64.cfg"), "/tmp/y/Skelbo64.ini");
#endif
}

// A missing file is not an error. LoadOptions returns true and resets every field, so the
// reconnect and 5 set just before become false and 10000.
TEST_F(OptionsFile, MissingFileGivesTheDefaults) {
  Options o;
  o.reconnect = true;
  o.historyLines = 5;
  EXPECT_TRUE(LoadOptions(path(), o));
  EXPECT_EQ(o, Options{});
  EXPECT_FALSE(o.reconnect);
  EXPECT_FALSE(o.logTimestamps);
  EXPECT_EQ(o.historyLines, 10000);
}

TEST_F(OptionsFile, PartialFileKeepsTheDefaultsForTheRest) {
  write("[options]\nreconnect=true\n");
  Options o;
  EXPECT_TRUE(LoadOptions(path(), o));
  EXPECT_TRUE(o.reconnect);
  EXPECT_FALSE(o.logTimestamps);
  EXPECT_EQ(o.historyLines, 10000);
}

// The braces fill reconnect, logTimestamps and historyLines in that order. A bad value falls back
// only to its own default and makes the load return false, while the good values beside it still
// apply. 100000 is accepted, 100001 and -1 fall back to 10000, and 0 is kept. '1', 'on' and 'TRUE'
// all read as true.
TEST_F(OptionsFile, BadValuesFallBackOneByOne) {
  struct Case {
    const char* text;
    Options want;
    bool clean;  // what LoadOptions returns
  };
  const Case cases[] = {
      {"[options]\nreconnect=maybe\nlog_timestamps=true\nhistory_lines=500\n", {false, true, 500}, false},
      {"[options]\nreconnect=1\nlog_timestamps=yes please\nhistory_lines=100000\n", {true, false, 100000}, false},
      {"[options]\nreconnect=false\nlog_timestamps=on\nhistory_lines=100001\n", {false, true, 10000}, false},
      {"[options]\nreconnect=on\nhistory_lines=-1\n", {true, false, 10000}, false},
      {"[options]\nreconnect=true\nhistory_lines=lots\n", {true, false, 10000}, false},
      {"[options]\nreconnect=TRUE\nlog_timestamps=0\nhistory_lines=0\n", {true, false, 0}, true},
  };
  for (const Case& c : cases) {
    write(c.text);
    Options o;
    EXPECT_EQ(LoadOptions(path(), o), c.clean) << c.text;
    EXPECT_EQ(o, c.want) << c.text;
  }
}

// enter_sends maps cr to 0, lf to 1 and crlf to 2 regardless of case. The unknown 'lfcr' and
// 'sometimes' keep their defaults and clear the clean result, yet implicit_lf=on after them is
// still read.
TEST_F(OptionsFile, LineEndKeys) {
  struct Case {
    const char* text;
    bool implicitCr, implicitLf;
    int enterSends;
    bool clean;
  };
  const Case cases[] = {
      {"[options]\n", false, false, 0, true},
      {"[options]\nimplicit_cr=true\nimplicit_lf=0\nenter_sends=crlf\n", true, false, 2, true},
      {"[options]\nimplicit_lf=yes\nenter_sends=LF\n", false, true, 1, true},
      {"[options]\nenter_sends=cr\n", false, false, 0, true},
      {"[options]\nimplicit_cr=sometimes\nenter_sends=lfcr\nimplicit_lf=on\n", false, true, 0, false},
  };
  for (const Case& c : cases) {
    write(c.text);
    Options o;
    EXPECT_EQ(LoadOptions(path(), o), c.clean) << c.text;
    EXPECT_EQ(o.implicitCr, c.implicitCr) << c.text;
    EXPECT_EQ(o.implicitLf, c.implicitLf) << c.text;
    EXPECT_EQ(o.enterSends, c.enterSends) << c.text;
  }
  // Saving writes every key, false values included, and writes enterSends 2 as the word crlf.
  Options o;
  o.implicitLf = true;
  o.enterSends = 2;
  ASSERT_TRUE(SaveOptions(path(), o));
  const std::string text = read();
  EXPECT_NE(text.find("implicit_cr=false" + kEol), std::string::npos) << text;
  EXPECT_NE(text.find("implicit_lf=true" + kEol), std::string::npos) << text;
  EXPECT_NE(text.find("enter_sends=crlf" + kEol), std::string::npos) << text;
}

// Each load starts from the defaults, so an unknown name such as vt100 yields Board, not the Xterm
// set before. Spaces around the value and letter case are ignored.
TEST_F(OptionsFile, EmulationKey) {
  struct Case {
    const char* text;
    Emulation want;
    bool clean;
  };
  const Case cases[] = {
      {"[options]\n", Emulation::Board, true},
      {"[options]\nemulation=xterm\n", Emulation::Xterm, true},
      {"[options]\nemulation= XTerm \n", Emulation::Xterm, true},
      {"[options]\nemulation=board\n", Emulation::Board, true},
      {"[options]\nemulation=vt100\nreconnect=true\n", Emulation::Board, false},
  };
  for (const Case& c : cases) {
    write(c.text);
    Options o;
    o.emulation = Emulation::Xterm;  // whatever was there before
    EXPECT_EQ(LoadOptions(path(), o), c.clean) << c.text;
    EXPECT_EQ(o.emulation, c.want) << c.text;
  }
  // Written as the word, read back the same; a change of it alone is a change.
  Options o;
  o.emulation = Emulation::Xterm;
  EXPECT_NE(o, Options{});
  ASSERT_TRUE(SaveOptions(path(), o));
  EXPECT_NE(read().find("emulation=xterm" + kEol), std::string::npos) << read();
  Options back;
  EXPECT_TRUE(LoadOptions(path(), back));
  EXPECT_EQ(back.emulation, Emulation::Xterm);
  EXPECT_EQ(back, o);
}

// Options{true, true, 123} sets reconnect, logTimestamps and historyLines. The save keeps the
// unknown section and key, and writes sections and keys in alphabetical order with a blank line
// between sections.
TEST_F(OptionsFile, RoundTripAndOtherKeysKept) {
  write("[options]\nfuture_key=42\n[elsewhere]\nx=y\n");
  const Options o{true, true, 123};
  ASSERT_TRUE(SaveOptions(path(), o));
  Options back;
  EXPECT_TRUE(LoadOptions(path(), back));
  EXPECT_EQ(back, o);
  // Sections and keys in order, the unknown ones kept.
  EXPECT_EQ(read(), Lines({"[elsewhere]", "x=y", "", "[options]", "emulation=board", "enter_sends=cr",
                           "future_key=42", "history_lines=123", "implicit_cr=false", "implicit_lf=false",
                           "log_timestamps=true", "reconnect=true"}));
  // No temporary file is left beside it.
  EXPECT_EQ(dir.files(), std::vector<std::string>{"Skelbo64.ini"});
}

TEST_F(OptionsFile, AFailedWriteLeavesTheOldFile) {
  write("[options]\nreconnect=true\n");
  const std::string before = read();
  // The folder takes no new files: the temporary file cannot be made.
  namespace fs = std::filesystem;
  const fs::perms rx = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.path(), rx);
  std::string why;
  bool saved = true;
#ifdef _WIN32
  saved = SaveOptions(path(), Options{}, &why);
#else
  AsOrdinaryUser([&] { saved = SaveOptions(path(), Options{}, &why); });
#endif
  // Permissions are restored before any check or skip, so later writes and removal of the folder
  // are not blocked. If this user can write there anyway, the save succeeds and the test is
  // skipped.
  fs::permissions(dir.path(), fs::perms::owner_all);
  if (saved) GTEST_SKIP() << "the folder's permissions do not hold for this user";
  // The reason is the system's error text for the temporary file that could not be made. The old
  // file and the folder's single entry stay as they were.
  EXPECT_EQ(why, "Permission denied");
  EXPECT_EQ(read(), before);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"Skelbo64.ini"});
}

TEST_F(OptionsFile, CreatesItsFolderAndLeavesTheConfigurationFileAlone) {
  const std::string folder = dir.filePath("new/sub");
  Settings s;
  s.LastPort = "/dev/ttyACM0";
  // The nested new/sub folder does not exist yet, so this save must create it. The configuration
  // bytes are kept to compare once the options are written beside them.
  ASSERT_TRUE(SaveConfig(folder + "/Skelbo64.cfg", s, {}));
  const std::string before = ReadBytes(folder + "/Skelbo64.cfg");

  ASSERT_TRUE(SaveOptions(OptionsPath(folder + "/Skelbo64.cfg"), Options{true, false, 7}));
  EXPECT_EQ(ReadBytes(folder + "/Skelbo64.cfg"), before);
  size_t lines = 0;
  // Counts CRLF pairs, stepping past each one by two, so a 25-line configuration has 25 of them.
  for (size_t i = before.find("\r\n"); i != std::string::npos; i = before.find("\r\n", i + 2)) ++lines;
  EXPECT_EQ(lines, 25u);
  Settings back;
  EXPECT_TRUE(LoadConfig(folder + "/Skelbo64.cfg", back));
  EXPECT_EQ(back.LastPort, "/dev/ttyACM0");
}

}  // namespace
