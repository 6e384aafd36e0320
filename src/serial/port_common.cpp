// SPDX-License-Identifier: MIT
// What the ports of every platform share: the definition text and the
// modem-line label.
#include "serial/port.h"

std::string CommDefinition(int32_t baud, int32_t dataBits, int32_t parity, int32_t stopBits) {
  std::string s = "baud=" + std::to_string(baud);
  switch (parity) {
    case 0: s += " parity=n"; break;
    case 1: s += " parity=o"; break;
    case 2: s += " parity=e"; break;
    default: break;
  }
  s += " data=" + std::to_string(dataBits) + " stop=" + std::to_string(stopBits);
  s.push_back('\0');
  return s;
}

std::string ModemLinesText(bool ok, bool dtr, bool rts, bool cts, bool dsr) {
  if (!ok) return "--- --- --- ---";
  std::string s;
  s += dtr ? "DTR " : "dtr ";
  s += rts ? "RTS " : "rts ";
  s += cts ? "CTS " : "cts ";
  s += dsr ? "DSR" : "dsr";
  return s;
}
