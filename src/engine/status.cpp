// SPDX-License-Identifier: MIT
#include "engine/status.h"

#include <algorithm>

#include "serial/link.h"

namespace {

constexpr int32_t kTickMs = 15;       // the receive pump's timer interval
constexpr int32_t kBellPanelMs = 3000;

// The texts are made on every tick, also while the terminal rests, so they
// are put together by hand rather than through the formatted printing.

// `v` in decimal with at least `digits` digits (as "%.Nd" writes it).
void AppendDecimal(std::string& s, int64_t v, int digits) {
  uint64_t u = uint64_t(v);
  if (v < 0) {
    s += '-';
    u = ~u + 1;
  }
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = char('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n < digits) tmp[n++] = '0';
  while (n > 0) s += tmp[--n];
}

// Two upper-case hex digits (as "%.2X" writes a byte).
void AppendHexByte(std::string& s, uint8_t b) {
  constexpr char kHex[] = "0123456789ABCDEF";
  s += kHex[b >> 4];
  s += kHex[b & 15];
}

}  // namespace

bool StatusChanges::any() const {
  auto set = [](const std::array<bool, kStatusFields>& a) { return std::any_of(a.begin(), a.end(), [](bool b) { return b; }); };
  return Caption || BellPanel || KeyboardPicture || set(Text) || set(Colour) || set(Visible);
}

Rgb LabelColourRgb(LabelColour c) {
  switch (c) {
    case LabelColour::Lime: return makeRgb(0, 255, 0);
    case LabelColour::Yellow: return makeRgb(255, 255, 0);
    case LabelColour::Aqua: return makeRgb(0, 255, 255);
    case LabelColour::Grey: return makeRgb(128, 128, 128);
    case LabelColour::Red: return makeRgb(255, 0, 0);
    case LabelColour::None: break;
  }
  return 0;
}

std::string FormatElapsed(int64_t ms) {
  // A stamp written by the serial worker just after `now` was read would
  // give a small negative time; show it as no time at all.
  if (ms < 0) ms = 0;
  std::string s;
  if (ms < 60000) {
    // Seconds and tenths: "07.3s".
    AppendDecimal(s, ms / 1000, 2);
    s += '.';
    s += char('0' + ms / 100 % 10);
    s += 's';
    return s;
  }
  if (ms < 3600000) {
    // Minutes and seconds: "12:05".
    AppendDecimal(s, ms / 60000, 2);
    s += ':';
    AppendDecimal(s, ms % 60000 / 1000, 2);
    return s;
  }
  return " >1h ";
}

std::string CursorInfoText(uint8_t lastChar, int32_t row, int32_t col, uint8_t lastKey) {
  std::string s;
  s.reserve(24);
  AppendHexByte(s, lastChar);
  s += " row=";
  AppendDecimal(s, row, 2);
  s += " col=";
  AppendDecimal(s, col, 2);
  s += " key=";
  if (lastKey == kLastKeyCrLf) s += "\\n";
  else AppendHexByte(s, lastKey);
  return s;
}

int32_t RxPercent(int32_t head, int32_t tail) {
  const int64_t used = RingCount(tail, head, kRxRingSize);
  return int32_t(std::min<int64_t>(used * 100 / kRxRingSize, 99));
}

std::string PercentText(int32_t pct) {
  std::string s;
  AppendDecimal(s, pct, 2);
  s += '%';
  return s;
}

LabelColour PercentColour(int32_t pct) {
  if (pct < 10) return LabelColour::Grey;
  if (pct < 40) return LabelColour::Aqua;
  if (pct < 70) return LabelColour::Yellow;
  return LabelColour::Red;
}

std::string PasteText(int32_t pastePos, int32_t pasteSize) {
  if (pastePos == 0) return "000000";
  const int64_t remaining = std::clamp<int64_t>(int64_t(pasteSize) - pastePos + 1, 0, 999999);
  std::string s = "[";
  AppendDecimal(s, remaining, 6);
  s += ']';
  return s;
}

std::string BellPanelText(int volume) {
  const int bars = std::clamp(volume, 0, 100) / 5;
  return "BELL volume:\r" + std::string(size_t(bars), '|') + std::string(size_t(20 - bars), '-');
}

StatusLine::StatusLine(TermState& st, Link& link) : st_(st), link_(link) {
  // The form's captions and colours until the first tick.
  const char* captions[8] = {"00 row=01 col=01 key=00", "00000",  "00000",    "NN%",
                             "online",                  "logging", "[000000]", "dtr rts cts dsr"};
  for (int i = 0; i < 8; ++i) view_.fields[i].text = captions[i];
  view_.fields[OnlineField].colour = LabelColour::Lime;
  view_.fields[LoggingField].colour = LabelColour::Yellow;
  view_.fields[PasteField].colour = LabelColour::Aqua;
}

void StatusLine::SetText(StatusChanges& ch, int i, std::string text) {
  if (view_.fields[i].text == text) return;
  view_.fields[i].text = std::move(text);
  ch.Text[i] = true;
}

void StatusLine::SetColour(StatusChanges& ch, int i, LabelColour c) {
  if (view_.fields[i].colour == c) return;
  view_.fields[i].colour = c;
  ch.Colour[i] = true;
}

void StatusLine::SetVisible(StatusChanges& ch, int i, bool v) {
  if (view_.fields[i].visible == v) return;
  view_.fields[i].visible = v;
  ch.Visible[i] = true;
}

StatusChanges StatusLine::Refresh(const StatusInputs& in, uint64_t now) {
  StatusChanges ch;
  const LinkState conn = link_.ConnState.load(std::memory_order_acquire);
  const bool stale = link_.WorkerStale(now);

  // The caption, only when the connection state changed (or,
  // in the xterm emulation, the title). The xterm emulation names itself in
  // the caption, after the title a program set and the port.
  const bool waiting = conn == LinkState::Offline && in.Waiting;
  if (conn != lastConnState_ || waiting != lastWaiting_ || in.Xterm != lastXterm_ ||
      (in.Xterm && in.Title != lastTitle_)) {
    std::string link;
    if (waiting) link = in.WaitingPort + ":" + std::to_string(in.WaitingBaud);
    else if (conn == LinkState::Online) link = in.LinkPort + ":" + std::to_string(in.LinkBaud);
    std::string caption;
    if (in.Xterm && !in.Title.empty()) caption = in.Title + "   ";
    if (!link.empty()) caption += link + "   ";
    if (in.Xterm) caption += "xterm   ";
    view_.Caption = caption + kAppTitle + "   " + kBuildText;
    ch.Caption = true;
    lastXterm_ = in.Xterm;
    lastTitle_ = in.Xterm ? in.Title : std::string();
    lastConnState_ = conn;
    lastWaiting_ = waiting;
  }

  // While waiting for the device the online field names the wait, in the
  // colour of no connection.
  SetText(ch, OnlineField, waiting ? "waiting" : "online");
  if (waiting) SetColour(ch, OnlineField, LabelColour::Grey);
  else if (view_.fields[OnlineField].colour == LabelColour::Grey) SetColour(ch, OnlineField, LabelColour::Lime);

  SetText(ch, CursorField, CursorInfoText(st_.LastChar, st_.CursorRow, st_.CursorCol, st_.LastKey));

  // Times since the last receive and send; while the worker is stuck, the
  // time it has been stuck, yellow when it is stuck in that direction.
  auto since = [&](uint64_t stamp) { return int64_t(now - stamp); };
  const uint64_t loop = link_.SerialLoopTime.load(std::memory_order_acquire);
  SetText(ch, RxAgeField, FormatElapsed(since(stale ? loop : link_.LastRxTime.load(std::memory_order_acquire))));
  SetText(ch, TxAgeField, FormatElapsed(since(stale ? loop : link_.LastTxTime.load(std::memory_order_acquire))));
  auto stuckColour = [&](bool inOp) {
    return !stale ? LabelColour::None : inOp ? LabelColour::Yellow : LabelColour::Lime;
  };
  SetColour(ch, RxAgeField, stuckColour(link_.SerialInRead.load(std::memory_order_acquire)));
  SetColour(ch, TxAgeField, stuckColour(link_.SerialInWrite.load(std::memory_order_acquire)));

  // Receive ring fill, with the drawing brake: on at 99%, off below 95%.
  const int32_t pct = RxPercent(link_.RxHead.load(std::memory_order_acquire),
                                link_.RxTail.load(std::memory_order_acquire));
  if (pct == 99) st_.RxOverload = true;
  if (pct < 95) st_.RxOverload = false;
  SetText(ch, RxFillField, PercentText(pct));
  if (ch.Text[RxFillField]) SetColour(ch, RxFillField, PercentColour(pct));

  SetText(ch, PasteField, PasteText(st_.PastePos, in.PasteSize));
  if (ch.Text[PasteField])
    SetColour(ch, PasteField, int64_t(now - in.LastSeqTime) > 500 ? LabelColour::Lime : LabelColour::Aqua);

  SetText(ch, ModemField, conn != LinkState::Online ? std::string("## lamp test ##")
                            : ModemLinesText(in.ModemLinesOk, in.Dtr, in.Rts, in.Cts, in.Dsr));

  const bool lamp = st_.LampTest;
  SetVisible(ch, CursorField, true);
  SetVisible(ch, RxAgeField, conn != LinkState::Offline || stale || lamp);
  SetVisible(ch, TxAgeField, conn != LinkState::Offline || stale || lamp);
  SetVisible(ch, RxFillField, conn != LinkState::Offline || lamp);
  SetVisible(ch, OnlineField, conn != LinkState::Offline || waiting || lamp);
  SetVisible(ch, ModemField, conn != LinkState::Offline || lamp);
  SetVisible(ch, LoggingField, st_.Logging || lamp);
  SetVisible(ch, PasteField, st_.PastePos != 0 || lamp);

  // Bell-volume panel countdown.
  if (view_.BellPanelMs != 0) {
    view_.BellPanelMs = std::max(view_.BellPanelMs - kTickMs, 0);
    if (view_.BellPanelMs == 0) {
      view_.BellPanelVisible = false;
      ch.BellPanel = true;
    }
  }

  // The focus picture tells the user that keystrokes go nowhere.
  if (in.AppActive && !in.ModalOpen) {
    if (view_.KeyboardPictureVisible) {
      view_.KeyboardPictureVisible = false;
      view_.KeyboardPictureLeft = 0;
      ch.KeyboardPicture = true;
    }
  } else if (!view_.KeyboardPictureVisible) {
    view_.KeyboardPictureLeft = in.TextLayerWidth - in.KeyboardPictureWidth;
    view_.KeyboardPictureVisible = true;
    ch.KeyboardPicture = true;
  }
  return ch;
}

bool StatusLine::UpdateOnlineColour() {
  if (lastWaiting_) return false;
  const LabelColour c =
      st_.HoldScreen && st_.BlinkPhase % 2 == 0 ? LabelColour::Yellow : LabelColour::Lime;
  if (view_.fields[OnlineField].colour == c) return false;
  view_.fields[OnlineField].colour = c;
  return true;
}

void StatusLine::ShowBellPanel(const std::string& caption) {
  view_.BellText = caption;
  view_.BellPanelMs = kBellPanelMs;
  view_.BellPanelVisible = true;
}
