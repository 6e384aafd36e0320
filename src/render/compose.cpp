// SPDX-License-Identifier: MIT
#include "render/compose.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// One scanline: the graphics pixel where it is not black, else the text one.
// Four pixels at a time where SSE2 is there (it is on every x86-64).
void ComposeRow(const QRgb* t, const QRgb* g, QRgb* o, int n) {
  // Where SSE2 is compiled in, x stops at the last full group of four and the scalar loop finishes
  // the rest. For example, n = 10 gives two vector steps and two scalar pixels.
  int x = 0;
#ifdef __SSE2__
  const __m128i rgb = _mm_set1_epi32(0x00FFFFFF);
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  for (; x + 4 <= n; x += 4) {
    const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
    const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
    // Only the RGB bits are tested, so a graphics pixel with zero colour counts as black whatever
    // its alpha byte. Each lane is all ones where it is black.
    const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(gv, rgb), zero);
    const __m128i px = _mm_or_si128(_mm_and_si128(black, tv), _mm_andnot_si128(black, gv));
    // Alpha is forced to 0xFF, so every output pixel is opaque whatever either input holds.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_or_si128(px, alpha));
  }
#endif
  for (; x < n; ++x) o[x] = ((g[x] & 0x00FFFFFFu) ? g[x] : t[x]) | 0xFF000000u;
}

}  // namespace

void ComposeLayers(const QImage& text, const QImage& gfx, QImage& out) {
  QImage conv;
  const QImage* src = &text;
  // Text of another depth is converted so its scanlines can be read as QRgb. conv must live
  // through the loop, since src points into it.
  if (text.depth() != 32) {
    conv = text.convertToFormat(QImage::Format_RGB32);
    src = &conv;
  }
  if (out.size() != src->size() || out.format() != QImage::Format_RGB32)
    out = QImage(src->size(), QImage::Format_RGB32);
  const int W = src->width(), H = src->height();
  // The graphics overlap is clipped to the text's size. Graphics that are not 32 bits deep take
  // part nowhere: gw and gh stay zero, and every row takes the plain copy.
  const int gw = gfx.depth() == 32 ? std::min(W, gfx.width()) : 0;
  const int gh = gfx.depth() == 32 ? std::min(H, gfx.height()) : 0;
  for (int y = 0; y < H; ++y) {
    const auto* t = reinterpret_cast<const QRgb*>(src->constScanLine(y));
    auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
    int x = 0;
    if (y < gh) {
      ComposeRow(t, reinterpret_cast<const QRgb*>(gfx.constScanLine(y)), o, gw);
      x = gw;
    }
    for (; x < W; ++x) o[x] = t[x] | 0xFF000000u;
  }
}
