// SPDX-License-Identifier: MIT
#include "graphics/gfx.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "serial/link.h"

namespace {

constexpr uint8_t kDle = 16;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
// A line of up to 250 bytes (DLE and CR included) is accepted; the 251st
// byte without a CR gives the line up as text.
constexpr size_t kMaxLine = 251;
// Line ends further out than this are clipped before they reach the
// stroke painter, whose rasteriser may work in
// fixed point; the layer is far smaller.
constexpr double kCoordLimit = double(1 << 20);
constexpr double kPi = 3.14159265358979323846;

inline uint32_t ToPixel(Rgb c) { return 0xFF000000u | uint32_t(rgbRed(c)) << 16 | uint32_t(rgbGreen(c)) << 8 | uint32_t(rgbBlue(c)); }
inline bool SameColour(uint32_t a, uint32_t b) { return ((a ^ b) & 0x00FFFFFFu) == 0; }

// A decimal number as the board writes it: optional sign, digits, optional
// "." and fraction, optional exponent; cut to an integer toward zero.
bool ParseParam(std::string_view t, int32_t& out) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  // from_chars is locale-independent but takes no leading '+'.
  std::string_view num = t[0] == '+' ? t.substr(1) : t;
  double v = 0;
  auto [ptr, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec != std::errc() || ptr != num.data() + num.size()) return false;
  v = std::trunc(v);
  out = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
  return true;
}

// The pixel range [lo, hi) clipped to [0, size).
struct Span {
  int64_t lo, hi;
  Span clip(int64_t size) const { return {std::max<int64_t>(lo, 0), std::min<int64_t>(hi, size)}; }
  bool empty() const { return hi <= lo; }
};

// The rectangle of two corner pixels, both included, in either order:
// [min, max + 1).
Span CornerSpan(int32_t a, int32_t b) { return {std::min<int64_t>(a, b), int64_t(std::max(a, b)) + 1}; }

// Clip the segment to a box (Liang-Barsky); false when nothing is left.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double lo, double hi) {
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - lo, hi - x1, y1 - lo, hi - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  const double nx1 = x1 + t0 * dx, ny1 = y1 + t0 * dy;
  x2 = x1 + t1 * dx;
  y2 = y1 + t1 * dy;
  x1 = nx1;
  y1 = ny1;
  return true;
}

}  // namespace

GfxInterpreter::GfxInterpreter(TermState& st, const Palette& pal, Link& link)
    : st_(st), pal_(pal), link_(link) {
  buf_.reserve(kMaxLine + 4);
  out_.reserve(kMaxLine + 4);
}

void GfxInterpreter::setSize(int width, int height) {
  layer_.width = std::max(width, 0);
  layer_.height = std::max(height, 0);
  layer_.pixels.assign(size_t(layer_.width) * size_t(layer_.height), 0xFF000000u);
  ++generation_;
}

void GfxInterpreter::GfxInk(int32_t r, int32_t g, int32_t b, int32_t width) {
  penColour_ = makeRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
  penWidth_ = width;
}

void GfxInterpreter::GfxClearRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const Span xs = CornerSpan(x1, x2).clip(layer_.width);
  const Span ys = CornerSpan(y1, y2).clip(layer_.height);
  if (xs.empty() || ys.empty()) return;
  for (int64_t y = ys.lo; y < ys.hi; ++y) {
    auto* line = layer_.row(int(y));
    std::fill(line + xs.lo, line + xs.hi, 0xFF000000u);
  }
  ++generation_;
}

void GfxInterpreter::Clear() {
  GfxClearRect(0, 0, GfxLayerWidth(), GfxLayerHeight());
  setVisible(false);
}

std::string_view GfxInterpreter::Feed(uint8_t byte) {
  out_.clear();
  // Every LF after a completed command is dropped until another byte comes.
  if (skipLf_ && byte == kLf) return {};
  skipLf_ = false;
  // A DLE opens a line, and inside one it is simply stored (a separator).
  if (byte == kDle) open_ = true;
  if (!open_) {
    out_.push_back(char(byte));
    return out_;
  }
  buf_.push_back(char(byte));
  if (buf_.size() >= kMaxLine) {
    FailGfxCommand();
  } else if (byte == kCr) {
    if (ProcessLine()) {
      visible_ = true;
      ++generation_;
      buf_.clear();
      open_ = false;
      skipLf_ = true;
    } else {
      FailGfxCommand();
    }
  }
  return out_;
}

void GfxInterpreter::FailGfxCommand() {
  // The whole line goes on as text, so the user sees what was not understood.
  out_ = buf_;
  buf_.clear();
  open_ = false;
}

bool GfxInterpreter::ProcessLine() {
  // Separators: every byte below 33, "," and ";" become TAB; runs of TABs
  // collapse to one and the ends are trimmed.
  std::string s;
  s.reserve(buf_.size());
  for (char c : buf_) {
    const bool sep = uint8_t(c) < 33 || c == ',' || c == ';';
    if (sep) {
      if (!s.empty() && s.back() != '\t') s.push_back('\t');
    } else {
      s.push_back(c);
    }
  }
  if (!s.empty() && s.back() == '\t') s.pop_back();
  if (s.empty()) return false;

  // The command word. Alone it is taken as it stands; with parameters it is
  // upper-cased and ends at a sign, which then belongs to the first number
  // ("PLOT-5,10").
  std::string word;
  std::string_view params;
  const size_t tab = s.find('\t');
  if (tab == std::string::npos) {
    word = s;
  } else {
    size_t end = tab, start = tab + 1;
    const size_t sign = s.find_first_of("+-");
    if (sign < tab) end = start = sign;
    word = s.substr(0, end);
    for (char& c : word)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    params = std::string_view(s).substr(start);
  }

  char letter = 0;
  if (word.size() == 1) {
    letter = word[0];
  } else {
    static constexpr struct {
      const char* word;
      char letter;
    } kKeywords[] = {{"CLEAR", 'C'}, {"INK", 'I'},    {"LINE", 'L'},   {"PLOT", 'P'},  {"ARC", 'A'},
                     {"FILL", 'F'},  {"MOVETO", 'M'}, {"DRAWTO", 'D'}, {"SCROLL", 'S'}};
    for (const auto& k : kKeywords)
      if (word == k.word) letter = k.letter;
    if (letter == 0) return false;
  }

  int count;
  switch (letter) {
    case '?': count = 0; break;
    case 'P': case 'F': case 'M': case 'D': count = 2; break;
    case 'C': case 'I': case 'L': count = 4; break;
    case 'A': case 'S': count = 6; break;
    default: return false;
  }

  int32_t p[6] = {};
  for (int i = 0; i < count; ++i) {
    if (params.empty()) return false;
    const size_t next = params.find('\t');
    if (!ParseParam(params.substr(0, next), p[i])) return false;
    params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
  }

  switch (letter) {
    case '?':  // size report
      SizeReport();
      break;
    case 'C':  // CLEAR - rectangle to black
      GfxClearRect(p[0], p[1], p[2], p[3]);
      break;
    case 'I':  // INK - pen colour and width
      GfxInk(p[0], p[1], p[2], p[3]);
      break;
    case 'L':  // LINE - move to the first point, draw to the second
      penX_ = p[0];
      penY_ = p[1];
      DrawLine(p[0], p[1], p[2], p[3]);
      penX_ = p[2];
      penY_ = p[3];
      break;
    case 'P':  // PLOT - one pixel in the pen colour
      Plot(p[0], p[1]);
      break;
    case 'A':  // ARC - elliptic arc, clockwise from a1 to a2
      Arc(p[0], p[1], p[2], p[3], p[4], p[5]);
      break;
    case 'F':  // FILL - border fill in the pen colour
      Fill(p[0], p[1]);
      break;
    case 'M':  // MOVETO - pen position only
      penX_ = p[0];
      penY_ = p[1];
      break;
    case 'D':  // DRAWTO - line from the pen position
      DrawLine(penX_, penY_, p[0], p[1]);
      penX_ = p[0];
      penY_ = p[1];
      break;
    case 'S':  // SCROLL - move a rectangle's content
      Scroll(p[0], p[1], p[2], p[3], p[4], p[5]);
      break;
  }
  return true;
}

void GfxInterpreter::Plot(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= layer_.width || y >= layer_.height) return;
  layer_.row(y)[x] = ToPixel(penColour_);
}

namespace {

// The stroke pen: a width of 0 or 1 is the one-pixel line, and a width
// beyond what can matter on the layer is capped so that a board asking for
// two billion pixels does not stall the terminal.
GfxPen MakePen(Rgb colour, int32_t width, const GfxLayer& layer) {
  const int cap = 2 * (layer.width + layer.height) + 2;
  return GfxPen{ToPixel(colour), width <= 1 ? 0 : std::min(width, cap)};
}

}  // namespace

void GfxInterpreter::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (layer_.isNull() || !strokes_) return;
  const GfxPen pen = MakePen(penColour_, penWidth_, layer_);
  double fx1 = x1, fy1 = y1, fx2 = x2, fy2 = y2;
  const double lim = std::max(kCoordLimit, double(pen.width) * 2 + layer_.width + layer_.height);
  const bool far = std::max({std::abs(fx1), std::abs(fy1), std::abs(fx2), std::abs(fy2)}) > lim;
  if (far && !ClipSegment(fx1, fy1, fx2, fy2, -lim, lim)) return;
  if (far) strokes_->LineF(layer_, pen, fx1, fy1, fx2, fy2);
  else if (x1 == x2 && y1 == y2) strokes_->Dot(layer_, pen, x1, y1);  // a wide pen's dot
  else strokes_->Line(layer_, pen, x1, y1, x2, y2);
}

void GfxInterpreter::Arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t a1, int32_t a2) {
  if (layer_.isNull() || !strokes_) return;
  // The radial point of an angle: 0 points up, angles grow clockwise.
  const int64_t cx = (int64_t(x1) + x2) / 2, cy = (int64_t(y1) + y2) / 2;
  auto radial = [&](int32_t a, int64_t& px, int64_t& py) {
    const float theta = float(double(a) * kPi / 180.0 - kPi / 2.0);
    px = cx + int64_t(std::trunc(1000.0 * std::cos(double(theta))));
    py = cy + int64_t(std::trunc(1000.0 * std::sin(double(theta))));
  };
  int64_t sx, sy, ex, ey;
  radial(a2, sx, sy);  // the arc starts at a2's radial ...
  radial(a1, ex, ey);  // ... and runs counter-clockwise to a1's

  const double left = std::min(x1, x2), top = std::min(y1, y2);
  const double w = std::abs(double(x2) - x1), h = std::abs(double(y2) - y1);
  const double ecx = left + w / 2, ecy = top + h / 2;
  // The stroke's angles are those of the ellipse's parameter, counter-clockwise
  // from 3 o'clock with y up; a radial line at screen direction (dx, dy)
  // meets the ellipse at the parameter atan2(-dy / b, dx / a).
  auto qtAngle = [&](int64_t px, int64_t py) {
    const double dx = double(px) - ecx, dy = double(py) - ecy;
    return std::atan2(-dy * w, dx * h) * 180.0 / kPi;
  };
  int span = 5760;
  const double start = qtAngle(sx, sy);
  if (sx != ex || sy != ey) {
    double deg = std::fmod(qtAngle(ex, ey) - start, 360.0);
    if (deg < 0) deg += 360.0;
    span = int(std::lround(deg * 16));
    if (span == 0) span = 5760;
  }
  strokes_->Arc(layer_, MakePen(penColour_, penWidth_, layer_), left, top, w, h, int(std::lround(start * 16)), span);
}

void GfxInterpreter::Fill(int32_t x, int32_t y) {
  const int W = layer_.width, H = layer_.height;
  if (x < 0 || y < 0 || x >= W || y >= H) return;
  const uint32_t pen = ToPixel(penColour_);
  auto row = [&](int yy) { return layer_.row(yy); };
  if (SameColour(row(y)[x], pen)) return;
  // Span fill: each seed grows to the run of non-border pixels around it,
  // which is painted, and the rows above and below are seeded per run.
  std::vector<GfxPoint> seeds{GfxPoint{x, y}};
  while (!seeds.empty()) {
    const GfxPoint s = seeds.back();
    seeds.pop_back();
    uint32_t* line = row(s.y);
    if (SameColour(line[s.x], pen)) continue;
    int l = s.x, r = s.x;
    while (l > 0 && !SameColour(line[l - 1], pen)) --l;
    while (r + 1 < W && !SameColour(line[r + 1], pen)) ++r;
    std::fill(line + l, line + r + 1, pen);
    for (int ny : {s.y - 1, s.y + 1}) {
      if (ny < 0 || ny >= H) continue;
      const uint32_t* nl = row(ny);
      for (int i = l; i <= r; ++i) {
        if (SameColour(nl[i], pen)) continue;
        seeds.push_back(GfxPoint{i, ny});
        while (i + 1 <= r && !SameColour(nl[i + 1], pen)) ++i;
      }
    }
  }
}

void GfxInterpreter::Scroll(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return;
  const int W = layer_.width, H = layer_.height;
  const Span xr = CornerSpan(x1, x2), yr = CornerSpan(y1, y2);
  // Destination and vacated ranges on one axis. A shift as large as the
  // rectangle leaves nothing to copy and vacates the whole range.
  auto ranges = [](Span r, int64_t d, Span& dst, Span& vac) {
    if (d >= 0) {
      dst = {r.lo + d, r.hi};
      vac = {r.lo, std::min(r.lo + d, r.hi)};
    } else {
      dst = {r.lo, r.hi + d};
      vac = {std::max(r.hi + d, r.lo), r.hi};
    }
  };
  Span dstX, vacX, dstY, vacY;
  ranges(xr, dx, dstX, vacX);
  ranges(yr, dy, dstY, vacY);
  // Copy only where both the destination and its source lie on the layer.
  const Span cx = Span{std::max<int64_t>(dstX.lo, int64_t(dx)), std::min<int64_t>(dstX.hi, int64_t(W) + dx)}.clip(W);
  const Span cy = Span{std::max<int64_t>(dstY.lo, int64_t(dy)), std::min<int64_t>(dstY.hi, int64_t(H) + dy)}.clip(H);
  if (!cx.empty() && !cy.empty()) {
    const size_t bytes = size_t(cx.hi - cx.lo) * sizeof(uint32_t);
    // Moving down, go bottom-up so no source row is overwritten before use.
    auto copyRow = [&](int64_t y) {
      auto* d = layer_.row(int(y)) + cx.lo;
      const auto* s = std::as_const(layer_).row(int(y - dy)) + (cx.lo - dx);
      std::memmove(d, s, bytes);
    };
    if (dy > 0)
      for (int64_t y = cy.hi - 1; y >= cy.lo; --y) copyRow(y);
    else
      for (int64_t y = cy.lo; y < cy.hi; ++y) copyRow(y);
  }
  auto blacken = [&](Span xs, Span ys) {
    xs = xs.clip(W);
    ys = ys.clip(H);
    if (xs.empty() || ys.empty()) return;
    for (int64_t y = ys.lo; y < ys.hi; ++y) {
      auto* line = layer_.row(int(y));
      std::fill(line + xs.lo, line + xs.hi, 0xFF000000u);
    }
  };
  if (dx != 0) blacken(vacX, yr);
  if (dy != 0) blacken(xr, vacY);
}

void GfxInterpreter::SizeReport() {
  if (st_.PastePos != 0 || link_.ConnState.load(std::memory_order_acquire) != LinkState::Online) return;
  const std::string text = std::to_string(GfxLayerWidth()) + ", " + std::to_string(GfxLayerHeight()) + "\r";
  link_.QueueTxOrCount(text);
}
