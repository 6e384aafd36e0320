// SPDX-License-Identifier: MIT
#include "settings/options.h"

#include <cstdint>
#include <string_view>

#include "serial/errors.h"
#include "settings/files.h"
#include "settings/ini_file.h"

namespace {

constexpr const char* kReconnectKey = "options/reconnect";
constexpr const char* kLogTimestampsKey = "options/log_timestamps";
// Only read: set by hand for binary files that may end in 0x1A.
constexpr const char* kXmodemKeepPaddingKey = "options/xmodem_keep_padding";
constexpr const char* kHistoryLinesKey = "options/history_lines";
constexpr const char* kImplicitCrKey = "options/implicit_cr";
constexpr const char* kImplicitLfKey = "options/implicit_lf";
constexpr const char* kEnterSendsKey = "options/enter_sends";
constexpr const char* kEmulationKey = "options/emulation";

bool IsBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Blanks at either end go: ASCII ones, and U+0085 and U+00A0 as well.
std::string Trimmed(std::string_view s) {
  for (;;) {
    if (!s.empty() && IsBlank(uint8_t(s.front()))) s.remove_prefix(1);
    else if (s.size() >= 2 && uint8_t(s[0]) == 0xC2 && (uint8_t(s[1]) == 0x85 || uint8_t(s[1]) == 0xA0))
      s.remove_prefix(2);
    else break;
  }
  for (;;) {
    if (!s.empty() && IsBlank(uint8_t(s.back()))) s.remove_suffix(1);
    else if (s.size() >= 2 && uint8_t(s[s.size() - 2]) == 0xC2 &&
             (uint8_t(s.back()) == 0x85 || uint8_t(s.back()) == 0xA0))
      s.remove_suffix(2);
    else break;
  }
  return std::string(s);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// A whole decimal number in int's range, an optional sign before it.
bool ReadDecimal(const std::string& s, int& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = int(v);
  return true;
}

struct Reader {
  const IniMap& map;
  const std::string* find(const char* key, std::string& text) const {
    const auto it = map.find(key);
    if (it == map.end()) return nullptr;
    text = IniValueText(it->second);
    return &text;
  }
};

// Any word but "0" and "false" would have been true to a careless reader; a
// typo must not turn an option on.
bool ReadBool(const Reader& r, const char* key, bool& out) {
  std::string text;
  if (!r.find(key, text)) return true;
  const std::string v = Lower(Trimmed(text));
  if (v == "true" || v == "1" || v == "yes" || v == "on") {
    out = true;
    return true;
  }
  if (v == "false" || v == "0" || v == "no" || v == "off") {
    out = false;
    return true;
  }
  return false;
}

bool ReadInt(const Reader& r, const char* key, int lo, int hi, int& out) {
  std::string text;
  if (!r.find(key, text)) return true;
  int v = 0;
  if (!ReadDecimal(Trimmed(text), v) || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool ReadEnter(const Reader& r, const char* key, int& out) {
  std::string text;
  if (!r.find(key, text)) return true;
  const int v = ReadEnterSendsWord(text);
  if (v < 0) return false;
  out = v;
  return true;
}

bool ReadEmulation(const Reader& r, const char* key, Emulation& out) {
  std::string text;
  if (!r.find(key, text)) return true;
  const auto e = ParseEmulation(Lower(Trimmed(text)));
  if (!e) return false;
  out = *e;
  return true;
}

IniValue Bool(bool b) { return IniValue::Of(b ? "true" : "false"); }

}  // namespace

std::string EnterSendsWord(int choice) {
  switch (choice) {
    case 1: return "lf";
    case 2: return "crlf";
    default: return "cr";
  }
}

int ReadEnterSendsWord(const std::string& word) {
  const std::string w = Lower(Trimmed(word));
  for (int choice = 0; choice < 3; ++choice)
    if (w == EnterSendsWord(choice)) return choice;
  return -1;
}

std::string OptionsPath(const std::string& configPath) {
  const std::string folder = AbsoluteFolder(configPath);
  return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "Skelbo64.ini";
}

bool LoadOptions(const std::string& path, Options& out) {
  out = Options{};
  if (!FileExists(path)) return true;
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;

  IniMap map;
  bool clean = ParseIniText(bytes, map);
  const Reader r{map};
  clean &= ReadBool(r, kReconnectKey, out.reconnect);
  clean &= ReadBool(r, kLogTimestampsKey, out.logTimestamps);
  clean &= ReadInt(r, kHistoryLinesKey, 0, kHistoryLinesMax, out.historyLines);
  clean &= ReadBool(r, kImplicitCrKey, out.implicitCr);
  clean &= ReadBool(r, kImplicitLfKey, out.implicitLf);
  clean &= ReadEnter(r, kEnterSendsKey, out.enterSends);
  clean &= ReadBool(r, kXmodemKeepPaddingKey, out.xmodemKeepPadding);
  clean &= ReadEmulation(r, kEmulationKey, out.emulation);
  return clean;
}

bool SaveOptions(const std::string& path, const Options& opts, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const std::string file = AbsoluteFile(path);
  int err = 0;
  if (!MakeFolders(AbsoluteFolder(path), err))
    return fail(err != 0 ? ReasonText(err) : std::string("the folder cannot be made"));

  // Every key of the old file is kept, ours take their new values.
  IniMap map;
  std::string old;
  if (FileExists(file) && ReadWholeFile(file, old)) {
    IniMap before;
    ParseIniText(old, before);
    // Each key is asked for as it is looked up: one that was written with
    // "//" or an end slash is not found and is kept as an invalid value.
    for (const auto& [key, value] : before) {
      const std::string normal = NormalIniKey(key);
      if (normal.empty()) continue;
      const auto it = before.find(normal);
      map[normal] = it != before.end() ? it->second : IniValue{IniValue::Kind::Raw, "@Invalid()", {}};
    }
  }
  map[kReconnectKey] = Bool(opts.reconnect);
  map[kLogTimestampsKey] = Bool(opts.logTimestamps);
  map[kHistoryLinesKey] = IniValue::Of(std::to_string(opts.historyLines));
  map[kImplicitCrKey] = Bool(opts.implicitCr);
  map[kImplicitLfKey] = Bool(opts.implicitLf);
  map[kEnterSendsKey] = IniValue::Of(EnterSendsWord(opts.enterSends));
  map[kEmulationKey] = IniValue::Of(EmulationName(opts.emulation));

  // Written whole under another name (readable by its owner only), then
  // renamed over the old file, so a failure halfway never leaves a cut file
  // behind.
  bool tempMade = false;
  if (!WriteFileReplacing(file, IniText(map), ReplaceHow{}, err, &tempMade))
    return fail(!tempMade ? SystemErrorText(err) : ReasonText(err));
  return true;
}
