// SPDX-License-Identifier: MIT
#include "settings/ini_file.h"

#include <cstdint>

namespace {

// ---- UTF-8 and UTF-16 ------------------------------------------------------

void AppendUtf8(std::string& out, uint32_t cp) {
  // Encodes one code point as UTF-8 in one to four bytes without checking it; U+00E9, for example,
  // gives 0xC0|(0xE9>>6) = 0xC3 and then 0x80|(0xE9&0x3F) = 0xA9.
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The code points of UTF-8 text; a byte that starts no valid sequence is
// U+FFFD.
std::vector<uint32_t> CodePoints(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = uint8_t(s[i]);
    int extra = 0;
    uint32_t cp = 0, min = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // True only when all `extra` continuation bytes lie inside `s`, so a sequence cut off by the
    // end of the text is rejected.
    bool ok = i + size_t(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const uint8_t c = uint8_t(s[i + size_t(k)]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms (cp below `min`), values past U+10FFFF and surrogates become U+FFFD. Only the
    // lead byte is consumed, so the bytes after it are examined again, and "\xC0\x80" yields two
    // U+FFFD.
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

// The UTF-16 code units of UTF-8 text.
std::vector<uint16_t> Utf16(std::string_view s) {
  std::vector<uint16_t> out;
  for (uint32_t cp : CodePoints(s)) {
    // Code points above U+FFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
    // 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(uint16_t(0xD800 + (cp >> 10)));
      out.push_back(uint16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(uint16_t(cp));
    }
  }
  return out;
}

// Invalid sequences replaced, as a text read from the file shows them.
std::string CleanUtf8(std::string_view s) {
  std::string out;
  // Decoding and then re-encoding turns each byte that CodePoints rejects into the three bytes of
  // U+FFFD.
  for (uint32_t cp : CodePoints(s)) AppendUtf8(out, cp);
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
int OctValue(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// substr clamps to the size of `s`, so a prefix longer than `s` simply compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// ---- reading ---------------------------------------------------------------

constexpr uint8_t kSpace = 1, kSpecial = 2;
// kSpace marks blanks skipped before a line; kSpecial marks the characters ReadIniLine must stop
// at, so line ends carry both.
uint8_t Traits(char c) {
  switch (c) {
    case '\t':
    case ' ': return kSpace;
    case '\n':
    case '\r': return kSpace | kSpecial;
    case '"':
    case ';':
    case '=':
    case '\\': return kSpecial;
    default: return 0;
  }
}

// One logical line from `pos`: blanks before it skipped, a comment line
// (';' first) skipped, a line end inside quotes or after '\' taken in.
// `equals` is the first '=' outside quotes (npos for none).
bool ReadIniLine(std::string_view data, size_t& pos, size_t& start, size_t& len, size_t& equals) {
  const size_t n = data.size();
  bool inQuotes = false;
  equals = std::string_view::npos;
  start = pos;
  while (start < n && (Traits(data[start]) & kSpace)) ++start;
  size_t i = start;
  while (i < n) {
    char ch = data[i];
    // Fast scan over ordinary characters; reaching the end of the data ends the line there.
    while (!(Traits(ch) & kSpecial)) {
      if (++i == n) goto done;
      ch = data[i];
    }
    ++i;
    if (ch == '=') {
      // Only the first '=' outside quotes counts, so a value may hold further '=' characters.
      if (!inQuotes && equals == std::string_view::npos) equals = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        // Steps back so `pos` is left on the line end, which the next call skips as a leading
        // blank.
        --i;
        goto done;
      }
    } else if (ch == '\\') {
      // The character after '\' is taken without looking at it, so an escaped quote, ';' or '='
      // has no effect here. An escaped CR LF or LF CR is consumed whole, joining the next physical
      // line.
      if (i < n) {
        const char c1 = data[i++];
        if (i < n) {
          const char c2 = data[i];
          if ((c1 == '\n' && c2 == '\r') || (c1 == '\r' && c2 == '\n')) ++i;
        }
      }
    } else if (ch == '"') {
      inQuotes = !inQuotes;
    } else {  // ';'
      // A ';' that starts the line makes it a comment: the rest of the line and the blanks after
      // it are skipped, and `start` moves to the next line, which the loop then reads.
      if (i == start + 1) {
        while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < n && (Traits(data[i]) & kSpace)) ++i;
        start = i;
      } else if (!inQuotes) {
        --i;
        goto done;
      }
    }
  }
done:
  pos = i;
  len = i - start;
  // A zero length means only blanks or comments were left before the end of the data, which ends
  // the reading.
  return len > 0;
}

// A key or section name: "%XX" and "%UXXXX" are characters, '\' is '/'.
std::string UnescapeKey(std::string_view key) {
  // Works on code points, so invalid UTF-8 in a key becomes U+FFFD and a multibyte character is
  // never split.
  const std::vector<uint32_t> cps = CodePoints(key);
  std::string out;
  size_t i = 0;
  while (i < cps.size()) {
    const uint32_t ch = cps[i];
    if (ch == '\\') {
      out += '/';
      ++i;
      continue;
    }
    // A '%' that is the last character is copied as it stands, like any character other than '\'.
    if (ch != '%' || i == cps.size() - 1) {
      AppendUtf8(out, ch);
      ++i;
      continue;
    }
    size_t digits = 2, first = i + 1;
    // "%U" takes four hex digits and "%" takes two: "%20" is a space and "%U20AC" is U+20AC,
    // written out as UTF-8.
    if (cps[i + 1] == 'U') {
      ++first;
      digits = 4;
    }
    // Too few characters left, or a non-hex digit, leaves the '%' as text, and scanning resumes
    // right after it, so "%G1" stays "%G1".
    bool ok = first + digits <= cps.size();
    uint32_t v = 0;
    for (size_t k = 0; ok && k < digits; ++k) {
      const uint32_t c = cps[first + k];
      const int h = c < 0x80 ? HexValue(char(c)) : -1;
      if (h < 0) ok = false;
      else v = v * 16 + uint32_t(h);
    }
    if (!ok) {
      out += '%';
      ++i;
      continue;
    }
    AppendUtf8(out, v);
    i = first + digits;
  }
  return out;
}

// Never cuts below `limit`, so blanks that came from escapes or from inside quotes stay.
void ChopTrailingBlanks(std::string& s, size_t limit) {
  while (s.size() > limit && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// A value: escapes, quotes, and an unquoted ',' making a list. True for a
// list (in `list`), else the text is in `text`.
bool UnescapeValue(std::string_view str, std::string& text, std::vector<std::string>& list) {
  bool isList = false, inQuotes = false, quoted = false;
  uint32_t escape = 0;
  size_t i = 0;
  // The length of `text` that trailing-blank chopping may not go below. Every escape, closing
  // quote and list item moves it up to the text's current end.
  size_t chopLimit = 0;
  auto skipBlanks = [&] {
    while (i < str.size() && (str[i] == ' ' || str[i] == '\t')) ++i;
  };
  auto addUnit = [&] {
    // Only the low 16 bits of a numeric escape are kept and written as one code point: "\x41" is
    // 'A', and "\x1F600" becomes U+F600.
    AppendUtf8(text, escape & 0xFFFF);
    chopLimit = text.size();
  };
  skipBlanks();
  chopLimit = text.size();
  while (i < str.size()) {
    const char c = str[i];
    if (c == '\\') {
      ++i;
      // A '\' at the very end of the value is dropped.
      if (i >= str.size()) break;
      const char e = str[i++];
      const char* simple = nullptr;
      switch (e) {
        case 'a': simple = "\a"; break;
        case 'b': simple = "\b"; break;
        case 'f': simple = "\f"; break;
        case 'n': simple = "\n"; break;
        case 'r': simple = "\r"; break;
        case 't': simple = "\t"; break;
        case 'v': simple = "\v"; break;
        case '"': simple = "\""; break;
        case '?': simple = "?"; break;
        case '\'': simple = "'"; break;
        case '\\': simple = "\\"; break;
        default: break;
      }
      if (simple) {
        text += simple;
        chopLimit = text.size();
        continue;
      }
      if (e == 'x') {
        escape = 0;
        if (i >= str.size()) break;
        // A "\x" with no hex digit after it falls through to the end of this branch and writes
        // nothing.
        if (HexValue(str[i]) >= 0) {
          while (i < str.size() && HexValue(str[i]) >= 0) escape = (escape << 4) + uint32_t(HexValue(str[i++]));
          addUnit();
          continue;
        }
      } else if (OctValue(e) >= 0) {
        // The escape's first character is already an octal digit, and all following octal digits
        // are taken, so "\101" is 1*64+0*8+1 = 65, which is 'A'.
        escape = uint32_t(OctValue(e));
        while (i < str.size() && OctValue(str[i]) >= 0) escape = (escape << 3) + uint32_t(OctValue(str[i++]));
        addUnit();
        continue;
      } else if (e == '\n' || e == '\r') {
        // An escaped line end (kept in the line by ReadIniLine) writes nothing. A following
        // line-end character of the other kind is eaten too, so CR LF or LF CR counts once.
        if (i < str.size() && (str[i] == '\n' || str[i] == '\r') && str[i] != e) ++i;
      }
      // Any other escaped character, such as "\q", is dropped along with its backslash.
      chopLimit = text.size();
      continue;
    }
    if (c == '"') {
      ++i;
      quoted = true;
      // A quoted part sets `quoted`, so the blanks at the end of this item are no longer chopped.
      // After the closing quote, blanks up to the next character are skipped.
      inQuotes = !inQuotes;
      if (!inQuotes) {
        skipBlanks();
        chopLimit = text.size();
      }
      continue;
    }
    // Only a ',' outside quotes splits the value. The first one turns the value into a list and
    // clears what `list` held, so "a , b" gives the items "a" and "b".
    if (c == ',' && !inQuotes) {
      if (!quoted) ChopTrailingBlanks(text, chopLimit);
      if (!isList) {
        isList = true;
        list.clear();
      }
      list.push_back(text);
      text.clear();
      quoted = false;
      ++i;
      skipBlanks();
      chopLimit = text.size();
      continue;
    }
    // Copies the run up to the next '\', '"' or ','. These are all ASCII, so no UTF-8 sequence is
    // cut. `j` starts one past `i`, so a ',' inside quotes is copied here.
    size_t j = i + 1;
    while (j < str.size() && str[j] != '\\' && str[j] != '"' && str[j] != ',') ++j;
    text += CleanUtf8(str.substr(i, j - i));
    i = j;
  }
  // A trailing ',' still adds a last empty item, so "a," is a list of "a" and "".
  if (!quoted) ChopTrailingBlanks(text, chopLimit);
  if (isList) list.push_back(text);
  return isList;
}

// A text as the file means it: the '@' forms.
IniValue ValueOf(const std::string& s) {
  if (StartsWith(s, "@")) {
    if (EndsWith(s, ")")) {
      // "@String(x)" yields the text x: for "@String(a)" (size 10), substr(8, 1) is "a".
      if (StartsWith(s, "@String(")) return IniValue::Of(s.substr(8, s.size() - 9));
      // These forms are kept whole as Raw, and their contents are not read.
      for (const char* form : {"@ByteArray(", "@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("})
        if (StartsWith(s, form)) return IniValue{IniValue::Kind::Raw, s, {}};
      if (s == "@Invalid()") return IniValue{IniValue::Kind::Raw, s, {}};
    }
    // "@@x" is the text "@x"; any other text beginning with '@' stays as written.
    if (StartsWith(s, "@@")) return IniValue::Of(s.substr(1));
  }
  return IniValue::Of(s);
}

}  // namespace

std::string NormalIniKey(const std::string& key) {
  std::string out;
  for (char c : key) {
    // A '/' at the start or after another '/' is skipped, and one at the end is removed, so
    // "/a//b/" becomes "a/b".
    if (c == '/' && (out.empty() || out.back() == '/')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

namespace {

// Every byte up to 32 counts as a blank, control characters included.
std::string_view TrimAscii(std::string_view s) {
  while (!s.empty() && uint8_t(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && uint8_t(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// Only ASCII letters are folded.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ---- writing ---------------------------------------------------------------

const char kHex[] = "0123456789ABCDEF";

void EscapeKey(std::string_view key, std::string& out) {
  // Works on UTF-16 units. '/' becomes '\'; letters, digits, '_', '-' and '.' stay; a unit up to
  // 0xFF is "%XX" (' ' is "%20") and a larger one is "%UXXXX", so a character past U+FFFF gives
  // two "%U" groups.
  for (uint16_t ch : Utf16(key)) {
    if (ch == '/') {
      out += '\\';
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '-' || ch == '.') {
      out += char(ch);
    } else if (ch <= 0xFF) {
      out += '%';
      out += kHex[ch / 16];
      out += kHex[ch % 16];
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(ch >> shift) & 0xF];
    }
  }
}

// Writes lowercase hex without leading zeros and with at least one digit: 0x1F gives "1f" and 0
// gives "0".
void AppendLowerHex(std::string& out, uint32_t v) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v);
  while (n) out += buf[--n];
}

bool IsHexDigit(uint32_t c) { return c < 0x80 && HexValue(char(c)) >= 0; }

void EscapeValue(const std::string& str, std::string& out) {
  bool needsQuotes = false, escapeNextIfDigit = false;
  // Inside these byte forms, every character from 0x7F up is written as "\x" escapes rather than
  // as UTF-8.
  const bool useUtf8 =
      !(StartsWith(str, "@ByteArray(") || StartsWith(str, "@Variant(") || StartsWith(str, "@DateTime("));
  const size_t start = out.size();
  for (uint32_t cp : CodePoints(str)) {
    if (cp == ';' || cp == ',' || cp == '=') needsQuotes = true;
    // The reader takes every hex digit after "\x" (and every octal digit after "\0"). So a hex
    // digit right after such an escape is escaped as well, and the flag stays set: NUL then '1' is
    // written "\0\x31".
    if (escapeNextIfDigit && IsHexDigit(cp)) {
      out += "\\x";
      AppendLowerHex(out, cp);
      continue;
    }
    escapeNextIfDigit = false;
    switch (cp) {
      case 0:
        out += "\\0";
        escapeNextIfDigit = true;
        break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"':
      case '\\':
        out += '\\';
        out += char(cp);
        break;
      default:
        // Control characters without a short form, and in byte forms anything from 0x7F up, become
        // one "\x" per UTF-16 unit; 0xE9 gives "\xe9".
        if (cp <= 0x1F || (cp >= 0x7F && !useUtf8)) {
          // Each UTF-16 unit of its own.
          std::string one;
          AppendUtf8(one, cp);
          for (uint16_t unit : Utf16(one)) {
            out += "\\x";
            AppendLowerHex(out, unit);
          }
          escapeNextIfDigit = true;
        } else {
          AppendUtf8(out, cp);
        }
    }
  }
  // Quotes are added where ';', ',' or '=' would split the value, or where a space at either end
  // would be dropped by the reader.
  if (needsQuotes || (start < out.size() && (out[start] == ' ' || out.back() == ' '))) {
    out.insert(start, 1, '"');
    out += '"';
  }
}

// A single value as its text in the file, before escaping.
std::string StoredText(const IniValue& v) {
  if (v.kind == IniValue::Kind::Raw) return v.text;
  // A text holding NUL is wrapped in "@String(...)". A text beginning with '@' gets another '@',
  // which the reader's "@@" rule takes off again, so "@String(a)" is stored as "@@String(a)".
  if (v.text.find('\0') != std::string::npos) return "@String(" + v.text + ")";
  if (StartsWith(v.text, "@")) return "@" + v.text;
  return v.text;
}

}  // namespace

bool ParseIniText(std::string_view data, IniMap& out) {
  bool ok = true;
  size_t pos = 0;
  // A UTF-8 byte order mark at the start is skipped.
  if (StartsWith(data, "\xEF\xBB\xBF")) pos = 3;
  std::string section;  // with its '/' when not empty
  size_t start = 0, len = 0, equals = 0;
  while (ReadIniLine(data, pos, start, len, equals)) {
    const std::string_view line = data.substr(start, len);
    // `line` is never empty here, as ReadIniLine returns true only for a nonzero length.
    if (line[0] == '[') {
      // Without ']' the whole rest of the line is the name, and the result turns false while
      // reading goes on.
      const size_t close = line.find(']');
      std::string_view name;
      if (close == std::string_view::npos) {
        ok = false;
        name = line.substr(1);
      } else {
        name = line.substr(1, close - 1);
      }
      name = TrimAscii(name);
      // "[General]" in any case means keys without a section; "[%General]" gives a section
      // literally named "General", with its case as written.
      if (EqualsNoCase(name, "general")) {
        section.clear();
      } else {
        section = EqualsNoCase(name, "%general") ? std::string(name.substr(1)) : UnescapeKey(name);
        section += '/';
      }
      continue;
    }
    // A line without '=' (a comment after ';' was skipped) holds nothing.
    if (equals == std::string_view::npos) continue;
    size_t keyEnd = equals;
    while (keyEnd > start && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t')) --keyEnd;
    // Kept as written: a key asked for is looked up without its duplicate
    // and end slashes, so "a//b" or an empty key is never found.
    const std::string key = section + UnescapeKey(data.substr(start, keyEnd - start));
    std::string text;
    std::vector<std::string> list;
    // The raw value runs from just after the first unquoted '=' to the end of the logical line. A
    // later line with the same key replaces the earlier value.
    const std::string_view raw = data.substr(equals + 1, start + len - equals - 1);
    if (UnescapeValue(raw, text, list)) {
      IniValue v{IniValue::Kind::List, {}, {}};
      for (const std::string& item : list) v.items.push_back(ValueOf(item));
      out[key] = std::move(v);
    } else {
      out[key] = ValueOf(text);
    }
  }
  return ok;
}

std::string IniText(const IniMap& map, std::string_view eol) {
  // Sections in order of their names, the keys of each in order.
  std::map<std::string, std::map<std::string, const IniValue*>> sections;
  for (const auto& [full, value] : map) {
    // The key is split at its first '/': "a/b/c" is key "b/c" of section "a", written as "b\c",
    // which the reader turns back into "b/c".
    const size_t slash = full.find('/');
    // Keys without '/' go under the empty name, which sorts first and is written as "[General]".
    if (slash == std::string::npos) sections[""][full] = &value;
    else sections[full.substr(0, slash)][full.substr(slash + 1)] = &value;
  }
  std::string out;
  bool first = true;
  for (const auto& [name, keys] : sections) {
    std::string head;
    EscapeKey(name, head);
    if (head.empty()) head = "[General]";
    else if (EqualsNoCase(head, "general")) head = "[%General]";
    else head = "[" + head + "]";
    // An empty line separates sections, with none before the first.
    if (!first) out += eol;
    first = false;
    out += head;
    out += eol;
    for (const auto& [key, value] : keys) {
      EscapeKey(key, out);
      out += '=';
      if (value->kind == IniValue::Kind::List) {
        for (size_t i = 0; i < value->items.size(); ++i) {
          if (i) out += ", ";
          EscapeValue(StoredText(value->items[i]), out);
        }
        // An empty list has no items to write and is stored as "@Invalid()".
        if (value->items.empty()) out += "@Invalid()";
      } else {
        EscapeValue(StoredText(*value), out);
      }
      out += eol;
    }
  }
  return out;
}

std::string IniValueText(const IniValue& v) {
  switch (v.kind) {
    case IniValue::Kind::Text: return v.text;
    case IniValue::Kind::Raw:
      // "@ByteArray(ab)" (size 14) gives substr(11, 2), which is "ab"; other Raw forms give an
      // empty text.
      if (StartsWith(v.text, "@ByteArray(")) return v.text.substr(11, v.text.size() - 12);
      return {};
    case IniValue::Kind::List: return {};
  }
  return {};
}
