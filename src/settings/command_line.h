// SPDX-License-Identifier: MIT
#pragma once
// The command line: skelbo [OPTIONS] [PORT]. Parsed before any window opens,
// so that --help, --version and a bad argument never need a display.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "engine/emulation.h"

struct CommandLine {
  QString port;            // connect to it at start; empty: no connection
  int32_t baud = 0;        // 0: the remembered speed
  QString format;          // "8-N-1" style; empty: the remembered format
  bool reconnect = false;  // automatic reconnect for this run, not saved
  QString configDir;       // both settings files here; empty: the per-user folder
  // Line ends for this run, not saved: a received LF shown as CR LF, a
  // received CR shown as CR LF, and what Enter sends (-1: the saved choice).
  bool implicitCr = false;
  bool implicitLf = false;
  int enterSends = -1;
  // The emulation for the connection, remembered like a choice in the
  // connect dialog; unset: the remembered one.
  std::optional<Emulation> emulation;
};

enum class CommandLineAction { Run, Help, Version, Error };

struct ParsedCommandLine {
  CommandLineAction action = CommandLineAction::Run;
  CommandLine options;  // for Run
  // Help and Version: the text for standard output. Error: one line naming
  // the argument, then the usage, for standard error.
  QString text;
};

// `args` as QCoreApplication::arguments() gives them: the program first.
ParsedCommandLine ParseCommandLine(const QStringList& args);

// The arguments of main() as text in the locale's encoding.
QStringList CommandLineArguments(int argc, char** argv);

// Help and version go to standard output (exit code 0), an error to
// standard error (exit code 2). Returns the exit code.
int PrintCommandLineText(const ParsedCommandLine& parsed);

// The configuration file's path for --config-dir (empty: the per-user file).
QString ConfigPathFor(const CommandLine& cl);
