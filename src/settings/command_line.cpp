// SPDX-License-Identifier: MIT
#include "settings/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>

#include <cstdio>

#include "engine/int_text.h"
#include "settings/config.h"
#include "settings/options.h"

namespace {

constexpr const char* kProgram = "skelbo";
constexpr const char* kVersion = SKELBO_VERSION;
constexpr const char* kUsage = "Usage: skelbo [OPTIONS] [PORT]";

QString ErrorText(const QString& problem) {
  return QString("%1: %2\n%3\nTry '%1 --help' for the options.\n").arg(kProgram, problem, kUsage);
}

// "8-N-1": data bits 5..8, parity N, O or E, stop bits 1 or 2; also
// written without the dashes ("8N1", "8n1").
bool ReadFormat(const QString& text, QString& out) {
  QString f = text.trimmed().toUpper();
  if (f.size() == 3) f = QString("%1-%2-%3").arg(f[0]).arg(f[1]).arg(f[2]);
  if (f.size() != 5 || f[1] != '-' || f[3] != '-') return false;
  if (f[0] < '5' || f[0] > '8') return false;
  if (f[2] != 'N' && f[2] != 'O' && f[2] != 'E') return false;
  if (f[4] != '1' && f[4] != '2') return false;
  out = f;
  return true;
}

// As the connect dialog's baud box reads its text, but only above 0.
bool ReadBaud(const QString& text, int32_t& out) {
  int32_t v = 0;
  if (!ParseIntText(text.trimmed().toStdString(), v) || v <= 0) return false;
  out = v;
  return true;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "A terminal for one serial line. With PORT (a device such as /dev/ttyACM0, a\n"
      "/dev/serial/by-id/... link or a name under /dev such as ttyUSB0) it connects at\n"
      "start, and PORT becomes the remembered port.");
  const QCommandLineOption baud({"b", "baud"}, "Line speed for PORT: any positive integer (default: the remembered one).",
                                "N");
  const QCommandLineOption format({"f", "format"},
                                  "Data bits, parity and stop bits for PORT: D-P-S with D 5..8, P N, O or E, S 1 or 2, "
                                  "e.g. 8-N-1, 7-E-2 or 8N1 (default: the remembered one).",
                                  "D-P-S");
  const QCommandLineOption emulation({"e", "emulation"},
                                     "Terminal emulation: board (the BASIC board's own terminal) or xterm (Linux "
                                     "consoles and boot loaders, TERM=xterm-256color). Kept with the connection "
                                     "(default: the remembered one, at first board).",
                                     "board|xterm");
  const QCommandLineOption reconnect({"r", "reconnect"},
                                     "Reconnect by itself when the device goes away and comes back (this run only).");
  const QCommandLineOption configDir("config-dir", "Read and write Skelbo64.cfg and Skelbo64.ini in DIR.", "DIR");
  const QCommandLineOption implicitCr("implicit-cr", "Show a received LF as CR LF (this run only).");
  const QCommandLineOption implicitLf("implicit-lf", "Show a received CR as CR LF (this run only).");
  const QCommandLineOption enter("enter", "What Enter sends: cr, lf or crlf (this run only; default: the saved choice).",
                                 "cr|lf|crlf");
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
  parser.addOptions({baud, format, emulation, reconnect, configDir, implicitCr, implicitLf, enter, help, version});
  parser.addPositionalArgument("PORT", "Serial port to connect to at start.", "[PORT]");

  ParsedCommandLine out;
  auto fail = [&out](const QString& problem) {
    out.action = CommandLineAction::Error;
    out.text = ErrorText(problem);
    return out;
  };

  if (!parser.parse(args)) return fail(parser.errorText());
  if (parser.isSet(help)) {
    out.action = CommandLineAction::Help;
    out.text = parser.helpText();
    // Qt words the first line its own way; ours names the program as typed.
    out.text.replace(QRegularExpression("^Usage: [^\n]*"), kUsage);
    return out;
  }
  if (parser.isSet(version)) {
    out.action = CommandLineAction::Version;
    out.text = QString("%1 %2\n").arg(kProgram, kVersion);
    return out;
  }

  CommandLine& cl = out.options;
  if (parser.isSet(baud) && !ReadBaud(parser.value(baud), cl.baud))
    return fail(QString("bad baud rate '%1' for -b/--baud: a positive integer is needed").arg(parser.value(baud)));
  if (parser.isSet(format) && !ReadFormat(parser.value(format), cl.format))
    return fail(QString("bad line format '%1' for -f/--format: D-P-S with D 5..8, P N, O or E, S 1 or 2")
                    .arg(parser.value(format)));
  if (parser.isSet(emulation)) {
    cl.emulation = ParseEmulation(parser.value(emulation).trimmed().toLower().toStdString());
    if (!cl.emulation)
      return fail(QString("bad emulation '%1' for -e/--emulation: board or xterm").arg(parser.value(emulation)));
  }
  cl.reconnect = parser.isSet(reconnect);
  cl.implicitCr = parser.isSet(implicitCr);
  cl.implicitLf = parser.isSet(implicitLf);
  if (parser.isSet(enter)) {
    cl.enterSends = ReadEnterSendsWord(parser.value(enter));
    if (cl.enterSends < 0)
      return fail(QString("bad choice '%1' for --enter: cr, lf or crlf").arg(parser.value(enter)));
  }
  if (parser.isSet(configDir)) {
    cl.configDir = parser.value(configDir);
    if (cl.configDir.isEmpty()) return fail("empty folder for --config-dir");
  }
  const QStringList rest = parser.positionalArguments();
  if (rest.size() > 1) return fail(QString("unexpected argument '%1': only one PORT is taken").arg(rest[1]));
  if (!rest.isEmpty()) {
    cl.port = rest[0];
    if (cl.port.isEmpty()) return fail("empty PORT");
  }
  return out;
}

QStringList CommandLineArguments(int argc, char** argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}

int PrintCommandLineText(const ParsedCommandLine& parsed) {
  const QByteArray text = parsed.text.toLocal8Bit();
  const bool error = parsed.action == CommandLineAction::Error;
  std::FILE* to = error ? stderr : stdout;
  std::fwrite(text.constData(), 1, size_t(text.size()), to);
  std::fflush(to);
  return error ? 2 : 0;
}

QString ConfigPathFor(const CommandLine& cl) {
  if (cl.configDir.isEmpty()) return ConfigPath();
  return QDir(cl.configDir).absoluteFilePath("Skelbo64.cfg");
}
