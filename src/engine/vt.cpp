// SPDX-License-Identifier: MIT
#include "engine/vt.h"

#include <algorithm>
#include <cstdio>

#include "engine/byte_scan.h"
#include "engine/screen.h"
#include "serial/clock.h"
#include "serial/link.h"

namespace {

constexpr uint8_t kEnq = 5;
constexpr uint8_t kEsc = 27;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Decimal digits only, value within a signed 32-bit integer; empty gives 0.
bool ParseDecimal(std::string_view text, int32_t& value) {
  int64_t v = 0;
  for (char ch : text) {
    if (!IsDigit(uint8_t(ch))) return false;
    v = v * 10 + (ch - '0');
    if (v > INT32_MAX) return false;
  }
  value = int32_t(v);
  return true;
}

// Cursor arithmetic is done in 64 bits, so a count near 2^31 cannot overflow,
// and lands in 1..kCols+1 / 1..kRows before it reaches SetCursor: there, -1
// would mean "leave unchanged" instead of "as far as it goes".
int ColArg(int64_t v) { return int(std::clamp<int64_t>(v, 1, kCols)); }
int RowArg(int64_t v) { return int(std::clamp<int64_t>(v, 1, kRows)); }

// Set a mode, or reset it while it is the one set.
template <class Mode>
void SwitchMode(Mode& mode, Mode which, bool on) {
  if (on) mode = which;
  else if (mode == which) mode = Mode{};
}

}  // namespace

bool ParseNum(std::string_view params, int32_t& value) {
  int32_t v = 0;
  if (!ParseDecimal(params, v)) return false;
  value = v;
  return true;
}

int CountParams(std::string_view params) {
  if (params.empty()) return 0;
  int fields = 1;
  for (char ch : params) {
    if (ch == ';')
      ++fields;
    else if (!IsDigit(uint8_t(ch)))
      return -1;
  }
  return fields;
}

int32_t GetParam(std::string_view params, int n) {
  if (n < 1) return 0;
  size_t start = 0;
  for (int field = 1;; ++field) {
    size_t end = params.find(';', start);
    if (field == n) {
      std::string_view text = params.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      int32_t v = 0;
      return ParseDecimal(text, v) ? v : 0;
    }
    if (end == std::string_view::npos) return 0;
    start = end + 1;
  }
}

VtInterpreter::VtInterpreter(TermState& st, Screen& screen, Link& link)
    : st_(st), screen_(screen), link_(link) {
  st_.SeqBuf.reserve(kMaxSeq + 8);
}

std::string_view VtInterpreter::Feed(uint8_t byte) {
  // An ESC inside an open sequence does not start a new one: it ends the
  // open one, which then fails with the ESC as its last byte.
  if (byte == kEsc) st_.SeqOpen = true;
  if (!st_.SeqOpen) {
    out_[0] = char(byte);
    return {out_.data(), 1};
  }

  outLen_ = 0;
  std::string& buf = st_.SeqBuf;
  buf.push_back(char(byte));
  if (buf.size() == 1) return {};  // the ESC alone: wait for more
  if (buf.size() > kMaxSeq) {
    FailSequence();
    return {out_.data(), outLen_};
  }

  if (uint8_t(buf[1]) == '[') {
    // Control sequence: digits, ";" and "?" collect; any other byte ends it.
    if (buf.size() == 2 || byte_scan::IsParamByte(byte)) return {};
    ControlSequence(byte, std::string_view(buf).substr(2, buf.size() - 3));
  } else {
    EscCommand(byte);
  }
  return {out_.data(), outLen_};
}

bool VtInterpreter::FeedSequence(const uint8_t* rest, size_t n, size_t& used, std::string_view& out) {
  if (st_.SeqOpen || n == 0) return false;
  // The last byte: the one after the ESC, or after "[" the first that is
  // not a digit, ";" or "?"; the sequence, ESC included, is at most kMaxSeq.
  size_t last = 0;
  if (rest[0] == '[') {
    const size_t limit = std::min(n, kMaxSeq - 1);
    last = 1 + byte_scan::ParamRun(rest + 1, limit - 1);
    if (last == limit) return false;
  }
  if (rest[last] == kEnq) return false;

  // Carried out straight from the received bytes; SeqBuf stays empty, and
  // a failing sequence is passed on from `rest` (see FailSequence).
  st_.SeqOpen = true;
  wholeRest_ = std::string_view(reinterpret_cast<const char*>(rest), last + 1);
  outLen_ = 0;
  if (last > 0)
    ControlSequence(rest[last], wholeRest_.substr(1, last - 1));
  else
    EscCommand(rest[0]);
  wholeRest_ = {};
  used = last + 1;
  out = {out_.data(), outLen_};
  return true;
}

void VtInterpreter::PassSequence() {
  st_.SeqBuf.clear();
  st_.SeqOpen = false;
  LastSeqTime = clock ? *clock : TickMs();
}

void VtInterpreter::FailSequence() {
  if (!wholeRest_.empty()) {
    out_[0] = char(kEsc);
    outLen_ = 1 + std::min(wholeRest_.size(), out_.size() - 1);
    std::copy_n(wholeRest_.data(), outLen_ - 1, out_.data() + 1);
  } else {
    outLen_ = std::min(st_.SeqBuf.size(), out_.size());
    std::copy_n(st_.SeqBuf.data(), outLen_, out_.data());
  }
  st_.SeqBuf.clear();
  st_.SeqOpen = false;
}

void VtInterpreter::ControlSequence(uint8_t final, std::string_view params) {
  const int col = st_.CursorCol;
  const int row = st_.CursorRow;

  // Most commands take one number; 0 (and empty) means 1 where it defaults.
  int32_t n = 0;
  auto number = [&](bool defaultOne) {
    if (!ParseNum(params, n)) return false;
    if (defaultOne && n == 0) n = 1;
    return true;
  };

  switch (final) {
    case '@':  // ICH - insert characters
      if (!number(true)) return FailSequence();
      // Beyond a full row every further shift only repeats blank cells.
      for (int32_t i = 0; i < std::min<int32_t>(n, kCols); ++i) screen_.LineScroll(col, kCols, row, +1);
      return PassSequence();

    case 'A':  // CUU - cursor up, stops at the top margin from inside the region
      if (!number(true)) return FailSequence();
      if (row < st_.ScrollTop)
        screen_.SetCursor(-1, RowArg(int64_t(row) - n));
      else
        screen_.SetCursor(-1, RowArg(std::max<int64_t>(int64_t(row) - n, st_.ScrollTop)));
      return PassSequence();

    case 'B':  // CUD - cursor down, stops at the bottom margin from inside the region
      if (!number(true)) return FailSequence();
      if (row > st_.ScrollBottom)
        screen_.SetCursor(-1, RowArg(int64_t(row) + n));
      else
        screen_.SetCursor(-1, RowArg(std::min<int64_t>(int64_t(row) + n, st_.ScrollBottom)));
      return PassSequence();

    case 'C':  // CUF - cursor forward
      if (!number(true)) return FailSequence();
      screen_.SetCursor(ColArg(int64_t(col) + n), -1);
      return PassSequence();

    case 'D':  // CUB - cursor backward
      if (!number(true)) return FailSequence();
      screen_.SetCursor(ColArg(int64_t(col) - n), -1);
      return PassSequence();

    case 'H':  // CUP - cursor position
    case 'f':  // HVP - horizontal and vertical position
    {
      const int k = CountParams(params);
      if (k < 0 || k > 2) return FailSequence();
      int32_t r = k >= 1 ? GetParam(params, 1) : 1;
      int32_t c = k == 2 ? GetParam(params, 2) : 1;
      screen_.SetCursor(ColArg(c == 0 ? 1 : c), RowArg(r == 0 ? 1 : r));
      return PassSequence();
    }

    case 'J':  // ED - erase in display; the cursor stays
      if (!number(false)) return FailSequence();
      switch (n) {
        case 0:
          screen_.EraseRect(col, row, kCols, row);
          if (row < kRows) screen_.EraseRect(1, row + 1, kCols, kRows);
          break;
        case 1:
          if (row > 1) screen_.EraseRect(1, 1, kCols, row - 1);
          screen_.EraseRect(1, row, col, row);
          break;
        case 2:
          screen_.EraseRect(1, 1, kCols, kRows);
          break;
        default:
          return FailSequence();
      }
      return PassSequence();

    case 'K':  // EL - erase in line; the cursor stays
      if (!number(false)) return FailSequence();
      switch (n) {
        case 0: screen_.EraseRect(col, row, kCols, row); break;
        case 1: screen_.EraseRect(1, row, col, row); break;
        case 2: screen_.EraseRect(1, row, kCols, row); break;
        default: return FailSequence();
      }
      return PassSequence();

    case 'L':  // IL - insert lines, only inside the scrolling region
    case 'M':  // DL - delete lines, only inside the scrolling region
      if (!number(true)) return FailSequence();
      if (st_.ScrollTop <= row && row <= st_.ScrollBottom) {
        const int dir = final == 'L' ? -1 : +1;
        for (int32_t i = 0; i < std::min<int32_t>(n, kRows); ++i)
          screen_.AreaScroll(1, row, kCols, st_.ScrollBottom, dir);
      }
      return PassSequence();

    case 'P':  // DCH - delete characters
      if (!number(true)) return FailSequence();
      for (int32_t i = 0; i < std::min<int32_t>(n, kCols); ++i) screen_.LineScroll(col, kCols, row, -1);
      return PassSequence();

    case 'X':  // ECH - erase characters; the cursor stays
      if (!number(true)) return FailSequence();
      screen_.EraseRect(col, row, ColArg(int64_t(col) + n - 1), row);
      return PassSequence();

    case 'h':  // SM - set mode
    case 'l':  // RM - reset mode
      return SetMode(params, final == 'h');

    case 'm':  // SGR - select graphic rendition
      return SelectGraphicRendition(params);

    case 'n':  // DSR - device status report; only 6, the cursor position
      if (!number(false) || n != 6) return FailSequence();
      ReportCursor();
      return PassSequence();

    case 'r':  // DECSTBM - set scrolling region; always homes to row 1
    {
      const int k = CountParams(params);
      if (k == 0) {
        st_.ScrollTop = 1;
        st_.ScrollBottom = kRows;
      } else if (k == 2) {
        const int32_t t = std::max<int32_t>(GetParam(params, 1), 1);
        const int32_t b = std::min<int32_t>(GetParam(params, 2), kRows);
        if (b > t) {
          st_.ScrollTop = t;
          st_.ScrollBottom = b;
        }
      } else {
        return FailSequence();
      }
      screen_.SetCursor(1, 1);
      return PassSequence();
    }

    default:
      return FailSequence();
  }
}

void VtInterpreter::SetMode(std::string_view params, bool on) {
  // One mode per sequence, compared as text.
  if (params == "4") {  // IRM - insert mode
    st_.InsertMode = on;
  } else if (params == "?25") {  // DECTCEM - cursor visible
    st_.CursorVisible = on;
  } else if (params == "?9") {  // X10 mouse tracking
    SwitchMode(st_.MouseMode.tracking, MouseTracking::X10, on);
  } else if (params == "?1000") {  // normal mouse tracking
    SwitchMode(st_.MouseMode.tracking, MouseTracking::Normal, on);
  } else if (params == "?1006") {  // SGR mouse encoding
    SwitchMode(st_.MouseMode.encoding, MouseEncoding::Sgr, on);
  } else if (params == "?1015") {  // urxvt mouse encoding
    SwitchMode(st_.MouseMode.encoding, MouseEncoding::Urxvt, on);
  } else {
    return FailSequence();
  }
  PassSequence();
}

void VtInterpreter::SelectGraphicRendition(std::string_view params) {
  if (params.empty()) params = "0";
  // Only digits, ";" and "?" collect; a "?" makes it fail.
  if (params.find('?') != std::string_view::npos) return FailSequence();
  // One pass over the fields; an empty field or one too large counts as 0.
  const char* p = params.data();
  const char* const end = p + params.size();
  for (;;) {
    int64_t field = 0;
    for (; p != end && *p != ';'; ++p) field = std::min<int64_t>(field * 10 + (*p - '0'), int64_t(INT32_MAX) + 1);
    const int32_t v = field > INT32_MAX ? 0 : int32_t(field);
    if (v == 0) {
      st_.Dim = false;
      st_.Reverse = false;
      st_.FontStyle = 0;
      st_.CurrentFg = st_.DefaultFg;
      st_.CurrentBg = st_.DefaultBg;
    } else if (v == 1) {
      st_.FontStyle |= StyleBold;
    } else if (v == 2) {
      st_.Dim = true;
    } else if (v == 4) {
      st_.FontStyle |= StyleUnderline;
    } else if (v == 7) {
      st_.Reverse = true;
    } else if (v >= 30 && v <= 37) {
      st_.CurrentFg = v - 30;
    } else if (v == 39) {
      st_.CurrentFg = st_.DefaultFg;
    } else if (v >= 40 && v <= 47) {
      st_.CurrentBg = v - 40;
    } else if (v == 49) {
      st_.CurrentBg = st_.DefaultBg;
    }
    // Anything else (blink, bright colours, the "off" codes) is ignored.
    if (p == end) break;
    ++p;  // the ";"
  }
  PassSequence();
}

void VtInterpreter::ReportCursor() {
  // Not while offline, and not into a paste the board is echoing.
  if (st_.PastePos != 0 || link_.ConnState.load(std::memory_order_acquire) != LinkState::Online) return;
  char reply[32];
  const int len = std::snprintf(reply, sizeof reply, "\x1b[%d;%dR", int(st_.CursorRow), int(st_.CursorCol));
  link_.QueueTxOrCount(std::string_view(reply, size_t(len)));
  // The queue may have waited for room: the time is read anew.
  if (clock) *clock = TickMs();
}

void VtInterpreter::EscCommand(uint8_t byte) {
  const int row = st_.CursorRow;
  switch (byte) {
    case '7':  // DECSC - save cursor and attributes
      st_.SavedCursor.col = st_.CursorCol;
      st_.SavedCursor.row = st_.CursorRow;
      st_.SavedCursor.fg = st_.CurrentFg;
      st_.SavedCursor.bg = st_.CurrentBg;
      st_.SavedCursor.style = st_.FontStyle;
      st_.SavedCursor.dim = st_.Dim;
      st_.SavedCursor.reverse = st_.Reverse;
      return PassSequence();

    case '8':  // DECRC - restore cursor and attributes, once per save
      if (st_.SavedCursor.col > 0 && st_.SavedCursor.row > 0) {
        screen_.SetCursor(st_.SavedCursor.col, st_.SavedCursor.row);
        st_.CurrentFg = st_.SavedCursor.fg;
        st_.CurrentBg = st_.SavedCursor.bg;
        st_.FontStyle = st_.SavedCursor.style;
        st_.Dim = st_.SavedCursor.dim;
        st_.Reverse = st_.SavedCursor.reverse;
        st_.SavedCursor.col = -1;
        st_.SavedCursor.row = -1;
      }
      return PassSequence();

    case 'D':  // IND - index: down, or scroll the region up at its bottom
      if (row < st_.ScrollBottom)
        screen_.SetCursor(-1, row + 1);
      else
        screen_.AreaScroll(1, st_.ScrollTop, kCols, st_.ScrollBottom, +1);
      return PassSequence();

    case 'E':  // NEL - next line
      if (row < st_.ScrollBottom) {
        screen_.SetCursor(1, row + 1);
      } else {
        screen_.AreaScroll(1, st_.ScrollTop, kCols, st_.ScrollBottom, +1);
        screen_.SetCursor(1, -1);
      }
      return PassSequence();

    case 'M':  // RI - reverse index: up, or scroll the region down at its top
      if (row > st_.ScrollTop)
        screen_.SetCursor(-1, row - 1);
      else
        screen_.AreaScroll(1, st_.ScrollTop, kCols, st_.ScrollBottom, -1);
      return PassSequence();

    default:
      return FailSequence();
  }
}
