// SPDX-License-Identifier: MIT
// The command line: argument lists and what they come to, and the errors.
// (What the built program prints and returns: test_command_line_program.)
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "settings/command_line.h"

namespace {

using Args = std::vector<std::string>;

// The program name, then `args`.
ParsedCommandLine Parse(const Args& args) {
  // Prepends the program name because ParseCommandLine takes the whole argument vector with
  // argv[0] first, while each test lists only what follows it; every expected text in this file
  // names "skelbo".
  Args all{"skelbo"};
  all.insert(all.end(), args.begin(), args.end());
  return ParseCommandLine(all);
}

// Line `n` (0-based) of a text.
std::string LineOf(const std::string& text, int n) {
  // Each pass of the loop moves `start` just past the next '\n'. If the text has fewer than `n`
  // newlines, the result is empty. For "a\nb\n" and n = 1, start becomes 2 and the next '\n' is at
  // 3, so substr(2, 1) gives "b".
  size_t start = 0;
  for (int i = 0; i < n; ++i) {
    start = text.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  // On the last line find returns npos, so the length is huge and substr stops at the end of the
  // text. A start equal to the text's size gives "".
  return text.substr(start, text.find('\n', start) - start);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Joined(const Args& args) {
  std::string out;
  // Joins the arguments with single spaces, for failure messages and traces only. No arguments
  // give "".
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// One table row. The option fields are compared only when `action` is Run, and `error` only when
// it is Error.
struct Row {
  const char* name;
  Args args;  // after the program name
  CommandLineAction action;
  std::string port;
  // 0, like the empty strings and false, is what the rows expect when the option is not given.
  int32_t baud = 0;
  std::string format;
  bool reconnect = false;
  std::string configDir;
  std::string error;  // part of the first line of an error
};

// Lets gtest print a failing parameter by its row name instead of a byte dump.
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name; }

// The defaults are what an absent option leaves in the parsed options, so a row names only the
// values it sets.
Row Run(const char* name, Args args, std::string port = {}, int32_t baud = 0, std::string format = {},
        bool reconnect = false, std::string configDir = {}) {
  return Row{name, args, CommandLineAction::Run, port, baud, format, reconnect, configDir, {}};
}
// Help and Version rows carry no option values, because the test checks nothing but the action for
// them.
Row Exit(const char* name, Args args, CommandLineAction action) {
  return Row{name, args, action, {}, 0, {}, false, {}, {}};
}
Row Bad(const char* name, Args args, std::string error) {
  return Row{name, args, CommandLineAction::Error, {}, 0, {}, false, {}, error};
}

class CommandLineRows : public ::testing::TestWithParam<Row> {};

// ASSERT stops at a wrong action, since the remaining checks mean nothing then. The parser's text
// is shown to explain the failure.
TEST_P(CommandLineRows, Parse) {
  const Row& r = GetParam();
  const ParsedCommandLine p = Parse(r.args);
  ASSERT_EQ(p.action, r.action) << p.text;
  // An error's text is "skelbo: <message>" on its first line and the usage line on its second. A
  // row's `error` needs only to appear somewhere in the first line.
  if (r.action == CommandLineAction::Error) {
    const std::string first = LineOf(p.text, 0);
    EXPECT_TRUE(first.starts_with("skelbo: ")) << first;
    EXPECT_TRUE(Has(first, r.error)) << first;
    EXPECT_EQ(LineOf(p.text, 1), "Usage: skelbo [OPTIONS] [PORT]");
    return;
  }
  // Help and Version are fully checked by the action alone.
  if (r.action != CommandLineAction::Run) return;
  EXPECT_EQ(p.options.port, r.port);
  EXPECT_EQ(p.options.baud, r.baud);
  EXPECT_EQ(p.options.format, r.format);
  EXPECT_EQ(p.options.reconnect, r.reconnect);
  EXPECT_EQ(p.options.configDir, r.configDir);
}

using A = CommandLineAction;
// The name generator uses each row's name, so names must be unique and use only letters, digits
// and underscores. Notable rows: "0x1C200" is read as hex, giving 65536 + 49664 = 115200. Parity
// letters are upper-cased and "8N1" is given dashes, becoming "8-N-1". "-rb 57600" combines the
// flag with a valued option.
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

// Per the table, `enter` is -1 when --enter is absent, and 0, 1 and 2 for cr, lf and crlf. "LF"
// shows the value ignores case. A bad or missing --enter value is an error whose first line names
// the option.
TEST(CommandLineLineEnds, ImplicitCrLfAndWhatEnterSends) {
  struct Case {
    Args args;
    bool ok, implicitCr, implicitLf;
    int enter;
  };
  for (const Case& c : {Case{{}, true, false, false, -1}, Case{{"--implicit-cr"}, true, true, false, -1},
                        Case{{"--implicit-lf", "--enter", "crlf"}, true, false, true, 2},
                        Case{{"--enter=LF", "p"}, true, false, false, 1}, Case{{"--enter", "cr"}, true, false, false, 0},
                        Case{{"--enter", "crlf2"}, false, false, false, -1}, Case{{"--enter"}, false, false, false, -1}}) {
    // Every case runs in this one test, so the trace labels each failure with its arguments.
    SCOPED_TRACE(Joined(c.args));
    const ParsedCommandLine p = Parse(c.args);
    ASSERT_EQ(p.action, c.ok ? CommandLineAction::Run : CommandLineAction::Error) << p.text;
    if (!c.ok) {
      EXPECT_TRUE(Has(LineOf(p.text, 0), "--enter")) << p.text;
      continue;
    }
    EXPECT_EQ(p.options.implicitCr, c.implicitCr);
    EXPECT_EQ(p.options.implicitLf, c.implicitLf);
    EXPECT_EQ(p.options.enterSends, c.enter);
  }
  // The help must list both flags and --enter with its three choices.
  const std::string help = Parse({"--help"}).text;
  for (const char* opt : {"--implicit-cr", "--implicit-lf", "--enter <cr|lf|crlf>"})
    EXPECT_TRUE(Has(help, opt)) << opt;
}

// The emulation stays nullopt when -e is absent, so the remembered choice can apply. Names ignore
// case ("XTERM"), and an unknown name, an empty value or a missing value are all errors.
TEST(CommandLineEmulation, BoardOrXterm) {
  struct Case {
    Args args;
    bool ok;
    std::optional<Emulation> emulation;
  };
  for (const Case& c : {Case{{}, true, std::nullopt}, Case{{"-e", "xterm", "/dev/ttyUSB0"}, true, Emulation::Xterm},
                        Case{{"--emulation=board"}, true, Emulation::Board},
                        Case{{"--emulation", "XTERM"}, true, Emulation::Xterm},
                        Case{{"-e", "vt100"}, false, std::nullopt}, Case{{"-e", ""}, false, std::nullopt},
                        Case{{"-e"}, false, std::nullopt}}) {
    SCOPED_TRACE(Joined(c.args));
    const ParsedCommandLine p = Parse(c.args);
    ASSERT_EQ(p.action, c.ok ? CommandLineAction::Run : CommandLineAction::Error) << p.text;
    if (!c.ok) {
      EXPECT_TRUE(Has(LineOf(p.text, 0), "-e")) << p.text;
      continue;
    }
    EXPECT_EQ(p.options.emulation, c.emulation);
  }
  const ParsedCommandLine bad = Parse({"-e", "vt100"});
  // The exact first line, including the list of accepted names after the colon.
  EXPECT_TRUE(bad.text.starts_with("skelbo: bad emulation 'vt100' for -e/--emulation: board or xterm\n")) << bad.text;
  EXPECT_TRUE(Has(Parse({"--help"}).text, "-e, --emulation <board|xterm>"));
}

TEST(CommandLineText, HelpListsEveryOptionAndVersionNamesTheProgram) {
  const std::string help = Parse({"--help"}).text;
  EXPECT_TRUE(help.starts_with("Usage: skelbo [OPTIONS] [PORT]\n")) << help;
  for (const char* opt : {"-b, --baud <N>", "-f, --format <D-P-S>", "-r, --reconnect", "--config-dir <DIR>",
                          "-h, --help", "-v, --version", "PORT"})
    EXPECT_TRUE(Has(help, opt)) << opt << "\n" << help;
  const std::string version = Parse({"-v"}).text;
  // Ending with '\n' and holding exactly one '\n' together mean the version is a single line.
  EXPECT_TRUE(version.starts_with("skelbo ") && version.ends_with("\n") &&
              std::count(version.begin(), version.end(), '\n') == 1)
      << version;
}

// The parser's edges: where a value is taken from, "--" and "-", the last of
// a repeated option.
TEST(CommandLineParser, WhereValuesComeFrom) {
  struct Case {
    Args args;
    int32_t baud;
    std::string port;
    bool reconnect;
  };
  // Rows, in order: a value stuck to -b, or after "-b=". "--b" is accepted as the long form of the
  // letter. "--baud =9600" takes "=9600" whole as the value. A flag and a valued option can be
  // bundled. A repeated -b keeps the last value. After "--" every word is a PORT. A lone "-" is a
  // PORT. An option after the PORT still counts. "-b -r" takes "-r" as the baud.
  for (const Case& c : {Case{{"-b9600"}, 9600, "", false}, Case{{"-b=9600"}, 9600, "", false},
                        Case{{"--b", "9600"}, 9600, "", false}, Case{{"--baud", "=9600"}, 0, "", false},
                        Case{{"-rb9600", "p"}, 9600, "p", true}, Case{{"-b", "1", "-b", "2"}, 2, "", false},
                        Case{{"--", "-b"}, 0, "-b", false}, Case{{"-"}, 0, "-", false},
                        Case{{"p", "-r"}, 0, "p", true}, Case{{"--", "--reconnect"}, 0, "--reconnect", false},
                        Case{{"-b", "-r"}, 0, "", false}}) {
    SCOPED_TRACE(Joined(c.args));
    const ParsedCommandLine p = Parse(c.args);
    // Only the "--baud", "=9600" row matches; its `baud` field is not used.
    if (c.baud == 0 && c.args[0] == "--baud") {  // "=9600" is the value
      EXPECT_EQ(p.action, CommandLineAction::Error);
      EXPECT_EQ(LineOf(p.text, 0), "skelbo: bad baud rate '=9600' for -b/--baud: a positive integer is needed");
      continue;
    }
    // A valued option takes the next word even when it looks like an option.
    if (c.args == Args{"-b", "-r"}) {  // "-r" is the value
      EXPECT_EQ(LineOf(p.text, 0), "skelbo: bad baud rate '-r' for -b/--baud: a positive integer is needed");
      continue;
    }
    ASSERT_EQ(p.action, CommandLineAction::Run) << p.text;
    EXPECT_EQ(p.options.baud, c.baud);
    EXPECT_EQ(p.options.port, c.port);
    EXPECT_EQ(p.options.reconnect, c.reconnect);
  }
  // Help wins over version in either order within a bundle.
  EXPECT_EQ(Parse({"-hv"}).action, CommandLineAction::Help);
  EXPECT_EQ(Parse({"-vh"}).action, CommandLineAction::Help);
}

// The error texts word for word, as the program has always printed them:
// a missing value or a value given to a flag is told before unknown
// options, all unknown options are named, and the argument checks come
// only when the options themselves are sound.
TEST(CommandLineParser, ErrorTextsWordForWord) {
  struct Case {
    Args args;
    const char* first;  // the first line, after "skelbo: "
  };
  // Worked orderings from the rows. For "-x -b", the missing value is told first. For "--help
  // --bogus", the unknown option wins over help. For "--baud= ... -x", the unknown option is named
  // rather than the empty baud. For "--enter=x -b 0", the baud check is reported before the bad
  // --enter value. With two -f options, only the last is checked. For "-ex", the rest of the
  // bundle ("x") is the emulation value.
  for (const Case& c : {
           Case{{"--bogus"}, "Unknown option 'bogus'."},
           Case{{"-x"}, "Unknown option 'x'."},
           Case{{"-xy"}, "Unknown options: x, y."},
           Case{{"--speed", "9600"}, "Unknown option 'speed'."},
           Case{{"-b"}, "Missing value after '-b'."},
           Case{{"--baud"}, "Missing value after '--baud'."},
           Case{{"-rb"}, "Missing value after '-rb'."},
           Case{{"--config-dir"}, "Missing value after '--config-dir'."},
           Case{{"--reconnect=yes"}, "Unexpected value after '--reconnect'."},
           Case{{"-r=1"}, "Unexpected value after '-r'."},
           Case{{"--r=1"}, "Unexpected value after '--r'."},
           Case{{"--=x"}, "Unknown option ''."},
           Case{{"-x", "-b"}, "Missing value after '-b'."},
           Case{{"-b9600", "-x"}, "Unknown option 'x'."},
           Case{{"--help", "--bogus"}, "Unknown option 'bogus'."},
           Case{{"--version", "-b"}, "Missing value after '-b'."},
           Case{{"--b"}, "Missing value after '--b'."},
           Case{{"-b="}, "bad baud rate '' for -b/--baud: a positive integer is needed"},
           Case{{"--baud=", "--config-dir", "/x", "-x"}, "Unknown option 'x'."},
           Case{{"--enter=x", "-b", "0"}, "bad baud rate '0' for -b/--baud: a positive integer is needed"},
           Case{{"-f", "8N1", "-f", "9N1"},
                "bad line format '9N1' for -f/--format: D-P-S with D 5..8, P N, O or E, S 1 or 2"},
           Case{{"-ex"}, "bad emulation 'x' for -e/--emulation: board or xterm"},
           Case{{"a", "b"}, "unexpected argument 'b': only one PORT is taken"},
           Case{{"--config-dir="}, "empty folder for --config-dir"},
       }) {
    const ParsedCommandLine p = Parse(c.args);
    EXPECT_EQ(p.action, CommandLineAction::Error) << Joined(c.args);
    // The whole text must be exactly three lines: the message, the usage line and the pointer to
    // --help.
    EXPECT_EQ(p.text, std::string("skelbo: ") + c.first +
                          "\nUsage: skelbo [OPTIONS] [PORT]\nTry 'skelbo --help' for the options.\n")
        << Joined(c.args);
  }
}

// The help word for word, as the program has always printed it.
TEST(CommandLineText, HelpWordForWord) {
  // Compared byte for byte, so any wording or column change in the help needs this text changed
  // with it.
  const char* want = R"(Usage: skelbo [OPTIONS] [PORT]
A terminal for one serial line. With PORT (a device such as /dev/ttyACM0, a
/dev/serial/by-id/... link or a name under /dev such as ttyUSB0) it connects at
start, and PORT becomes the remembered port.

Options:
  -b, --baud <N>                 Line speed for PORT: any positive integer
                                 (default: the remembered one).
  -f, --format <D-P-S>           Data bits, parity and stop bits for PORT:
                                 D-P-S with D 5..8, P N, O or E, S 1 or 2, e.g.
                                 8-N-1, 7-E-2 or 8N1 (default: the remembered
                                 one).
  -e, --emulation <board|xterm>  Terminal emulation: board (the BASIC board's
                                 own terminal) or xterm (Linux consoles and boot
                                 loaders, TERM=xterm-256color). Kept with the
                                 connection (default: the remembered one, at
                                 first board).
  -r, --reconnect                Reconnect by itself when the device goes away
                                 and comes back (this run only).
  --config-dir <DIR>             Read and write Skelbo64.cfg and Skelbo64.ini
                                 in DIR.
  --implicit-cr                  Show a received LF as CR LF (this run only).
  --implicit-lf                  Show a received CR as CR LF (this run only).
  --enter <cr|lf|crlf>           What Enter sends: cr, lf or crlf (this run
                                 only; default: the saved choice).
  -h, --help                     Show this help and exit.
  -v, --version                  Show the version and exit.

Arguments:
  PORT                           Serial port to connect to at start.
)";
  EXPECT_EQ(Parse({"--help"}).text, want);
  // A PORT given with -h changes nothing in the help.
  EXPECT_EQ(Parse({"-h", "p"}).text, want);
}

}  // namespace
