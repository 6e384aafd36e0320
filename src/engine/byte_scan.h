// SPDX-License-Identifier: MIT
#pragma once
// Scans of received bytes for where a run of one kind ends, sixteen bytes at
// a time where the processor allows: the lengths of the runs in a coloured
// stream are random, and a byte-by-byte loop mispredicts its end each time.
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SKELBO_SCAN_SSE2 1
#endif

namespace byte_scan {

// A byte that a control sequence's parameters collect.
inline bool IsParamByte(uint8_t b) { return (b >= '0' && b <= '9') || b == ';' || b == '?'; }

#ifdef SKELBO_SCAN_SSE2
inline unsigned FirstZero(unsigned mask16) {
  const unsigned inv = ~mask16 & 0xFFFFu;
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long i;
  _BitScanForward(&i, inv);
  return unsigned(i);
#else
  return unsigned(__builtin_ctz(inv));
#endif
}
#endif

// How many of the leading bytes are 32 or above (printable, for the screen).
inline size_t PrintableRun(const uint8_t* p, size_t n) {
  size_t i = 0;
#ifdef SKELBO_SCAN_SSE2
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned ok = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b, space), b)));
    if (ok != 0xFFFFu) return i + FirstZero(ok);
  }
#endif
  while (i < n && p[i] >= 32) ++i;
  return i;
}

// How many of the leading bytes are a control sequence's parameter bytes:
// the digits, ";" and "?".
inline size_t ParamRun(const uint8_t* p, size_t n) {
  size_t i = 0;
#ifdef SKELBO_SCAN_SSE2
  const __m128i high = _mm_set1_epi8(0x30);
  const __m128i highMask = _mm_set1_epi8(char(0xF0));
  const __m128i lowMask = _mm_set1_epi8(0x0F);
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // 0x30..0x3F, less ":" "<" "=" ">".
    const __m128i inRange = _mm_cmpeq_epi8(_mm_and_si128(b, highMask), high);
    const __m128i low = _mm_and_si128(b, lowMask);
    const __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(0x0A)),
                                                    _mm_cmpeq_epi8(low, _mm_set1_epi8(0x0C))),
                                       _mm_or_si128(_mm_cmpeq_epi8(low, _mm_set1_epi8(0x0D)),
                                                    _mm_cmpeq_epi8(low, _mm_set1_epi8(0x0E))));
    const unsigned ok = unsigned(_mm_movemask_epi8(_mm_andnot_si128(other, inRange)));
    if (ok != 0xFFFFu) return i + FirstZero(ok);
  }
#endif
  while (i < n && IsParamByte(p[i])) ++i;
  return i;
}

}  // namespace byte_scan
