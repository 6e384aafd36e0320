// SPDX-License-Identifier: MIT
// The command line: argument lists and what they come to, the errors and
// what the program prints and returns for them.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

#include "engine/status.h"
#include "settings/command_line.h"

namespace {

struct Row {
  const char* name;
  QStringList args;  // after the program name
  CommandLineAction action;
  QString port;
  int32_t baud = 0;
  QString format;
  bool reconnect = false;
  QString configDir;
  QString error;  // part of the first line of an error
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name; }

Row Run(const char* name, QStringList args, QString port = {}, int32_t baud = 0, QString format = {},
        bool reconnect = false, QString configDir = {}) {
  return Row{name, args, CommandLineAction::Run, port, baud, format, reconnect, configDir, {}};
}
Row Exit(const char* name, QStringList args, CommandLineAction action) {
  return Row{name, args, action, {}, 0, {}, false, {}, {}};
}
Row Bad(const char* name, QStringList args, QString error) {
  return Row{name, args, CommandLineAction::Error, {}, 0, {}, false, {}, error};
}

class CommandLineRows : public ::testing::TestWithParam<Row> {};

TEST_P(CommandLineRows, Parse) {
  const Row& r = GetParam();
  const ParsedCommandLine p = ParseCommandLine(QStringList{"skelbo"} + r.args);
  ASSERT_EQ(p.action, r.action) << p.text.toStdString();
  if (r.action == CommandLineAction::Error) {
    const QString first = p.text.section('\n', 0, 0);
    EXPECT_TRUE(first.startsWith("skelbo: ")) << first.toStdString();
    EXPECT_TRUE(first.contains(r.error)) << first.toStdString();
    EXPECT_EQ(p.text.section('\n', 1, 1), "Usage: skelbo [OPTIONS] [PORT]");
    return;
  }
  if (r.action != CommandLineAction::Run) return;
  EXPECT_EQ(p.options.port, r.port);
  EXPECT_EQ(p.options.baud, r.baud);
  EXPECT_EQ(p.options.format, r.format);
  EXPECT_EQ(p.options.reconnect, r.reconnect);
  EXPECT_EQ(p.options.configDir, r.configDir);
}

using A = CommandLineAction;
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRows,
    ::testing::Values(
        Run("Nothing", {}),
        Run("PortOnly", {"/dev/ttyACM0"}, "/dev/ttyACM0"),
        Run("PortAndBaud", {"/dev/ttyACM0", "-b", "115200"}, "/dev/ttyACM0", 115200),
        Run("OptionsBeforeThePort", {"--baud=9600", "--format", "7-E-2", "ttyUSB0"}, "ttyUSB0", 9600,
            "7-E-2"),
        Run("FewestDataBits", {"-f", "5-N-1", "p"}, "p", 0, "5-N-1"),
        Run("BaudAsTheBaudBoxReadsIt", {"-b", "0x1C200", "p"}, "p", 115200),
        Run("NonStandardBaud", {"-b", "250000", "p"}, "p", 250000),
        Run("LowerCaseParity", {"-f", "8-o-1", "p"}, "p", 0, "8-O-1"),
        Run("FormatWithoutDashes", {"-f", "8N1", "p"}, "p", 0, "8-N-1"),
        Run("FormatWithoutDashesLowerCase", {"--format=7e2", "p"}, "p", 0, "7-E-2"),
        Run("ReconnectShortAndCompact", {"-rb", "57600"}, "", 57600, "", true),
        Run("ReconnectLong", {"--reconnect", "/dev/serial/by-id/usb-board-if00"},
            "/dev/serial/by-id/usb-board-if00", 0, "", true),
        Run("ConfigDir", {"--config-dir", "/tmp/x"}, "", 0, "", false, "/tmp/x"),
        Exit("Help", {"-h"}, A::Help),
        Exit("HelpLong", {"/dev/ttyACM0", "--help"}, A::Help),
        Exit("Version", {"-v"}, A::Version),
        Exit("VersionLong", {"--version"}, A::Version),
        Bad("UnknownShort", {"-x"}, "'x'"),
        Bad("UnknownLong", {"--speed", "9600"}, "'speed'"),
        Bad("BaudMissing", {"-b"}, "'-b'"),
        Bad("BaudZero", {"-b", "0"}, "'0' for -b/--baud"),
        Bad("BaudNegative", {"--baud=-9600"}, "'-9600' for -b/--baud"),
        Bad("BaudWord", {"-b", "fast"}, "'fast' for -b/--baud"),
        Bad("BaudTrailing", {"-b", "9600x"}, "'9600x' for -b/--baud"),
        Bad("BaudTooBig", {"-b", "99999999999"}, "-b/--baud"),
        Bad("FormatDataBits", {"-f", "9-N-1"}, "'9-N-1' for -f/--format"),
        Bad("FormatFourBits", {"-f", "4-N-1"}, "-f/--format"),
        Bad("FormatParity", {"-f", "8-M-1"}, "-f/--format"),
        Bad("FormatStopBits", {"-f", "8-N-3"}, "-f/--format"),
        Bad("FormatShape", {"-f", "8_N_1"}, "'8_N_1' for -f/--format"),
        Bad("FormatWithoutDashesBadParity", {"-f", "8X1"}, "'8X1' for -f/--format"),
        Bad("FormatHalfDashed", {"-f", "8N-1"}, "-f/--format"),
        Bad("FormatLong", {"-f", "8-N-1-"}, "-f/--format"),
        Bad("TwoPorts", {"/dev/ttyACM0", "/dev/ttyACM1"}, "'/dev/ttyACM1'"),
        Bad("EmptyConfigDir", {"--config-dir="}, "--config-dir")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineLineEnds, ImplicitCrLfAndWhatEnterSends) {
  struct Case {
    QStringList args;
    bool ok, implicitCr, implicitLf;
    int enter;
  };
  for (const Case& c : {Case{{}, true, false, false, -1}, Case{{"--implicit-cr"}, true, true, false, -1},
                        Case{{"--implicit-lf", "--enter", "crlf"}, true, false, true, 2},
                        Case{{"--enter=LF", "p"}, true, false, false, 1}, Case{{"--enter", "cr"}, true, false, false, 0},
                        Case{{"--enter", "crlf2"}, false, false, false, -1}, Case{{"--enter"}, false, false, false, -1}}) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const ParsedCommandLine p = ParseCommandLine(QStringList{"skelbo"} + c.args);
    ASSERT_EQ(p.action, c.ok ? CommandLineAction::Run : CommandLineAction::Error) << p.text.toStdString();
    if (!c.ok) {
      EXPECT_TRUE(p.text.section('\n', 0, 0).contains("--enter")) << p.text.toStdString();
      continue;
    }
    EXPECT_EQ(p.options.implicitCr, c.implicitCr);
    EXPECT_EQ(p.options.implicitLf, c.implicitLf);
    EXPECT_EQ(p.options.enterSends, c.enter);
  }
  const QString help = ParseCommandLine({"skelbo", "--help"}).text;
  for (const char* opt : {"--implicit-cr", "--implicit-lf", "--enter <cr|lf|crlf>"})
    EXPECT_TRUE(help.contains(opt)) << opt;
}

TEST(CommandLineEmulation, BoardOrXterm) {
  struct Case {
    QStringList args;
    bool ok;
    std::optional<Emulation> emulation;
  };
  for (const Case& c : {Case{{}, true, std::nullopt}, Case{{"-e", "xterm", "/dev/ttyUSB0"}, true, Emulation::Xterm},
                        Case{{"--emulation=board"}, true, Emulation::Board},
                        Case{{"--emulation", "XTERM"}, true, Emulation::Xterm},
                        Case{{"-e", "vt100"}, false, std::nullopt}, Case{{"-e", ""}, false, std::nullopt},
                        Case{{"-e"}, false, std::nullopt}}) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const ParsedCommandLine p = ParseCommandLine(QStringList{"skelbo"} + c.args);
    ASSERT_EQ(p.action, c.ok ? CommandLineAction::Run : CommandLineAction::Error) << p.text.toStdString();
    if (!c.ok) {
      EXPECT_TRUE(p.text.section('\n', 0, 0).contains("-e")) << p.text.toStdString();
      continue;
    }
    EXPECT_EQ(p.options.emulation, c.emulation);
  }
  const ParsedCommandLine bad = ParseCommandLine({"skelbo", "-e", "vt100"});
  EXPECT_TRUE(bad.text.startsWith("skelbo: bad emulation 'vt100' for -e/--emulation: board or xterm\n"))
      << bad.text.toStdString();
  EXPECT_TRUE(ParseCommandLine({"skelbo", "--help"}).text.contains("-e, --emulation <board|xterm>"));
}

TEST(CommandLineText, HelpListsEveryOptionAndVersionNamesTheProgram) {
  const QString help = ParseCommandLine({"skelbo", "--help"}).text;
  EXPECT_TRUE(help.startsWith("Usage: skelbo [OPTIONS] [PORT]\n")) << help.toStdString();
  for (const char* opt : {"-b, --baud <N>", "-f, --format <D-P-S>", "-r, --reconnect", "--config-dir <DIR>",
                          "-h, --help", "-v, --version", "PORT"})
    EXPECT_TRUE(help.contains(opt)) << opt << "\n" << help.toStdString();
  const QString version = ParseCommandLine({"skelbo", "-v"}).text;
  EXPECT_TRUE(version.startsWith("skelbo ") && version.endsWith("\n") && version.count('\n') == 1)
      << version.toStdString();
}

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

  const QString help = ParseCommandLine({"skelbo", "--help"}).text;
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
