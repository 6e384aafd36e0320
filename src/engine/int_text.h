// SPDX-License-Identifier: MIT
#pragma once
// Integer text: the one conversion used for numbers read from the
// configuration file, the palette file and the baud box.
#include <cstdint>
#include <string_view>

// Accepts optional leading spaces or tabs, an optional '+' or '-', then
// decimal digits, or hexadecimal digits (either case) after "$", "x" or
// "0x", or binary digits after "%", or octal digits after "&". Nothing may
// follow the digits. Decimal values must lie in the int32_t range; hex,
// binary and octal values may use the whole 32-bit pattern ($FFFFFFFF is -1),
// since colours and masks are written that way. On failure returns false and
// leaves `out` untouched.
bool ParseIntText(std::string_view text, int32_t& out);
