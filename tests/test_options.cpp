// SPDX-License-Identifier: MIT
// The options file beside the configuration file, and what the main window
// does with it: loaded at start, written only when an option changes, the
// configuration file's 25 lines never touched by it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "settings/config.h"
#include "settings/options.h"

namespace {

struct OptionsFile : ::testing::Test {
  QTemporaryDir dir;
  QString path() const { return dir.filePath("Skelbo64.ini"); }
  void write(const QByteArray& text) {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QByteArray read() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST(OptionsPathTest, BesideTheConfigurationFile) {
  EXPECT_EQ(OptionsPath("/home/u/.config/Skelbo64.cfg"), "/home/u/.config/Skelbo64.ini");
  EXPECT_EQ(OptionsPath("/tmp/x/Skelbo64.cfg"), "/tmp/x/Skelbo64.ini");
}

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
  Options o;
  o.implicitLf = true;
  o.enterSends = 2;
  ASSERT_TRUE(SaveOptions(path(), o));
  const QByteArray text = read();
  EXPECT_TRUE(text.contains("implicit_cr=false\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("implicit_lf=true\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("enter_sends=crlf\n")) << text.toStdString();
}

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
  EXPECT_TRUE(read().contains("emulation=xterm\n")) << read().toStdString();
  Options back;
  EXPECT_TRUE(LoadOptions(path(), back));
  EXPECT_EQ(back.emulation, Emulation::Xterm);
  EXPECT_EQ(back, o);
}

TEST_F(OptionsFile, RoundTripAndOtherKeysKept) {
  write("[options]\nfuture_key=42\n[elsewhere]\nx=y\n");
  const Options o{true, true, 123};
  ASSERT_TRUE(SaveOptions(path(), o));
  Options back;
  EXPECT_TRUE(LoadOptions(path(), back));
  EXPECT_EQ(back, o);
  const QSettings s(path(), QSettings::IniFormat);
  EXPECT_EQ(s.value("options/future_key").toInt(), 42);
  EXPECT_EQ(s.value("elsewhere/x").toString(), "y");
  EXPECT_EQ(s.value("options/history_lines").toInt(), 123);
  EXPECT_EQ(s.value("options/reconnect").toString(), "true");
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Skelbo64.ini"});
}

TEST_F(OptionsFile, AFailedWriteLeavesTheOldFile) {
  write("[options]\nreconnect=true\n");
  const QByteArray before = read();
  // The folder takes no new files: the temporary file cannot be made.
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
  const bool saved = SaveOptions(path(), Options{});
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (saved) GTEST_SKIP() << "the folder's permissions do not hold for this user";
  EXPECT_EQ(read(), before);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Skelbo64.ini"});
}

TEST_F(OptionsFile, CreatesItsFolderAndLeavesTheConfigurationFileAlone) {
  const QString folder = dir.filePath("new/sub");
  Settings s;
  s.LastPort = "/dev/ttyACM0";
  ASSERT_TRUE(SaveConfig(folder + "/Skelbo64.cfg", s, {}));
  QFile cfg(folder + "/Skelbo64.cfg");
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
  const QByteArray before = cfg.readAll();
  cfg.close();

  ASSERT_TRUE(SaveOptions(OptionsPath(folder + "/Skelbo64.cfg"), Options{true, false, 7}));
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
  EXPECT_EQ(cfg.readAll(), before);
  EXPECT_EQ(before.count("\r\n"), 25);
  Settings back;
  EXPECT_TRUE(LoadConfig(folder + "/Skelbo64.cfg", back));
  EXPECT_EQ(back.LastPort, "/dev/ttyACM0");
}

}  // namespace
