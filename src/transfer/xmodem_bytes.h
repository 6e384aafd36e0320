// SPDX-License-Identifier: MIT
#pragma once
// The control bytes of XMODEM and YMODEM, for the board's own transfers and
// the menu's file transfers alike.
#include <cstdint>

namespace xm {
inline constexpr uint8_t SOH = 0x01;  // a block of 128 data bytes follows
inline constexpr uint8_t STX = 0x02;  // a block of 1024 data bytes follows
inline constexpr uint8_t EOT = 0x04;  // the end of a file
inline constexpr uint8_t ACK = 0x06;
inline constexpr uint8_t NAK = 0x15;
inline constexpr uint8_t CAN = 0x18;  // two in a row end a transfer
inline constexpr uint8_t SUB = 0x1A;  // pads the last block
inline constexpr uint8_t kCrcRequest = 'C';  // a receiver asking for CRC-16
}  // namespace xm
