// SPDX-License-Identifier: MIT
#include "engine/unicode.h"

#include <cstdint>


namespace {
constexpr char32_t kReplacement = 0xFFFD;
// What DecodeUtf16 gives a lone surrogate inside this file: a value no
// decoded text holds, told apart from a U+FFFD of the text itself.
constexpr char32_t kLoneSurrogate = 0x110000;

std::u32string DecodeUtf16(std::u16string_view text, char32_t lone) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(lone);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }
}  // namespace

std::u32string DecodeUtf8(std::string_view bytes, bool* error) {
  std::u32string out;
  out.reserve(bytes.size());
  bool bad = false;
  size_t i = 0;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < bytes.size()) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Utf8Lead lead = Utf8LeadOf(b);
    if (lead.more == 0) {
      out.push_back(kReplacement);
      bad = true;
      ++i;
      continue;
    }
    const int len = lead.more + 1;
    const uint8_t lo = lead.lo, hi = lead.hi;
    char32_t c = lead.bits;
    size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < len; ++k, ++j) {
      if (j >= bytes.size()) {
        ok = false;
        break;
      }
      const uint8_t t = uint8_t(bytes[j]);
      if (k == 1 ? (t < lo || t > hi) : !isContinuation(t)) {
        ok = false;
        break;
      }
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      // A sequence cut short: one replacement for each of its bytes so far
      // (the lead byte and the valid ones after it), as Qt's decoder does;
      // the byte that broke it starts afresh.
      out.append(j - i, kReplacement);
      bad = true;
      i = j;
      continue;
    }
    out.push_back(c);
    i = j;
  }
  if (error) *error = bad;
  return out;
}

std::u32string DecodeUtf16(std::u16string_view text) { return DecodeUtf16(text, kReplacement); }

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char32_t c : DecodeUtf16(text, kLoneSurrogate)) {
    if (c == kLoneSurrogate)
      out += '?';
    else
      AppendUtf8(out, c);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}
