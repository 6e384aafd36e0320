// SPDX-License-Identifier: MIT
#pragma once
#include <array>

// Unicode characters for the bytes 127..255 (code page 437, 254 as U+25AA,
// 127 as U+2302).
extern const std::array<char16_t, 129> GlyphTable;
