// SPDX-License-Identifier: MIT
#include "engine/int_text.h"

namespace {

// 99 is above every base, so the d >= base test rejects any other character.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

bool ParseIntText(std::string_view text, int32_t& out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  std::string_view rest = text.substr(i);
  int base = 10;
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    base = 16;
    rest.remove_prefix(1);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    base = 16;
    rest.remove_prefix(2);
  } else if (rest.starts_with('%')) {
    base = 2;
    rest.remove_prefix(1);
  } else if (rest.starts_with('&')) {
    base = 8;
    rest.remove_prefix(1);
  }
  // A sign or a prefix with no digits after it, such as "-" or "$", fails here.
  if (rest.empty()) return false;

  // Decimal keeps to the signed range; the other bases may fill all 32 bits.
  const uint64_t limit = base == 10 ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
  uint64_t value = 0;
  for (char c : rest) {
    int d = DigitValue(c);
    if (d >= base) return false;
    value = value * uint64_t(base) + uint64_t(d);
    if (value > limit) return false;
  }

  uint32_t bits = uint32_t(value);
  // Negating as unsigned gives the two's complement without signed overflow: "-2147483648" gives
  // 0x80000000, which is INT32_MIN, and "-$1" gives 0xFFFFFFFF, which is -1.
  if (negative) bits = 0u - bits;
  out = int32_t(bits);
  return true;
}
