// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include "file_size_limit.h"
#endif
#include "temp_dir.h"
#ifndef _WIN32
#include "as_ordinary_user.h"
#endif
#include "settings/colours.h"
#include "settings/config.h"

namespace {

const std::vector<std::string> kDefaultLines = {
    "v5",       "",         "0",        "8-N-1",    "Terminal", "9",        "7",
    "0",        "50",       "0x000000", "0x000080", "0x008000", "0x008080", "0x800000",
    "0x800080", "0x808000", "0xC0C0C0", "0x808080", "0x0000FF", "0x00FF00", "0x00FFFF",
    "0xFF0000", "0xFF00FF", "0xFFFF00", "0xFFFFFF",
};

// Every line, the last included, gets `end`. The CR LF default matches what SaveConfig writes.
std::string Join(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// The default file with line `n` (1-based) replaced.
std::string With(std::vector<std::pair<int, std::string>> changes) {
  // `n` is 1-based and must lie in 1..25. Indexing outside the copied vector is undefined.
  auto lines = kDefaultLines;
  for (auto& [n, text] : changes) lines[size_t(n - 1)] = text;
  return Join(lines);
}

// The first `n` lines of the default file.
std::string Cut(int n) {
  // `n` must not exceed 25. Each kept line still ends in CR LF, so the file is cut cleanly after
  // line `n`.
  return Join(std::vector<std::string>(kDefaultLines.begin(), kDefaultLines.begin() + n));
}

// Each test gets its own temporary folder, and path() is the configuration file inside it.
class ConfigFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path() const { return dir.path() + "/Skelbo64.cfg"; }
  void Write(const std::string& bytes, const std::string& p = {}) {
    ASSERT_TRUE(WriteBytes(p.empty() ? path() : p, bytes));
  }
  std::string Read(const std::string& p = {}) { return ReadBytes(p.empty() ? path() : p); }
};

// Settings worth comparing, with a readable name on failure.
void ExpectSame(const Settings& got, const Settings& want, const char* name) {
  // Only the fields below are compared; any other Settings members are ignored.
  EXPECT_EQ(got.LastPort, want.LastPort) << name;
  EXPECT_EQ(got.LastBaud, want.LastBaud) << name;
  EXPECT_EQ(got.LastFormat, want.LastFormat) << name;
  EXPECT_EQ(got.FontName, want.FontName) << name;
  EXPECT_EQ(got.FontSize, want.FontSize) << name;
  EXPECT_EQ(got.DefaultFg, want.DefaultFg) << name;
  EXPECT_EQ(got.SwapBlackWhite, want.SwapBlackWhite) << name;
  EXPECT_EQ(got.DimMode, want.DimMode) << name;
  EXPECT_EQ(got.BellVolume, want.BellVolume) << name;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got.Pal[size_t(i)], want.Pal[size_t(i)]) << name << " entry " << i;
}

// A null `expect` means a default Settings is expected.
struct LoadCase {
  const char* name;
  std::string text;
  bool ok;
  void (*expect)(Settings&);  // edits a default Settings into the expected one
};

Settings Expected(void (*edit)(Settings&)) {
  Settings s;
  if (edit) edit(s);
  return s;
}

// Several fields differ from the defaults, so a load or save that wrongly touches them shows up.
const Settings kNonDefault = [] {
  Settings s;
  s.LastPort = "/dev/ttyUSB0";
  s.LastBaud = 115200;
  s.LastFormat = "7-E-2";
  s.FontName = "DejaVu Sans Mono";
  s.FontSize = 12;
  s.DefaultFg = 2;
  s.DimMode = Dimming::Bright2;
  s.BellVolume = 80;
  s.Pal[3] = 0x123456;
  return s;
}();

// Each case loads into a fresh default Settings and checks both the result and the fields. A
// failed load may still have filled the lines before the failure.
TEST_F(ConfigFile, LoadTable) {
  const std::vector<LoadCase> cases = {
      {"all defaults", Join(kDefaultLines), true, nullptr},
      {"LF line ends", Join(kDefaultLines, "\n"), true, nullptr},
      {"last line without end", Join(kDefaultLines).substr(0, Join(kDefaultLines).size() - 2), true, nullptr},
      {"values", With({{2, "  /dev/ttyUSB0 \t"}, {3, "115200 baud"}, {4, " 7-E-2"}, {5, "Courier New "},
                       {6, "12"}, {7, "3"}, {8, "1"}, {9, "80"}}),
       true,
       [](Settings& s) {
         s.LastPort = "/dev/ttyUSB0";
         s.LastBaud = 115200;
         s.LastFormat = "7-E-2";
         s.FontName = "Courier New";
         s.FontSize = 12;
         s.DefaultFg = 3;
         s.DimMode = Dimming::Bright1;
         s.BellVolume = 80;
       }},
      {"version in other case", With({{1, "V5"}, {2, "COM3"}}), false, nullptr},
      {"version with trailing blank", With({{1, "v5 "}, {2, "COM3"}}), false, nullptr},
      {"older version", With({{1, "v4"}, {2, "COM3"}}), false, nullptr},
      {"empty file", "", false, nullptr},
      {"swap B/W", With({{7, "8"}}), true,
       [](Settings& s) {
         s.SwapBlackWhite = true;
         s.Pal[0] = 0xFFFFFF;
         s.Pal[15] = 0x000000;
       }},
      {"colour 0", With({{7, "0"}}), true, nullptr},
      {"colour 9", With({{7, "9"}}), true, nullptr},
      {"colour 1", With({{7, "1"}}), true, [](Settings& s) { s.DefaultFg = 1; }},
      {"dim -1", With({{8, "-1"}}), true, nullptr},
      {"dim 3", With({{8, "3"}}), true, nullptr},
      {"dim 2", With({{8, "2"}}), true, [](Settings& s) { s.DimMode = Dimming::Bright2; }},
      {"bell 250", With({{9, "250"}}), true, [](Settings& s) { s.BellVolume = 100; }},
      {"bell -5", With({{9, "-5"}}), true, [](Settings& s) { s.BellVolume = 0; }},
      {"font size unchecked", With({{6, "-3"}}), true, [](Settings& s) { s.FontSize = -3; }},
      {"long format", With({{4, "8-N-1-extra"}}), true, nullptr},
      {"decimal and hex colours", With({{10, "255"}, {11, "$0000ff"}, {12, " 0x0000FF "}}), true,
       [](Settings& s) { s.Pal[0] = s.Pal[1] = s.Pal[2] = 0x0000FF; }},
      {"word in a palette line", With({{2, "COM3"}, {3, "9600"}, {7, "8"}, {9, "10"}, {10, "0x111111"}, {14, "red"}}),
       false,
       [](Settings& s) {
         // Everything before the bad line stays, palette lines included;
         // the caller then puts back the default palette.
         s.LastPort = "COM3";
         s.LastBaud = 9600;
         s.DefaultFg = 7;
         s.SwapBlackWhite = true;
         s.BellVolume = 10;
         s.Pal[0] = 0x111111;
       }},
      {"word for the baud", With({{2, "COM3"}, {3, "fast"}, {4, "7-E-1"}}), false,
       [](Settings& s) { s.LastPort = "COM3"; }},
      {"empty baud line", With({{3, ""}, {4, "7-E-1"}}), false, nullptr},
      {"cut after line 9", Cut(9), false, nullptr},
      {"cut after line 24", Cut(24), false, nullptr},
      {"cut after line 4", Join({"v5", "COM3", "9600", "7-O-2"}),
       false,
       [](Settings& s) {
         s.LastPort = "COM3";
         s.LastBaud = 9600;
         s.LastFormat = "7-O-2";
       }},
  };
  for (const auto& c : cases) {
    Write(c.text);
    Settings got;
    // Worked rows: fields are trimmed, and "115200 baud" yields 115200. The version must be
    // exactly "v5", or nothing is read. Colour 8 sets the swap and exchanges Pal[0] and Pal[15].
    // Colours 0 and 9, and dimming -1 and 3, keep the defaults. The bell is held to 0..100. The
    // font size is taken unchecked. A palette line accepts decimal, "$" hex or "0x" hex.
    EXPECT_EQ(LoadConfig(path(), got), c.ok) << c.name;
    ExpectSame(got, Expected(c.expect), c.name);
  }
}

TEST_F(ConfigFile, CutAfterLine9KeepsTheSettingsBeforeIt) {
  auto lines = kDefaultLines;
  lines[1] = "COM7";
  lines[2] = "57600";
  lines[6] = "4";
  lines[7] = "1";
  lines[8] = "33";
  lines.resize(9);
  Write(Join(lines));
  Settings s;
  EXPECT_FALSE(LoadConfig(path(), s));
  EXPECT_EQ(s.LastPort, "COM7");
  EXPECT_EQ(s.LastBaud, 57600);
  EXPECT_EQ(s.DefaultFg, 4);
  EXPECT_EQ(s.DimMode, Dimming::Bright1);
  EXPECT_EQ(s.BellVolume, 33);
  EXPECT_EQ(s.Pal, DefaultPalette);
}

// A missing file returns false and leaves every compared field as it was.
TEST_F(ConfigFile, MissingFileLoadsNothing) {
  Settings s = kNonDefault;
  EXPECT_FALSE(LoadConfig(path(), s));
  ExpectSame(s, kNonDefault, "missing");
}

// Saving the defaults must give the exact bytes of kDefaultLines.
TEST_F(ConfigFile, DefaultsSaveToTheExactBytes) {
  Settings s;
  ASSERT_TRUE(SaveConfig(path(), s, nullptr));
  EXPECT_EQ(Read(), Join(kDefaultLines));
}

TEST_F(ConfigFile, SwapIsSavedUninvertedAsEight) {
  Settings s;
  TermState st;
  Palette pal = DefaultPalette;
  SelectFontColour(8, st, pal, s.SwapBlackWhite);
  CollectSettings(s, st, pal);
  ASSERT_EQ(s.Pal[0], 0xFFFFFFu);
  ASSERT_TRUE(SaveConfig(path(), s, nullptr));
  EXPECT_EQ(Read(), With({{7, "8"}}));
}

// Hex is written with at least six digits and more when needed. 0xABC becomes 0x000ABC, and
// 0x1234567 keeps all seven digits.
TEST_F(ConfigFile, WidePaletteValuesKeepAllDigits) {
  Settings s;
  s.Pal[1] = 0xABC;
  s.Pal[2] = 0x1234567;
  const std::string text = ConfigText(s);
  EXPECT_NE(text.find("\r\n0x000ABC\r\n0x1234567\r\n"), std::string::npos);
}

TEST_F(ConfigFile, LoadSaveRoundTripLeavesTheFileUnchanged) {
  const std::vector<std::string> texts = {
      Join(kDefaultLines),
      With({{2, "/dev/ttyACM0"}, {3, "230400"}, {4, "8-E-1"}, {5, "DejaVu Sans Mono"}, {6, "14"}, {7, "8"},
            {8, "2"}, {9, "0"}, {10, "0x102030"}, {25, "0xFEDCBA"}}),
      With({{7, "5"}, {17, "0x0000AB"}}),
  };
  for (const auto& text : texts) {
    Write(text);
    Settings s;
    ASSERT_TRUE(LoadConfig(path(), s));
    // Through the terminal state and back, as the window does it.
    TermState st;
    // Zeroed, so every palette entry saved afterwards must have come through ApplySettings.
    Palette pal{};
    ApplySettings(s, st, pal);
    Settings back = s;
    CollectSettings(back, st, pal);
    ASSERT_TRUE(SaveConfig(path(), back, nullptr));
    EXPECT_EQ(Read(), text);
  }
}

// Missing parent folders, three levels here, are made before the file is written.
TEST_F(ConfigFile, FolderIsCreatedWithParents) {
  const std::string deep = dir.path() + "/a/b/c/Skelbo64.cfg";
  ASSERT_TRUE(SaveConfig(deep, Settings{}, nullptr));
  EXPECT_EQ(Read(deep), Join(kDefaultLines));
}

TEST_F(ConfigFile, UncreatableFolderGivesItsMessage) {
  // A regular file where a folder should be: no folder can be made there,
  // whoever runs the test.
  Write("old", dir.path() + "/blocker");
  const std::string folder = dir.path() + "/blocker/sub";
  std::vector<std::string> messages;
  EXPECT_FALSE(SaveConfig(folder + "/Skelbo64.cfg", Settings{}, [&](const std::string& m) { messages.push_back(m); }));
  ASSERT_EQ(messages.size(), 1u);
  // The message text, with its CR and six-space padding, is checked exactly. The blocking file
  // must be untouched.
  EXPECT_EQ(messages[0], "\r      Failed to create config directory:      \r      " + folder + "      \r");
  EXPECT_EQ(Read(dir.path() + "/blocker"), "old");
}

TEST_F(ConfigFile, ReadOnlyFileGivesItsMessageAndStaysUnchanged) {
  Write("old settings\r\n");
  // Leaves no write permission for anyone, so the save must fail and report why.
  std::filesystem::permissions(path(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  std::vector<std::string> messages;
  EXPECT_FALSE(SaveConfig(path(), kNonDefault, [&](const std::string& m) { messages.push_back(m); }));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "\r      Failed to write to config file:      \r      " + path() +
                             "      \r      the file is read-only      \r");
  EXPECT_EQ(Read(), "old settings\r\n");
}

#ifndef _WIN32
TEST_F(ConfigFile, WriteFailingHalfWayKeepsTheOldFile) {
  // A file-size limit smaller than the new file makes the write fail part
  // way through, even for root. The old settings must survive whole.
  Settings old = kNonDefault;
  ASSERT_TRUE(SaveConfig(path(), old, nullptr));
  const std::string before = Read();

  Settings next;
  next.FontName = std::string(400, 'x');  // well past the limit
  std::vector<std::string> messages;
  bool ok = true;
  {
    // Scoped so that the reads and cleanup after it are not bound by the 100-byte limit.
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.ok());
    ok = SaveConfig(path(), next, [&](const std::string& m) { messages.push_back(m); });
  }

  // On failure, prints the file's size to show whether it was cut short.
  EXPECT_FALSE(ok) << Read().size();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Failed to write to config file:"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("File too large"), std::string::npos) << messages[0];
  EXPECT_EQ(Read(), before);
  // Nothing left behind beside it.
  EXPECT_EQ(dir.files(), std::vector<std::string>{"Skelbo64.cfg"});
}

// The new file keeps the old one's permissions; a link to the file stays a
// link and the file it names gets the new text.
TEST_F(ConfigFile, RewriteKeepsPermissionsAndLinks) {
  namespace fs = std::filesystem;
  // The first save creates the file; its permissions are then narrowed so the second save can show
  // they are kept.
  ASSERT_TRUE(SaveConfig(path(), Settings{}, nullptr));
  fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(SaveConfig(path(), kNonDefault, nullptr));
  EXPECT_EQ(fs::status(path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const std::string link = dir.path() + "/link.cfg";
  fs::create_symlink(path(), link);
  // Saving through the link must write the defaults into the target and keep `link` a symbolic
  // link.
  ASSERT_TRUE(SaveConfig(link, Settings{}, nullptr));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(), Join(kDefaultLines));
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"Skelbo64.cfg", "link.cfg"}));
}

// In a folder that takes no new files an existing writable file is written
// in place, so the settings are not lost.
TEST_F(ConfigFile, FolderWithoutRoomForANewFileIsWrittenInPlace) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(SaveConfig(path(), Settings{}, nullptr));
  // The folder gets read and search rights but no write right, so no new file can be made beside
  // the configuration file.
  fs::permissions(path(), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  bool saved = false;
  std::vector<std::string> messages;
  // Runs as an ordinary user because root ignores permission bits, which would let a new file be
  // made anyway.
  const bool ran = AsOrdinaryUser([&] {
    saved = SaveConfig(path(), kNonDefault, [&](const std::string& m) { messages.push_back(m); });
  });
  // Write access is restored before any skip or check, so the temporary folder can still be
  // removed.
  fs::permissions(dir.path(), fs::perms::owner_all);
  if (!ran) GTEST_SKIP() << "no ordinary user to run as";
  EXPECT_TRUE(saved) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"Skelbo64.cfg"});
  Settings back;
  EXPECT_TRUE(LoadConfig(path(), back));
  ExpectSame(back, kNonDefault, "in place");
}
#endif

// Start-up order: configuration file, then the palette file beside the
// program, which wins over the configuration's palette.
TEST_F(ConfigFile, StartUpPaletteSources) {
  // Line i of this palette file is "i entry", and the rows expect entry i to read as i (0, 5 and
  // 15).
  const std::string pal = dir.path() + "/skelbo.pal";
  std::string palText;
  for (int i = 0; i < 16; ++i) palText += std::to_string(i) + " entry\r\n";
  struct Case {
    const char* name;
    std::string config;  // empty: no file
    std::string palette;  // empty: no file
    bool swap;
    Rgb entry0, entry5, entry15;
    int messages;
  };
  const Case cases[] = {
      {"nothing at all", "", "", false, 0x000000, 0x800080, 0xFFFFFF, 0},
      {"config palette", With({{15, "0x010203"}}), "", false, 0x000000, 0x010203, 0xFFFFFF, 0},
      {"palette file wins", With({{15, "0x010203"}}), palText, false, 0, 5, 15, 0},
      {"palette file with swap", With({{7, "8"}, {15, "0x010203"}}), palText, true, 0xFFFFFF, 5, 0xFFFFF0, 0},
      {"bad config palette line", With({{7, "8"}, {12, "oops"}}), "", true, 0xFFFFFF, 0x800080, 0x000000, 0},
      {"bad palette file", With({{15, "0x010203"}}), "1\r\n2\r\n", false, 0x000000, 0x800080, 0xFFFFFF, 1},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path());
    std::filesystem::remove(pal);
    if (!c.config.empty()) Write(c.config);
    if (!c.palette.empty()) Write(c.palette, pal);
    Settings s;
    int messages = 0;
    // Counts the messages, because only the bad palette file is expected to produce one.
    LoadSettingsAtStart(path(), pal, s, [&](const std::string&) { ++messages; });
    EXPECT_EQ(s.SwapBlackWhite, c.swap) << c.name;
    EXPECT_EQ(s.Pal[0], c.entry0) << c.name;
    EXPECT_EQ(s.Pal[5], c.entry5) << c.name;
    EXPECT_EQ(s.Pal[15], c.entry15) << c.name;
    EXPECT_EQ(messages, c.messages) << c.name;
  }
}

// On Windows the path uses forward slashes only and ends in a Skelbo64 folder.
TEST(ConfigPathTest, PerUserConfigFolder) {
  const std::string path = ConfigPath("/opt/skelbo");
  EXPECT_TRUE(path.ends_with("/Skelbo64.cfg")) << path;
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
#ifdef _WIN32
  EXPECT_TRUE(path.ends_with("/Skelbo64/Skelbo64.cfg")) << path;
  EXPECT_EQ(path.find('\\'), std::string::npos) << path;
#endif
}

#ifndef _WIN32
// $XDG_CONFIG_HOME when it is an absolute path, else .config in the home
// folder.
TEST(ConfigPathTest, FollowsTheXdgConfigFolder) {
  // The environment is shared by the whole process, so both variables are saved here and restored
  // after the loop.
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* want;
  };
  for (const Case& c : {Case{"/x/conf", "/home/u", "/x/conf/Skelbo64.cfg"},
                        Case{nullptr, "/home/u", "/home/u/.config/Skelbo64.cfg"},
                        Case{"", "/home/u/", "/home/u/.config/Skelbo64.cfg"},
                        Case{"relative/conf", "/home/u", "/home/u/.config/Skelbo64.cfg"}}) {
    // Per the rows, an empty or relative XDG_CONFIG_HOME falls back to HOME/.config. A trailing
    // slash in HOME is not doubled.
    if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
    else unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", c.home, 1);
    EXPECT_EQ(ConfigPath("/opt/skelbo"), c.want) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
  }
  if (oldXdg) setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
}
#endif

}  // namespace
