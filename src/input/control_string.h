// SPDX-License-Identifier: MIT
#pragma once
// The control-string notation of the Alt+7 input box: text as it stands,
// "/d", "/dd" or "/ddd" for one byte in decimal (modulo 256), "//" for "/".
#include <optional>
#include <string>
#include <string_view>

// The decoded bytes, or nothing when a "/" is followed by neither "/" nor a
// digit (or ends the text).
std::optional<std::string> DecodeControlString(std::string_view text);
