// SPDX-License-Identifier: MIT
#include "transfer/paste.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/unicode.h"
#include "serial/clock.h"
#include "serial/link.h"

namespace {
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kTab = 9;
constexpr char kCtrlZ = 26;
}  // namespace

void PreparePaste(std::string& text, bool keepCtrlZ, bool padTo128) {
  // Seven-bit bytes only.
  for (char& c : text) c = char(uint8_t(c) & 0x7F);

  // CR LF (and CR LF LF ...) become a lone CR: every LF that follows a CR
  // directly, or follows one whose LF was already dropped, goes.
  std::string out;
  out.reserve(text.size() + 1);
  for (char c : text) {
    if (c == kLF && !out.empty() && out.back() == kCR) continue;
    out.push_back(c);
  }
  // A bare LF is a line end too.
  for (char& c : out) {
    if (c == kLF) c = kCR;
  }

  // No control bytes but TAB, CR and (for paste) Ctrl-Z; 32..127 stay.
  text.clear();
  for (char c : out) {
    const uint8_t b = uint8_t(c);
    if (b < 32 && c != kTab && c != kCR && !(keepCtrlZ && c == kCtrlZ)) continue;
    text.push_back(c);
  }

  // No spaces at line ends, nor at the very end.
  out.clear();
  for (char c : text) {
    if (c == kCR) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();

  // The last line is ended too.
  if (!out.empty() && out.back() != kCR && out.back() != kCtrlZ) out.push_back(kCR);

  if (padTo128) {
    while (out.size() % 128 != 0) out.push_back('\0');
  }
  text = std::move(out);
}

void PrepareXtermPaste(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kCR && i + 1 < text.size() && text[i + 1] == kLF) continue;  // CR LF: its LF is the line end
    if (c == kLF || c == kCR) {
      out.push_back(kCR);
      continue;
    }
    const uint8_t b = uint8_t(c);
    if ((b < 32 && c != kTab) || b == 127) continue;
    out.push_back(c);
  }
  text = std::move(out);
}

PasteStyle PasteStyleFor(Emulation e, const XtermInputModes& modes) {
  if (e == Emulation::Board) return PasteStyle::Board;
  return modes.bracketedPaste ? PasteStyle::XtermBracketed : PasteStyle::Xterm;
}

std::string PasteText(std::u16string_view text, PasteStyle style) {
  if (style == PasteStyle::Board) return ToLatin1Text(text);
  return Utf16ToUtf8(text);
}

std::string JoinTextLines(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() + 2);
  size_t i = 0;
  while (i < raw.size()) {
    size_t end = i;
    while (end < raw.size() && raw[end] != kCR && raw[end] != kLF) ++end;
    out.append(raw.substr(i, end - i));
    out.append("\r\n");
    if (end >= raw.size()) break;
    // CR LF is one line end; a lone CR or LF is one too.
    i = end + ((raw[end] == kCR && end + 1 < raw.size() && raw[end + 1] == kLF) ? 2 : 1);
  }
  return out;
}

namespace {
std::string Latin1OrQuestion(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) out.push_back(c < 256 ? char(c) : '?');
  return out;
}
}  // namespace

std::string ToLatin1Text(std::u16string_view text) { return Latin1OrQuestion(DecodeUtf16(text)); }

std::string FileTextToLatin1(std::string_view bytes) {
  bool error = false;
  const std::u32string text = DecodeUtf8(bytes, &error);
  if (error) return std::string(bytes);
  return Latin1OrQuestion(text);
}

std::string FileTextToUtf8(std::string_view bytes) {
  bool error = false;
  DecodeUtf8(bytes, &error);
  if (!error) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(char(0xC0 | (b >> 6)));
      out.push_back(char(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

bool ReadTextLines(const std::string& path, std::string& out, bool utf8) {
  out.clear();
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return false;
  out = JoinTextLines(utf8 ? FileTextToUtf8(raw) : FileTextToLatin1(raw));
  return true;
}

PasteEngine::PasteEngine(TermState& st, Link& link) : st_(st), link_(link) {}

bool PasteEngine::StartPaste(std::string text, PasteStyle style) {
  if (st_.PastePos != 0) return false;
  if (style == PasteStyle::Board)
    PreparePaste(text, true, false);
  else
    PrepareXtermPaste(text);
  if (text.empty()) return false;
  if (style == PasteStyle::XtermBracketed)
    text = std::string(kBracketedPasteStart) + text + std::string(kBracketedPasteEnd);
  Style = style;
  bracketOpen_ = false;
  PasteBuffer = std::move(text);
  PasteSize = int32_t(PasteBuffer.size());
  st_.PastePos = 1;
  return true;
}

void PasteEngine::CancelPaste() {
  if (st_.PastePos == 0) return;
  if (bracketOpen_ && link_.ConnState.load(std::memory_order_acquire) == LinkState::Online) link_.QueueTxOrCount(kBracketedPasteEnd);
  bracketOpen_ = false;
  st_.PastePos = 0;
  PasteSize = 0;
  PasteBuffer.clear();
}

int PasteEngine::Tick(int intervalMs, uint64_t& lastSeqTime, int32_t linkBaud) {
  Clock& clock = link_.clock();
  int interval = intervalMs;
  if (st_.PastePos == 0 && interval != kIdleIntervalMs) interval = kIdleIntervalMs;

  if (st_.PastePos == 1) {
    // The paste's first tick: fast ticks, fresh stamps. Stamping the
    // sequence time keeps the first second in character mode.
    interval = kRunIntervalMs;
    const uint64_t now = clock.Now();
    PasteStartTime = now;
    PasteLastTime = now;
    lastSeqTime = now;
    PasteCrWait = false;
    link_.PasteCrCount.store(0, std::memory_order_release);
  }

  const LinkState conn = link_.ConnState.load(std::memory_order_acquire);
  // Going offline drops the paste; so does running past the last byte,
  // which is how a finished paste ends.
  if ((st_.PastePos != 0 && conn == LinkState::Offline) || st_.PastePos > PasteSize) CancelPaste();
  if (st_.PastePos == 0 || conn != LinkState::Online) return interval;

  if (Style != PasteStyle::Board || clock.Elapsed(lastSeqTime) > 1000) {
    // Burst mode. Without received data for 180 ms the echo is taken as
    // lost, so a silent board cannot stall the paste.
    const bool waitForEcho = Style != PasteStyle::XtermBracketed;
    if (waitForEcho) {
      if (clock.Elapsed(link_.LastRxTime.load(std::memory_order_acquire)) > 180)
        link_.PasteCrCount.store(0, std::memory_order_release);
      if (link_.PasteCrCount.load(std::memory_order_acquire) >= 1) return interval;
    }

    // A bracketed paste's marker (the only ESC a prepared text holds) goes
    // in one piece, in a string of its own.
    if (PasteBuffer[size_t(st_.PastePos - 1)] == '\x1b') {
      const std::string_view marker =
          std::string_view(PasteBuffer).substr(size_t(st_.PastePos - 1), kBracketedPasteStart.size());
      if (link_.QueueTx(marker)) {
        st_.PastePos += int32_t(marker.size());
        bracketOpen_ = marker == kBracketedPasteStart;
      }
      PasteLastTime = clock.Now();
      return interval;
    }

    const size_t maxBurst = linkBaud > 120000 ? 40 : 80;
    std::string burst;
    int32_t i = st_.PastePos;
    for (;;) {
      const char c = PasteBuffer[size_t(i - 1)];
      burst.push_back(c);
      if (c == kCR && waitForEcho) link_.PasteCrCount.fetch_add(1, std::memory_order_acq_rel);
      ++i;
      if (i > PasteSize || uint8_t(c) < 32 || burst.size() >= maxBurst || PasteBuffer[size_t(i - 1)] == '\x1b') break;
    }
    // A refused burst is built again on a later tick; its CRs stay counted
    // until the 180 ms silence clears them.
    if (link_.QueueTx(burst)) st_.PastePos = i;
    PasteLastTime = clock.Now();
  } else {
    // Character mode: the board is busy with escape sequences. After a CR
    // wait until it has been quiet for 300 ms.
    if (PasteCrWait && (clock.Elapsed(PasteCrTime) < 300 ||
                        clock.Elapsed(link_.LastRxTime.load(std::memory_order_acquire)) < 300))
      return interval;
    const char c = PasteBuffer[size_t(st_.PastePos - 1)];
    PasteCrWait = (c == kCR);
    if (PasteCrWait) PasteCrTime = clock.Now();
    if (link_.QueueTx(std::string_view(&c, 1))) ++st_.PastePos;
    PasteLastTime = clock.Now();
  }
  return interval;
}

