// SPDX-License-Identifier: MIT
#pragma once
// Text decoding without a toolkit: UTF-8 and UTF-16 into code points, for
// the paste's texts and files and the keyboard's typed characters. (The one
// UTF-8 writer is AppendUtf8, engine/xterm_screen.h.)
#include <string>
#include <string_view>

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
