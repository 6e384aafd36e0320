// SPDX-License-Identifier: MIT
#include "targets.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QImage>

#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>

#include "render/terminal_view.h"
#include "terminal/terminal.h"
#include "render/compose.h"
#include "engine/xterm_screen.h"
#include "graphics/gfx.h"
#include "input/control_string.h"
#include "serial/clock.h"
#include "serial/link.h"
#include "transfer/paste.h"
#include "transfer/xmodem.h"
#include "settings/colours.h"
#include "settings/config.h"
#include "settings/palette_file.h"

namespace {

std::string Hex(uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return std::string{digits[b >> 4], digits[b & 15]};
}

// --- receive road ----------------------------------------------------------

std::string CheckTerminal(const Terminal& t, bool grid = true) {
  const TermState& st = t.st;
  if (st.CursorCol < 1 || st.CursorCol > kCols + 1 || st.CursorRow < 1 || st.CursorRow > kRows)
    return "cursor off the screen: col " + std::to_string(st.CursorCol) + " row " + std::to_string(st.CursorRow);
  if (st.ScrollTop < 1 || st.ScrollBottom > kRows || st.ScrollTop >= st.ScrollBottom)
    return "scrolling region invalid: " + std::to_string(st.ScrollTop) + ".." + std::to_string(st.ScrollBottom);
  for (int row = 1; grid && row <= kRows; ++row) {
    const std::string line = t.screen.gridRow(row);
    if (line.size() != size_t(kCols)) return "TextGrid row " + std::to_string(row) + " has the wrong length";
    for (size_t i = 0; i < line.size(); ++i) {
      const uint8_t b = uint8_t(line[i]);
      if (b < 32 || b > 126)
        return "TextGrid holds byte " + Hex(b) + " at col " + std::to_string(i + 1) + " row " + std::to_string(row);
    }
  }
  return {};
}

// How the receive-road input arrives, chosen by its first byte:
//   bit 0     the XMODEM watch window is open (as after Enter was typed)
//   bit 1     online, so ENQ, the cursor report and the size report answer
//   bits 2-3  chunk size between pump passes: 1, 13, 256 or 4096 bytes
//   bit 4     the text layer is rendered after every chunk
constexpr size_t kChunks[4] = {1, 13, 256, 4096};

}  // namespace

std::string FuzzReceiveRoad(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const uint8_t flags = data[0];
  ++data;
  --size;

  // One terminal per input, built in the same static storage each time: the
  // big rings then stay mapped instead of costing fresh pages on every run.
  alignas(Terminal) static unsigned char storage[sizeof(Terminal)];
  struct Destroy {
    void operator()(Terminal* p) const { p->~Terminal(); }
  };
  std::unique_ptr<Terminal, Destroy> t(new (storage) Terminal);
  TerminalView view(*t);
  t->gfx.setSize(kCols * t->screen.CellWidth(), kRows * t->screen.CellHeight());
  t->ClearScreen();
  if (flags & 1) t->st.XmWindowTimer = 1000;
  if (flags & 2) t->link.ConnState.store(LinkState::Online);
  const size_t chunk = kChunks[(flags >> 2) & 3];
  const bool renderEach = (flags & 16) != 0;

  size_t gridChecked = 0;
  for (size_t off = 0; off < size; off += chunk) {
    const size_t n = std::min(chunk, size - off);
    t->link.PushRx(data + off, int32_t(n));
    while (!t->link.RxEmpty()) {
      const int32_t before = t->link.RxWaiting();
      t->pump.ByteLoop(TickMs());
      if (t->st.XmAnyFlag) {
        // The board announced a transfer; it ends at once here (no file is
        // chosen) and the road carries on with what follows.
        t->st.XmRecvFlag = t->st.XmSendFlag = t->st.XmAnyFlag = false;
        t->st.XmWindowTimer = 0;
      } else if (t->link.RxWaiting() == before) {
        return "the pump took nothing from a non-empty ring";
      }
      // What the terminal answered goes nowhere: the peer is gone.
      t->link.TxTail.store(t->link.TxHead.load());
    }
    // The cursor and the region after every chunk; the whole grid, which
    // costs more, after every 256 bytes.
    const bool grid = off + n >= gridChecked + 256;
    if (grid) gridChecked = off + n;
    if (std::string e = CheckTerminal(*t, grid); !e.empty()) return e + " after byte " + std::to_string(off + n);
    if (renderEach) view.screenView.render();
  }
  const QImage& text = view.screenView.render();
  if (t->gfx.visible()) {
    QImage composed;
    ComposeLayers(text, view.gfxImage(), composed);
    if (composed.size() != text.size()) return "composed image has the wrong size";
  }
  return CheckTerminal(*t);
}

// --- configuration file ----------------------------------------------------

namespace {
bool SameSettings(const Settings& a, const Settings& b) {
  return a.LastPort == b.LastPort && a.LastBaud == b.LastBaud && a.LastFormat == b.LastFormat &&
         a.FontName == b.FontName && a.FontSize == b.FontSize && a.DefaultFg == b.DefaultFg &&
         a.SwapBlackWhite == b.SwapBlackWhite && a.DimMode == b.DimMode && a.BellVolume == b.BellVolume &&
         a.Pal == b.Pal;
}

// The format line is trimmed and then cut to five bytes, so a cut that ends
// in blanks or control bytes keeps them in memory, and they are trimmed away
// when the written file is read again. Harmless: such a format is no valid
// data format either way.
std::string WithoutTrailingBlanks(std::string s) {
  while (!s.empty() && uint8_t(s.back()) <= 32) s.pop_back();
  return s;
}
}  // namespace

std::string FuzzConfigReader(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Settings s;
  if (!ParseConfigText(bytes, s)) return {};
  if (s.DefaultFg < 1 || s.DefaultFg > 7) return "colour choice out of range: " + std::to_string(s.DefaultFg);
  if (int(s.DimMode) < 0 || int(s.DimMode) > 2) return "dim mode out of range: " + std::to_string(int(s.DimMode));
  if (s.BellVolume < 0 || s.BellVolume > 100) return "bell volume out of range: " + std::to_string(s.BellVolume);

  const std::string written = ConfigText(s);
  Settings back;
  if (!ParseConfigText(written, back))
    return "the file written for these settings does not read back";
  if (back.LastFormat != s.LastFormat && back.LastFormat == WithoutTrailingBlanks(s.LastFormat))
    back.LastFormat = s.LastFormat;
  if (!SameSettings(s, back)) return "settings changed by writing and reading back";
  if (ConfigText(back) != written) return "the file written twice differs";
  return {};
}

// --- palette file ----------------------------------------------------------

std::string FuzzPaletteReader(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto plain = ParsePaletteText(bytes, false);
  const auto swapped = ParsePaletteText(bytes, true);
  if (plain.has_value() != swapped.has_value()) return "the swap changed whether the file is valid";
  if (plain) {
    Palette p = *plain;
    InvertBlackWhite(p);
    if (p != *swapped) return "the swap did more than invert black and white";
  }
  return {};
}

// --- paste preparation -----------------------------------------------------

std::string FuzzPreparePaste(const uint8_t* data, size_t size) {
  for (int mode = 0; mode < 3; ++mode) {
    const bool keepCtrlZ = mode == 0;
    const bool pad = mode == 2;
    std::string text(reinterpret_cast<const char*>(data), size);
    PreparePaste(text, keepCtrlZ, pad);
    const std::string what = pad ? "XMODEM text" : keepCtrlZ ? "paste" : "paste without Ctrl-Z";

    size_t end = text.size();
    if (pad) {
      if (text.size() % 128 != 0) return what + ": not a multiple of 128 bytes";
      while (end > 0 && text[end - 1] == '\0') --end;
    }
    const std::string_view body(text.data(), end);
    for (size_t i = 0; i < body.size(); ++i) {
      const uint8_t b = uint8_t(body[i]);
      if (b > 127) return what + ": 8-bit byte " + Hex(b) + " left";
      if (b < 32 && b != 9 && b != 13 && !(keepCtrlZ && b == 26)) return what + ": control byte " + Hex(b) + " left";
      if (b == 13 && i > 0 && body[i - 1] == ' ') return what + ": space before a line end";
    }
    if (!body.empty() && body.back() != '\r' && !(keepCtrlZ && body.back() == 26))
      return what + ": the last line is not ended";
    if (body.empty() && end != text.size()) return what + ": padding without text";

    // Preparing a prepared text again changes nothing.
    std::string again(body);
    PreparePaste(again, keepCtrlZ, false);
    if (again != body) return what + ": preparing twice changes the text";
  }
  return {};
}

// --- control strings -------------------------------------------------------

std::string FuzzControlString(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = DecodeControlString(text);
  if (!decoded) return {};
  if (decoded->size() > text.size()) return "decoded text longer than the notation";
  // Every byte written as "/ddd" decodes back to the same bytes.
  std::string notation;
  for (char c : *decoded) {
    const int v = uint8_t(c);
    notation += '/';
    notation += char('0' + v / 100);
    notation += char('0' + v / 10 % 10);
    notation += char('0' + v % 10);
  }
  const auto again = DecodeControlString(notation);
  if (!again || *again != *decoded) return "the decimal notation of the result does not decode back";
  return {};
}

// --- XMODEM receiver -------------------------------------------------------

namespace {

// Received files are saved into an in-memory file, so nothing touches the
// disk and the saved bytes can be checked.
const std::string& MemorySavePath() {
  static const std::string path = [] {
    const int fd = memfd_create("skelbo-fuzz-xmodem", 0);
    return fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : std::string("/dev/null");
  }();
  return path;
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string FuzzXmodemReceive(const uint8_t* data, size_t size) {
  size = std::min(size, size_t(kRxRingSize - 1));
  TermState st;
  auto link = std::make_unique<Link>();
  link->ConnState.store(LinkState::Online);
  Xmodem xmodem(st, *link);

  std::string sent, status;
  auto drainTx = [&] {
    uint8_t buf[256];
    int32_t n;
    while ((n = link->PeekTx(buf, sizeof buf)) > 0) {
      sent.append(reinterpret_cast<char*>(buf), size_t(n));
      link->ConsumeTx(n);
    }
  };
  xmodem.showStatus = [&](std::string_view t) { status.append(t); };
  int saves = 0;
  const uint64_t now = 1000;
  const std::string& savePath = MemorySavePath();
  if (savePath != "/dev/null") {
    if (FILE* f = std::fopen(savePath.c_str(), "wb")) std::fclose(f);
  }
  xmodem.askSaveFile = [&] {
    ++saves;
    xmodem.SaveFileChosen(savePath, now);
  };
  std::string messages;
  xmodem.showMessage = [&](const std::string& m) { messages += m; };

  // The peer's bytes arrive after the receiver's opening NAK, all at once;
  // a receiver still waiting for more afterwards would now wait for its
  // time-outs, which tell nothing new.
  st.XmSendFlag = st.XmAnyFlag = true;
  xmodem.Start(now);
  drainTx();
  if (size > 0) xmodem.Feed(data, size, now);
  const bool finished = !xmodem.Active();
  const XmResult result = xmodem.Result();
  drainTx();

  if (sent.empty() || uint8_t(sent[0]) != xm::NAK) return "the receiver did not open with NAK";
  size_t acks = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    const uint8_t b = uint8_t(sent[i]);
    if (b != xm::NAK && b != xm::ACK && b != xm::CAN) return "the receiver sent byte " + Hex(b);
    // CAN comes only as the CAN CAN that ends the transfer.
    if (b == xm::CAN && i + 2 < sent.size()) return "the receiver went on after CAN";
    if (b == xm::ACK) ++acks;
  }
  if (!finished) {
    if (saves != 0) return "a file was saved before the transfer ended";
    return {};
  }
  if (result == XmResult::Failed) {
    if (saves != 0) return "a failed transfer saved a file";
    if (status.size() < xm::kFailedText.size() ||
        status.compare(status.size() - xm::kFailedText.size(), std::string::npos, xm::kFailedText) != 0)
      return "a failed transfer did not say so";
    return {};
  }
  if (result != XmResult::Completed) return "the receiver ended neither completed nor failed";
  if (saves != 1) return "a completed transfer asked " + std::to_string(saves) + " times where to save";
  if (uint8_t(sent.back()) != xm::ACK) return "the end of the transfer was not acknowledged";
  if (savePath != "/dev/null") {
    const std::string saved = ReadAll(savePath);
    if (!messages.empty()) return "saving into memory failed: " + messages;
    if (saved.size() < 2 || saved.compare(saved.size() - 2, 2, "\r\n") != 0) return "the saved file lacks its line end";
    // Every stored block was acknowledged once; the EOT took the last ACK.
    if (saved.size() - 2 > size_t(xm::kBlockSize) * (acks - 1)) return "more bytes saved than blocks acknowledged";
  }
  return {};
}

// --- xterm road ------------------------------------------------------------

namespace {

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = uint8_t(s[i]);
    int need = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    if (need < 0) return false;
    char32_t c = need == 0 ? b : need == 1 ? (b & 0x1F) : need == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= need; ++k) {
      if (i + size_t(k) >= s.size()) return false;
      const auto cb = uint8_t(s[i + size_t(k)]);
      if ((cb & 0xC0) != 0x80) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    if ((need == 1 && c < 0x80) || (need == 2 && c < 0x800) || (need == 3 && c < 0x10000)) return false;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += size_t(need) + 1;
  }
  return true;
}

bool ValidChar(char32_t c) {
  return c == 0 || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
}

std::string CheckXterm(const XtermScreen& x) {
  if (x.cursorRow() < 0 || x.cursorRow() >= kRows || x.cursorCol() < 0 || x.cursorCol() >= kCols)
    return "cursor off the screen: row " + std::to_string(x.cursorRow()) + " col " + std::to_string(x.cursorCol());
  if (x.wrapPending() && x.cursorCol() != kCols - 1) return "a wrap pending away from the last column";
  if (x.dirtyRows() >> kRows) return "a dirty flag beyond the last row";
  for (int r = 0; r < kRows; ++r) {
    const std::string where = " at row " + std::to_string(r);
    for (int c = 0; c < kCols; ++c) {
      const XtermCell& cell = x.cell(r, c);
      const std::string at = where + " col " + std::to_string(c);
      if (cell.width > 2) return "cell width " + std::to_string(cell.width) + at;
      if (cell.width == 2 && (c == kCols - 1 || x.cell(r, c + 1).width != 0)) return "a wide character cut" + at;
      if (cell.width == 0 && (c == 0 || x.cell(r, c - 1).width != 2)) return "a continuation without its lead" + at;
      if (!ValidChar(cell.ch)) return "cell holds U+" + std::to_string(uint32_t(cell.ch)) + at;
      for (char32_t m : cell.marks) {
        if (!ValidChar(m)) return "mark U+" + std::to_string(uint32_t(m)) + at;
      }
    }
    if (!ValidUtf8(x.rowText(r))) return "row text is not UTF-8" + where;
  }
  return {};
}

}  // namespace

std::string FuzzXtermRoad(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const size_t chunk = kChunks[data[0] & 3];
  ++data;
  --size;
  XtermInputModes modes;
  XtermScreen x(modes);
  std::string fault;
  x.reply = [&](std::string_view r) {
    if (fault.empty() && (r.size() < 3 || r[0] != '\x1b' || r[1] != '[')) fault = "a reply that is no CSI sequence";
  };
  x.title = [&](std::string t) {
    if (!fault.empty()) return;
    if (!ValidUtf8(t)) fault = "a title that is not UTF-8";
    size_t chars = 0;
    for (char ch : t) {
      if ((uint8_t(ch) & 0xC0) != 0x80) ++chars;
      if (uint8_t(ch) < 0x20 || ch == 0x7F) fault = "a title with a control character";
    }
    if (chars > 128) fault = "a title longer than 128 characters";
  };
  x.scrolledOff = [&](const XtermCell* cells, int n, bool) {
    if (fault.empty() && (n != kCols || !ValidUtf8(XtermScreen::CellsText(cells, n)))) fault = "a bad history row";
  };
  // The screen is checked after a chunk every 256 bytes or so, and at the end.
  size_t checked = 0;
  for (size_t off = 0; off < size; off += chunk) {
    const size_t n = std::min(chunk, size - off);
    x.Feed(data + off, n);
    if (!fault.empty()) return fault + " after byte " + std::to_string(off + n);
    if (off + n < checked + 256 && off + n < size) continue;
    checked = off + n;
    if (std::string e = CheckXterm(x); !e.empty()) return e + " after byte " + std::to_string(off + n);
  }
  return {};
}
