// SPDX-License-Identifier: MIT
#pragma once
// A BASIC listing as a board prints it: numbered lines padded to exactly 80
// characters, each ended by CR LF, so a line wraps to the pending column and
// the screen scrolls once per line.
#include <cstddef>
#include <string>

inline std::string BasicListing(size_t size) {
  static const char* const statements[] = {
      "PRINT \"RESULT: \";A;\" AND \";B$",
      "FOR I=1 TO 100:X(I)=SIN(I/10)*COS(I/7):NEXT I",
      "IF A>10 THEN GOSUB 2000 ELSE A=A+1:GOTO 120",
      "INPUT \"NAME\";N$:PRINT \"HELLO, \";N$;\"!\"",
      "DIM A(100),B$(20):REM TABLES FOR THE SORT ROUTINE BELOW",
      "WHILE K<>27:K=ASC(INKEY$+CHR$(0)):WEND",
  };
  std::string out;
  out.reserve(size + 100);
  long line = 10;
  size_t n = 0;
  while (out.size() < size) {
    std::string text = std::to_string(line) + " " + statements[n++ % 6];
    while (text.size() < 80) text += text.size() % 2 ? ':' : ' ';
    text.resize(80);
    out += text;
    out += "\r\n";
    line += 10;
  }
  out.resize(size);
  return out;
}
