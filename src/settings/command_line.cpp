// SPDX-License-Identifier: MIT
#include "settings/command_line.h"

#include <cstdio>
#include <map>

#include "engine/int_text.h"
#include "settings/files.h"
#include "settings/options.h"

namespace {

constexpr const char* kProgram = "skelbo";
constexpr const char* kVersion = SKELBO_VERSION;

// The help, word for word; its columns are fixed.
constexpr const char* kHelp =
    "Usage: skelbo [OPTIONS] [PORT]\n"
    "A terminal for one serial line. With PORT (a device such as /dev/ttyACM0, a\n"
    "/dev/serial/by-id/... link or a name under /dev such as ttyUSB0) it connects at\n"
    "start, and PORT becomes the remembered port.\n"
    "\n"
    "Options:\n"
    "  -b, --baud <N>                 Line speed for PORT: any positive integer\n"
    "                                 (default: the remembered one).\n"
    "  -f, --format <D-P-S>           Data bits, parity and stop bits for PORT:\n"
    "                                 D-P-S with D 5..8, P N, O or E, S 1 or 2, e.g.\n"
    "                                 8-N-1, 7-E-2 or 8N1 (default: the remembered\n"
    "                                 one).\n"
    "  -e, --emulation <board|xterm>  Terminal emulation: board (the BASIC board's\n"
    "                                 own terminal) or xterm (Linux consoles and boot\n"
    "                                 loaders, TERM=xterm-256color). Kept with the\n"
    "                                 connection (default: the remembered one, at\n"
    "                                 first board).\n"
    "  -r, --reconnect                Reconnect by itself when the device goes away\n"
    "                                 and comes back (this run only).\n"
    "  --config-dir <DIR>             Read and write Skelbo64.cfg and Skelbo64.ini\n"
    "                                 in DIR.\n"
    "  --implicit-cr                  Show a received LF as CR LF (this run only).\n"
    "  --implicit-lf                  Show a received CR as CR LF (this run only).\n"
    "  --enter <cr|lf|crlf>           What Enter sends: cr, lf or crlf (this run\n"
    "                                 only; default: the saved choice).\n"
    "  -h, --help                     Show this help and exit.\n"
    "  -v, --version                  Show the version and exit.\n"
    "\n"
    "Arguments:\n"
    "  PORT                           Serial port to connect to at start.\n";

// Every parse failure ends with the usage line and a pointer to --help; PrintCommandLineText
// writes this to stderr and gives exit status 2.
std::string ErrorText(const std::string& problem) {
  return std::string(kProgram) + ": " + problem + "\nUsage: skelbo [OPTIONS] [PORT]\nTry '" + kProgram +
         " --help' for the options.\n";
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Space plus the ASCII range from tab to carriage return (tab, LF, VT, FF, CR).
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// "8-N-1": data bits 5..8, parity N, O or E, stop bits 1 or 2; also
// written without the dashes ("8N1", "8n1").
bool ReadFormat(const std::string& text, std::string& out) {
  std::string f = Upper(Trimmed(text));
  // Upper-casing comes first, so "8n1" becomes "8N1" and then "8-N-1"; out always receives the
  // dashed, upper-case form.
  if (f.size() == 3) f = std::string{f[0], '-', f[1], '-', f[2]};
  if (f.size() != 5 || f[1] != '-' || f[3] != '-') return false;
  if (f[0] < '5' || f[0] > '8') return false;
  if (f[2] != 'N' && f[2] != 'O' && f[2] != 'E') return false;
  if (f[4] != '1' && f[4] != '2') return false;
  out = f;
  return true;
}

// As the connect dialog's baud box reads its text, but only above 0.
bool ReadBaud(const std::string& text, int32_t& out) {
  int32_t v = 0;
  // Zero and negative values are refused; on any failure out keeps its old value.
  if (!ParseIntText(Trimmed(text), v) || v <= 0) return false;
  out = v;
  return true;
}

// Each value indexes Scan::set and Scan::value; kOptCount is their size.
enum Opt { kBaud, kFormat, kEmulation, kReconnect, kConfigDir, kImplicitCr, kImplicitLf, kEnter, kHelpOpt, kVersionOpt,
           kOptCount };

struct OptionName {
  const char* name;
  Opt opt;
};
// Find searches the whole table, so a long option may also use a short name ("--b=9600" is
// accepted). config-dir, implicit-cr, implicit-lf and enter have no short form.
constexpr OptionName kNames[] = {
    {"b", kBaud},           {"baud", kBaud},           {"f", kFormat},         {"format", kFormat},
    {"e", kEmulation},      {"emulation", kEmulation}, {"r", kReconnect},      {"reconnect", kReconnect},
    {"config-dir", kConfigDir}, {"implicit-cr", kImplicitCr}, {"implicit-lf", kImplicitLf}, {"enter", kEnter},
    {"h", kHelpOpt},        {"help", kHelpOpt},        {"v", kVersionOpt},     {"version", kVersionOpt},
};

bool TakesValue(Opt o) {
  return o == kBaud || o == kFormat || o == kEmulation || o == kConfigDir || o == kEnter;
}

const OptionName* Find(const std::string& name) {
  for (const OptionName& n : kNames)
    if (name == n.name) return &n;
  return nullptr;
}

struct Scan {
  bool set[kOptCount] = {};
  std::string value[kOptCount];  // the last one given
  std::vector<std::string> positional;
  std::vector<std::string> unknown;
  std::string error;  // a missing or unexpected value; the last one counts

  // A name met in an argument: known or not.
  const OptionName* found(const std::string& name) {
    const OptionName* n = Find(name);
    if (n) set[n->opt] = true;
    else unknown.push_back(name);
    return n;
  }

  // The value of `name` in `arg` after '=', else in the next argument.
  bool takeValue(const std::string& name, const std::string& arg, size_t& i, const std::vector<std::string>& args) {
    const OptionName* n = Find(name);
    if (!n) return true;
    const size_t eq = arg.find('=');
    if (TakesValue(n->opt)) {
      if (eq == std::string::npos) {
        if (++i == args.size()) {
          error = "Missing value after '" + arg + "'.";
          return false;
        }
        value[n->opt] = args[i];
      } else {
        value[n->opt] = arg.substr(eq + 1);
      }
    } else if (eq != std::string::npos) {
      error = "Unexpected value after '" + arg.substr(0, eq) + "'.";
      return false;
    }
    return true;
  }

  bool run(const std::vector<std::string>& args) {
    bool ok = true, onlyPorts = false;
    // Index 0 is the program name.
    for (size_t i = 1; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (onlyPorts) {
        positional.push_back(arg);
      } else if (arg.rfind("--", 0) == 0) {
        // A bare "--" ends option parsing; every later argument is a PORT, even "-x".
        if (arg.size() == 2) {
          onlyPorts = true;
          continue;
        }
        // The name stops at the first '=': "--baud=9600" gives "baud", and "--reconnect" gives
        // "reconnect".
        const std::string name = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
        if (!found(name) || !takeValue(name, arg, i, args)) ok = false;
      } else if (arg.rfind("-", 0) == 0) {
        // A lone "-" counts as a positional argument.
        if (arg.size() == 1) {
          positional.push_back(arg);
          continue;
        }
        // Short options, several in one word; one that takes a value takes
        // the rest of the word (after an '=').
        std::string name;
        bool valueFound = false;
        for (size_t pos = 1; pos < arg.size(); ++pos) {
          name = arg.substr(pos, 1);
          const OptionName* n = found(name);
          if (!n) {
            ok = false;
            continue;
          }
          if (TakesValue(n->opt)) {
            if (pos + 1 < arg.size()) {
              // "-b9600" and "-b=9600" both give "9600". The value consumes the rest of the word,
              // so "-baud" sets baud to "aud".
              if (arg[pos + 1] == '=') ++pos;
              value[n->opt] = arg.substr(pos + 1);
              valueFound = true;
            }
            break;
          }
          // A flag followed by '=' ends the word here. takeValue then reports "-r=1" as an
          // unexpected value after '-r'.
          if (pos + 1 < arg.size() && arg[pos + 1] == '=') break;
        }
        // `name` is the last letter looked at. With "-rb 9600", 'r' is a flag and 'b' finds
        // nothing after it in the word, so takeValue takes "9600" from the next argument.
        if (!valueFound && !takeValue(name, arg, i, args)) ok = false;
      } else {
        positional.push_back(arg);
      }
    }
    // Scanning does not stop at the first bad argument, so every unknown name is gathered for one
    // message.
    return ok;
  }

  // A missing or unexpected value is reported in preference to unknown names. Several unknown
  // names become "Unknown options: x, y.".
  std::string errorText() const {
    if (!error.empty()) return error;
    if (unknown.size() == 1) return "Unknown option '" + unknown[0] + "'.";
    std::string list;
    for (const std::string& u : unknown) list += (list.empty() ? "" : ", ") + u;
    return "Unknown options: " + list + ".";
  }
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine out;
  auto fail = [&out](const std::string& problem) {
    out.action = CommandLineAction::Error;
    out.text = ErrorText(problem);
    return out;
  };

  Scan scan;
  // Scan errors are reported first, then help, then version; any value check comes after these, so
  // "--help --baud=x" still prints the help.
  if (!scan.run(args)) return fail(scan.errorText());
  if (scan.set[kHelpOpt]) {
    out.action = CommandLineAction::Help;
    out.text = kHelp;
    return out;
  }
  if (scan.set[kVersionOpt]) {
    out.action = CommandLineAction::Version;
    out.text = std::string(kProgram) + " " + kVersion + "\n";
    return out;
  }

  CommandLine& cl = out.options;
  const auto& v = scan.value;
  if (scan.set[kBaud] && !ReadBaud(v[kBaud], cl.baud))
    return fail("bad baud rate '" + v[kBaud] + "' for -b/--baud: a positive integer is needed");
  if (scan.set[kFormat] && !ReadFormat(v[kFormat], cl.format))
    return fail("bad line format '" + v[kFormat] + "' for -f/--format: D-P-S with D 5..8, P N, O or E, S 1 or 2");
  if (scan.set[kEmulation]) {
    // Blanks and case are ignored for the emulation word; an empty result from ParseEmulation
    // marks an unrecognised word.
    cl.emulation = ParseEmulation(Lower(Trimmed(v[kEmulation])));
    if (!cl.emulation) return fail("bad emulation '" + v[kEmulation] + "' for -e/--emulation: board or xterm");
  }
  cl.reconnect = scan.set[kReconnect];
  cl.implicitCr = scan.set[kImplicitCr];
  cl.implicitLf = scan.set[kImplicitLf];
  if (scan.set[kEnter]) {
    // A negative result marks a word that was not recognised; unlike the emulation, this word is
    // passed as given.
    cl.enterSends = ReadEnterSendsWord(v[kEnter]);
    if (cl.enterSends < 0) return fail("bad choice '" + v[kEnter] + "' for --enter: cr, lf or crlf");
  }
  if (scan.set[kConfigDir]) {
    cl.configDir = v[kConfigDir];
    // Reached by "--config-dir=" or an empty next argument.
    if (cl.configDir.empty()) return fail("empty folder for --config-dir");
  }
  const std::vector<std::string>& rest = scan.positional;
  // Only the second extra argument is named: "skelbo a b c" reports 'b'.
  if (rest.size() > 1) return fail("unexpected argument '" + rest[1] + "': only one PORT is taken");
  if (!rest.empty()) {
    cl.port = rest[0];
    // An empty argument ("") is collected as a positional and refused here.
    if (cl.port.empty()) return fail("empty PORT");
  }
  return out;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> args;
  // Null argv entries become empty strings, so one given as the PORT is refused as "empty PORT".
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

int PrintCommandLineText(const ParsedCommandLine& parsed) {
  const bool error = parsed.action == CommandLineAction::Error;
  std::FILE* to = error ? stderr : stdout;
  std::fwrite(parsed.text.data(), 1, parsed.text.size(), to);
  std::fflush(to);
  // Help and version exit with 0; parse errors exit with 2.
  return error ? 2 : 0;
}

std::string ConfigPathFor(const CommandLine& cl) {
  if (cl.configDir.empty()) return {};
  // With no --config-dir the result is empty.
  return AbsoluteFile(cl.configDir + "/Skelbo64.cfg");
}
