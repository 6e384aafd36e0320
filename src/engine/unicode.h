// SPDX-License-Identifier: MIT
#pragma once
// Text decoding and encoding without a toolkit: UTF-8 and UTF-16 into code
// points, for the paste's texts and files and the keyboard's typed
// characters; code points into UTF-8, for the xterm screen's text and the
// key encoders.
#include <cstdint>
#include <string>
#include <string_view>

// What a UTF-8 lead byte says: how many continuation bytes follow (0: it
// leads no sequence: a stray continuation byte, C0, C1 or F5..FF), its bits
// of the code point, and the range the next byte must lie in, which shuts
// out overlong forms, surrogates and values past U+10FFFF. The bytes after
// that one are plain continuation bytes (80..BF).
struct Utf8Lead {
  int more = 0;
  char32_t bits = 0;
  uint8_t lo = 0x80, hi = 0xBF;
};
constexpr Utf8Lead Utf8LeadOf(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {1, char32_t(b & 0x1F)};
  if (b >= 0xE0 && b <= 0xEF)
    return {2, char32_t(b & 0x0F), uint8_t(b == 0xE0 ? 0xA0 : 0x80), uint8_t(b == 0xED ? 0x9F : 0xBF)};
  if (b >= 0xF0 && b <= 0xF4)
    return {3, char32_t(b & 0x07), uint8_t(b == 0xF0 ? 0x90 : 0x80), uint8_t(b == 0xF4 ? 0x8F : 0xBF)};
  return {};
}

// Decodes UTF-8 with the results of Qt's decoder: every byte of an
// ill-formed part becomes one U+FFFD, a sequence cut short by a byte that
// cannot follow (or by the end of the text) one for each of its bytes so
// far. Overlong forms, surrogates and values past U+10FFFF are ill-formed
// from the byte that makes them so. A byte-order mark at the very start is
// dropped. `error`, when given, tells whether anything was ill-formed.
std::u32string DecodeUtf8(std::string_view bytes, bool* error = nullptr);

// Decodes UTF-16: a surrogate pair is one code point, a lone surrogate
// becomes U+FFFD.
std::u32string DecodeUtf16(std::u16string_view text);

// UTF-16 to UTF-8, a lone surrogate as "?" (as Qt's conversion writes it).
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of `c` to `out` (surrogates and values past
// U+10FFFF as U+FFFD).
void AppendUtf8(std::string& out, char32_t c);
