// SPDX-License-Identifier: MIT
#pragma once
// The command line: skelbo [OPTIONS] [PORT]. Parsed before any window opens,
// so that --help, --version and a bad argument never need a display.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/emulation.h"

// Texts are UTF-8 (on Linux: the bytes as given).
struct CommandLine {
  std::string port;        // connect to it at start; empty: no connection
  int32_t baud = 0;        // 0: the remembered speed
  std::string format;      // "8-N-1" style; empty: the remembered format
  bool reconnect = false;  // automatic reconnect for this run, not saved
  std::string configDir;   // both settings files here; empty: the per-user folder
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
  std::string text;
};

// `args` as main() gets them: the program first.
//
// Options: short ones after one dash, several in one word ("-rb 57600"), a
// value in the rest of the word ("-b9600", "-b=9600") or in the next
// argument; long ones after two dashes, the value after '=' or in the next
// argument ("--baud=9600", "--baud 9600"; a short name also works as a long
// one). "--" makes every argument after it a PORT, "-" alone is one. The
// last of a repeated option counts. Unknown options are all named in the
// error; a missing value (or a value given to an option that takes none) is
// reported before them, and before any value is checked.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The arguments of main().
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Help and version go to standard output (exit code 0), an error to
// standard error (exit code 2). Returns the exit code.
int PrintCommandLineText(const ParsedCommandLine& parsed);

// The configuration file's path for --config-dir (empty: none given).
std::string ConfigPathFor(const CommandLine& cl);
