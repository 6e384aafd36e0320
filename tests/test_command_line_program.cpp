// SPDX-License-Identifier: MIT
// The built program's command line: what it prints and returns, and the
// documents that describe it.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "engine/status.h"
#include "settings/command_line.h"

namespace {

QString HelpText() { return QString::fromStdString(ParseCommandLine({"skelbo", "--help"}).text); }

// The window caption names the platform built for and the version the built
// program prints for --version.
TEST(CommandLineProgram, CaptionNamesThePlatformAndTheVersionTheProgramPrints) {
  QProcess p;
  p.start(SKELBO_BINARY_DIR "/skelbo", {"--version"});
  ASSERT_TRUE(p.waitForFinished(10000));
  const QString printed = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  ASSERT_TRUE(printed.startsWith("skelbo ")) << printed.toStdString();
  const QString version = printed.mid(7);
  EXPECT_EQ(QString(kAppTitle) + "   " + kBuildText, "Skelbo Terminal (linux)   (version " + version + ")");
}

QString SourceText(const char* relative) {
  QFile f(QString(SKELBO_SOURCE_DIR "/") + relative);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The manual page and the README describe the same command line and options
// file as the program has, and the manual page lists the copy view's keys.
TEST(Documentation, ManualPageAndReadmeAgreeWithTheProgram) {
  const QString man = SourceText("docs/skelbo.1");
  const QString readme = SourceText("README.md");
  ASSERT_FALSE(man.isEmpty());
  ASSERT_FALSE(readme.isEmpty());

  const QString help = HelpText();
  QRegularExpressionMatchIterator it = QRegularExpression("--([a-z][a-z-]+)").globalMatch(help);
  int options = 0;
  while (it.hasNext()) {
    const QString name = it.next().captured(1);
    ++options;
    EXPECT_TRUE(man.contains("\\-\\-" + QString(name).replace("-", "\\-"))) << "manual page: --" << name.toStdString();
    EXPECT_TRUE(readme.contains("`--" + name)) << "README: --" << name.toStdString();
  }
  EXPECT_GE(options, 8);

  // The options file: an [options] section and the same keys in both.
  EXPECT_TRUE(man.contains("[options]"));
  EXPECT_TRUE(readme.contains("[options]"));
  const QString section = readme.section("### The options file", 1).section("\n## ", 0, 0);
  QRegularExpressionMatchIterator keys = QRegularExpression("^\\| `([a-z_]+)` \\|", QRegularExpression::MultilineOption).globalMatch(section);
  QStringList readmeKeys;
  while (keys.hasNext()) readmeKeys << keys.next().captured(1);
  EXPECT_EQ(readmeKeys, (QStringList{"reconnect", "log_timestamps", "history_lines", "implicit_cr", "implicit_lf",
                                     "enter_sends", "xmodem_keep_padding", "emulation"}));
  for (const QString& key : readmeKeys)
    EXPECT_TRUE(man.contains(QRegularExpression("^\\.BR " + key + " ", QRegularExpression::MultilineOption)))
        << "manual page: " << key.toStdString();

  // The copy view's keys.
  const QString copyView = man.section(".SS \"The copy view\"", 1).section(".SH", 0, 0);
  for (const char* key : {"Page Up", "Ctrl+C", "Ctrl+F", "Shift+Enter", "Esc", "Enter"})
    EXPECT_TRUE(copyView.contains(key)) << key;
}

// The built program: help and version on standard output with exit code 0,
// a bad argument on standard error with 2, none of them opening a window
// (there is no display to open one on).
TEST(CommandLineProgram, ExitCodesAndStreamsWithoutADisplay) {
  struct Case {
    QStringList args;
    int code;
    bool toStdout;
  };
  for (const Case& c : {Case{{"--help"}, 0, true}, Case{{"-v"}, 0, true}, Case{{"--bogus"}, 2, false},
                        Case{{"-b", "0", "/dev/ttyACM0"}, 2, false}, Case{{"-f", "8-X-1"}, 2, false}}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");  // would fail at once if a window were attempted
    p.setProcessEnvironment(env);
    p.start(SKELBO_BINARY_DIR "/skelbo", c.args);
    ASSERT_TRUE(p.waitForFinished(10000)) << c.args.join(' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.code) << c.args.join(' ').toStdString();
    const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
    EXPECT_EQ(out.isEmpty(), !c.toStdout) << out.toStdString();
    EXPECT_EQ(err.isEmpty(), c.toStdout) << err.toStdString();
    if (!c.toStdout) {
      EXPECT_TRUE(err.contains("Usage: skelbo [OPTIONS] [PORT]"));
    }
  }
}

}  // namespace
