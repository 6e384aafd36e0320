// SPDX-License-Identifier: MIT
// The toolkit-free text decoding and log stamps, checked against Qt's own
// UTF-8 decoder, UTF-16 conversions and local time as the reference.
#include <gtest/gtest.h>

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringDecoder>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/unicode.h"
#include "transfer/log.h"
#include "transfer/paste.h"

namespace {

// Qt's decoding of one byte string as code points, together with whether Qt's decoder flagged any
// invalid input.
struct QtDecoded {
  std::u32string text;
  bool error;
};

QtDecoded QtUtf8(const std::string& bytes) {
  // Stateless makes the decoder treat the input as complete, so a sequence cut off at the end
  // counts as invalid instead of being held back for more bytes.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  const QList<uint> ucs4 = text.toUcs4();
  return {std::u32string(ucs4.begin(), ucs4.end()), utf8.hasError()};
}

// Bytes are written as two-digit hex followed by a space, such as "C3 A9 ", so a failing case
// shows its exact input; the four-byte buffer fits two digits, the space and the terminator.
std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", unsigned(uint8_t(c)));
    out += buf;
  }
  return out;
}

// Both the decoded code points and the error flag must agree with Qt for the same bytes.
void ExpectLikeQt(const std::string& bytes) {
  bool error = false;
  const std::u32string ours = DecodeUtf8(bytes, &error);
  const QtDecoded qt = QtUtf8(bytes);
  EXPECT_EQ(ours, qt.text) << Hex(bytes);
  EXPECT_EQ(error, qt.error) << Hex(bytes);
}

TEST(Utf8, WellFormedAndIllFormedTextDecodesAsQtDoes) {
  // Each line of cases targets one kind of input, named in its trailing comment; the Latin-1 cases
  // use single bytes above 0x7F that are not valid UTF-8.
  const std::string cases[] = {
      "", "plain", "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF",
      "\xEF\xBB\xBFmarked", "a\xEF\xBB\xBFinside", "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB",  // byte-order marks
      "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",  // overlong
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\x9F\xBF",                                                // surrogates
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE", "\xFF",              // too large
      "\x80", "\xBF\x80", "a\x80" "b",                                                              // stray
      "\xC3", "\xE2\x82", "\xF0\x9F\x98", "x\xE2\x82" "y", "\xE2\x82\xE2\x82\xAC", "\xF0\x9F\x41",  // cut short
      "caf\xE9", "10 PRINT \"caf\xE9\"\n",                                                            // Latin-1
  };
  for (const std::string& c : cases) ExpectLikeQt(c);
}

// Random bytes, mostly from the upper half where the faults lie.
TEST(Utf8, RandomBytesDecodeAsQtDoes) {
  // The fixed seed makes every run draw the same 20000 inputs.
  std::mt19937 rng(20240229);
  const uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5,
                                 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF, 0xBB};
  for (int n = 0; n < 20000; ++n) {
    // Lengths run from 0 to 9 bytes; each byte comes half the time from the list above and half
    // the time from all 256 values.
    std::string bytes(size_t(rng() % 10), '\0');
    for (char& b : bytes)
      b = char(rng() % 2 ? interesting[rng() % std::size(interesting)] : uint8_t(rng() % 256));
    ExpectLikeQt(bytes);
  }
}

TEST(Utf16, DecodesAndConvertsToUtf8AsQtDoes) {
  std::mt19937 rng(7);
  // The units include lone high and low surrogates and the valid pair D83D DE00, so the random
  // strings mix paired, unpaired and reversed surrogates.
  const char16_t units[] = {u'a', u'\0', 0x7F, 0xE9, 0x20AC, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD,
                            0xFFFF, 0xD83D, 0xDE00};
  for (int n = 0; n < 5000; ++n) {
    std::u16string text(size_t(rng() % 6), u'\0');
    for (char16_t& u : text) u = units[rng() % std::size(units)];
    const QString q = QString::fromStdU16String(text);
    const QList<uint> ucs4 = q.toUcs4();
    EXPECT_EQ(DecodeUtf16(text), std::u32string(ucs4.begin(), ucs4.end()));
    const QByteArray utf8 = q.toUtf8();
    EXPECT_EQ(Utf16ToUtf8(text), std::string(utf8.constData(), size_t(utf8.size())));
    // The clipboard as the board's paste takes it: one byte a character.
    std::string latin1;
    // Code points above 255 become '?' in the expected paste text, and all others keep their value
    // as one byte.
    for (uint c : ucs4) latin1.push_back(c < 256 ? char(c) : '?');
    EXPECT_EQ(PasteText(text, PasteStyle::Board), latin1);
  }
}

// The log's stamps against Qt's local time, over many years and every
// millisecond count.
TEST(LogStamp, MatchesQtsLocalTime) {
  std::mt19937_64 rng(99);
  const int64_t from = int64_t(631152000) * 1000;  // 1990
  // One hundred years of 365 days, in milliseconds: 100 × 365 × 86400 × 1000 = 3 153 600 000 000.
  const int64_t span = int64_t(100) * 365 * 86400 * 1000;
  for (int n = 0; n < 5000; ++n) {
    // Taking a random value modulo the span gives any millisecond in the range, so every
    // millisecond count from 000 to 999 can appear.
    const int64_t ms = from + int64_t(rng() % uint64_t(span));
    const QString qt = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const auto t = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
    // The stamp must be the Qt text in square brackets followed by one space.
    EXPECT_EQ(LogStamp(t), "[" + qt.toStdString() + "] ") << ms;
  }
}

}  // namespace
