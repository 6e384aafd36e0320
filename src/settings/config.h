// SPDX-License-Identifier: MIT
#pragma once
// The per-user configuration file: 25 lines of text, "v5" first, then the
// last connection, the screen font, the colour choices, the bell volume and
// the 16 palette entries. Read once at start, written once at exit.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/term_state.h"
#include "settings/message_hook.h"

// Every remembered setting, with the values in force when no file exists.
struct Settings {
  std::string LastPort;              // may be empty; UTF-8 like every text here
  int32_t LastBaud = 0;
  std::string LastFormat = "8-N-1";  // data bits, parity letter, stop bits
  std::string FontName = "Terminal"; // the screen font; its style is always cleared
  int32_t FontSize = 9;          // points, no range check
  int32_t DefaultFg = 7;         // 1..7
  bool SwapBlackWhite = false;   // "swap B/W" is chosen
  Dimming DimMode = Dimming::Enabled;
  int32_t BellVolume = 50;       // 0..100
  // As held in memory: entries 0 and 15 inverted while SwapBlackWhite is set.
  Palette Pal = DefaultPalette;
};

// The file's path: "Skelbo64.cfg" in the per-user configuration folder
// (~/.config on Linux; on Windows the folder "Skelbo64" under the local
// application-data folder), or beside the program file when there is no such
// folder; `programFolder` is the program file's folder. On Linux the
// per-user folder is $XDG_CONFIG_HOME when set to an absolute path, else
// $HOME/.config.
std::string ConfigPath(const std::string& programFolder);

// Reads the file into `s`. True when the whole file was read and applied.
// False when the file is missing, its first line is not exactly "v5", or a
// line is missing or does not hold a number where one is expected; values
// applied before the bad line stay in `s` (the caller then puts back the
// default palette: DefaultPaletteFor(s.SwapBlackWhite)). Silent.
bool LoadConfig(const std::string& path, Settings& s);

// The same for the file's bytes.
bool ParseConfigText(std::string_view bytes, Settings& s);

// The file's exact bytes for `s`: 25 lines, each ending in CR LF.
std::string ConfigText(const Settings& s);

// Writes the file, creating its folder with any missing parents. The text
// goes to a temporary file beside the old one, which is replaced only once
// the new one is complete, so a failure never leaves a cut file behind. A
// read-only existing file is left alone. Failures are reported through
// `showMessage` (one message) and the function returns false.
bool SaveConfig(const std::string& path, const Settings& s, const MessageHook& showMessage);

// Copies the file at `path` to `path` + ".bad", replacing an older copy.
// Called before the first rewrite of a file that did not load cleanly, so
// the settings after its bad line are not lost. False when nothing was kept.
bool KeepBadConfig(const std::string& path);

// Start-up: the configuration file (on failure the default palette, with
// the swap applied, replaces whatever palette lines were read), then the
// palette file when one exists, which overrides the configuration's palette
// or, when unusable, falls back to the default with its message. Returns
// what LoadConfig returned.
bool LoadSettingsAtStart(const std::string& configPath, const std::string& palettePath, Settings& s,
                         const MessageHook& showMessage);

// Copy the settings that live in the terminal state into `s` and back.
void ApplySettings(const Settings& s, TermState& st, Palette& pal);
void CollectSettings(Settings& s, const TermState& st, const Palette& pal);
