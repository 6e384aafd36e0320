// SPDX-License-Identifier: MIT
#include "settings/config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/int_text.h"
#include "serial/errors.h"
#include "settings/colours.h"
#ifdef _WIN32
#include "settings/config_path_win32.h"
#endif
#include "settings/files.h"
#include "settings/palette_file.h"
#include "settings/text_lines.h"

namespace {

// Blanks and control characters at either end go (bytes up to 32).
std::string_view Trim(std::string_view s) {
  while (!s.empty() && uint8_t(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && uint8_t(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// A number line: the first word on it, the rest of the line is skipped.
bool ReadNumber(std::string_view line, int32_t& out) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  size_t j = i;
  while (j < line.size() && uint8_t(line[j]) > 32) ++j;
  return ParseIntText(line.substr(i, j - i), out);
}

std::string Text(std::string_view s) { return std::string(s); }

#ifdef _WIN32
std::string Replaced(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}
#endif

#ifndef _WIN32
// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else .config in the home folder (the root when $HOME is empty).
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* env = std::getenv("HOME");
  std::string home = env && *env ? env : "/";
  home = PathText(FsPath(home).lexically_normal());
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/.config";
}
#endif

}  // namespace

std::string ConfigPath(const std::string& programFolder) {
#ifdef _WIN32
  return Replaced(WindowsConfigPath(LocalAppDataFolder(), Replaced(programFolder, '/', '\\')), '\\', '/');
#else
  std::string folder = ConfigFolder();
  if (folder.empty()) folder = programFolder;
  return folder + "/Skelbo64.cfg";
#endif
}

bool LoadConfig(const std::string& path, Settings& s) {
  std::string bytes;
  if (!FileExists(path) || !ReadWholeFile(path, bytes)) return false;
  return ParseConfigText(bytes, s);
}

bool ParseConfigText(std::string_view bytes, Settings& s) {
  TextLines lines(bytes);
  std::string_view line;
  if (!lines.Next(line) || line != "v5") return false;

  if (!lines.Next(line)) return false;
  s.LastPort = Text(Trim(line));

  int32_t n = 0;
  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  s.LastBaud = n;

  if (!lines.Next(line)) return false;
  s.LastFormat = Text(Trim(line).substr(0, 5));

  if (!lines.Next(line)) return false;
  s.FontName = Text(Trim(line));

  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  s.FontSize = n;

  // Colour choice 1..8; anything else is "WHITE". 8 is "WHITE" swapped.
  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  if (n < 1 || n > 8) n = 7;
  if (n == 8) s.SwapBlackWhite = true;
  s.DefaultFg = std::min(n, 7);

  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  s.DimMode = (n >= 0 && n <= 2) ? Dimming(n) : Dimming::Enabled;

  if (!lines.Next(line) || !ReadNumber(line, n)) return false;
  s.BellVolume = std::clamp(n, 0, 100);

  for (int i = 0; i < 16; ++i) {
    if (!lines.Next(line) || !ParseIntText(Trim(line), n)) return false;
    s.Pal[size_t(i)] = Rgb(uint32_t(n));
  }
  if (s.SwapBlackWhite) InvertBlackWhite(s.Pal);
  return true;
}

std::string ConfigText(const Settings& s) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\r\n"; };
  line("v5");
  line(s.LastPort);
  line(std::to_string(s.LastBaud));
  line(s.LastFormat);
  line(s.FontName);
  line(std::to_string(s.FontSize));
  line(std::to_string(s.SwapBlackWhite ? 8 : s.DefaultFg));
  line(std::to_string(int(s.DimMode)));
  line(std::to_string(s.BellVolume));
  // The file holds the colours the user chose, without the swap inversion.
  Palette pal = s.Pal;
  if (s.SwapBlackWhite) InvertBlackWhite(pal);
  for (Rgb c : pal) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%06X", unsigned(c));
    line(hex);
  }
  return out;
}

bool SaveConfig(const std::string& path, const Settings& s, const MessageHook& showMessage) {
  auto report = [&showMessage](const std::string& text) {
    if (showMessage) showMessage(text);
    return false;
  };

  const std::string folder = AbsoluteFolder(path);
  int err = 0;
  if (!MakeFolders(folder, err))
    return report("\r      Failed to create config directory:      \r      " + folder + "      \r");

  // The message names the file and says why.
  const std::string writeFailedText = "\r      Failed to write to config file:      \r      " + path + "      \r";
  auto writeFailed = [&writeFailedText](const std::string& why) {
    return writeFailedText + "      " + why + "      \r";
  };
  if (IsReadOnlyFile(path)) return report(writeFailed("the file is read-only"));

  // Written beside the old file and renamed over it only when complete
  // (the old file's permissions kept). In a folder that takes no new files,
  // an existing writable file is written in place instead, as the settings
  // would otherwise be lost.
  if (!WriteFileReplacing(path, ConfigText(s), ReplaceHow{true, true, true}, err)) return report(writeFailed(SystemErrorText(err)));
  return true;
}

bool KeepBadConfig(const std::string& path) {
  if (!FileExists(path)) return false;
  return CopyFileOver(path, path + ".bad");
}

bool LoadSettingsAtStart(const std::string& configPath, const std::string& palettePath, Settings& s,
                         const MessageHook& showMessage) {
  const bool loaded = LoadConfig(configPath, s);
  if (!loaded) s.Pal = DefaultPaletteFor(s.SwapBlackWhite);
  if (FileExists(palettePath)) LoadPaletteFile(palettePath, s.Pal, s.SwapBlackWhite, showMessage);
  return loaded;
}

void ApplySettings(const Settings& s, TermState& st, Palette& pal) {
  st.DefaultFg = s.DefaultFg;
  st.CurrentFg = s.DefaultFg;
  st.DimMode = s.DimMode;
  st.BellVolume = uint8_t(std::clamp(s.BellVolume, 0, 100));
  pal = s.Pal;
}

void CollectSettings(Settings& s, const TermState& st, const Palette& pal) {
  s.DefaultFg = st.DefaultFg;
  s.DimMode = st.DimMode;
  s.BellVolume = st.BellVolume;
  s.Pal = pal;
}
