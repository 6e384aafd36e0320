// SPDX-License-Identifier: MIT
#pragma once
// The INI text of the options file: read and written the way the toolkit's
// settings class read and wrote it in earlier versions, so that files on
// disk keep their meaning and a rewrite gives the same bytes.
//
// Reading: "[section]" lines, "key=value" lines, ';' starting a comment at
// the start of a line (and ending a line outside quotes), blanks around keys
// and values dropped, "\" escapes, double quotes, a value with an unquoted
// ',' is a list, lines ended by LF, CR LF or CR, a backslash before a line
// end continues the line. Keys in "[General]" or before any section have no
// section; a key's "%XX" and "%UXXXX" are characters and "\" is "/".
// Values beginning with '@' keep their special forms ("@@" for a text
// beginning with '@', "@Invalid()", "@ByteArray(...)" and the like).
//
// Writing: the sections in order of their names, "[General]" for keys
// without one, an empty line between sections, the keys of a section in
// order, texts escaped and quoted where needed, lists joined by ", ", each
// line ended by CR LF on Windows and LF elsewhere.
#include <map>
#include <string>
#include <string_view>
#include <vector>

// "\r\n" on Windows, "\n" elsewhere.
constexpr std::string_view IniLineEnd() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

struct IniValue {
  enum class Kind {
    Text,  // a text (what the file shows, "@@" undone)
    Raw,   // one of the '@' forms other than "@@", kept as it reads
    List,  // two or more items, each a Text or Raw value
  };
  Kind kind = Kind::Text;
  std::string text;  // UTF-8; Text and Raw
  std::vector<IniValue> items;  // List

  static IniValue Of(std::string text) { return IniValue{Kind::Text, std::move(text), {}}; }
  bool operator==(const IniValue&) const = default;
};

// Full keys ("section/key", or "key" without a section) to their values.
// Read from a file, a key is kept as it stands there (it may hold "//" or
// end in '/').
using IniMap = std::map<std::string, IniValue>;

// A key as it is looked up: duplicate slashes and those at either end gone.
std::string NormalIniKey(const std::string& key);

// Reads `bytes` into `out` (existing keys of `out` are replaced when the text
// has them too). False when the text has a section line without its ']';
// everything readable is still read.
bool ParseIniText(std::string_view bytes, IniMap& out);

// The file's bytes for `map`, with `eol` ending each line.
std::string IniText(const IniMap& map, std::string_view eol = IniLineEnd());

// A value as a text: a Text as it is, "@ByteArray(x)" as x, anything else
// (a list, another '@' form) as nothing.
std::string IniValueText(const IniValue& v);

