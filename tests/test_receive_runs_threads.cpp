// SPDX-License-Identifier: MIT
// The receive pump takes a run of printable bytes, and an escape sequence,
// in one go when all of it is already stored. Random streams must leave the
// same screen, state, log and answers as the bytes given one at a time.
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "render/terminal_view.h"
#include "terminal/terminal.h"
#include "serial/clock.h"

namespace {

// Text, controls, escape sequences (whole, cut by an ENQ or an ESC, too
// long), graphics lines and insert mode.
std::string RandomStream(std::mt19937& rng, size_t size) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  auto num = [&] { return std::to_string(pick(5) == 0 ? pick(300) : pick(50)); };
  std::string out;
  while (out.size() < size) {
    switch (pick(15)) {
      case 0: out += "\x1b[" + num() + ";" + num() + "H"; break;
      case 1: out += "\x1b[" + num() + ";3" + std::to_string(pick(8)) + ";4" + std::to_string(pick(8)) + "m"; break;
      case 2: out += std::string("\x1b[") + "0127"[pick(4)] + "m"; break;
      case 3: out += std::string("\x1b[") + "ABCDJKLMPX@"[pick(11)]; break;
      case 4: out += pick(2) ? "\x1b[4h" : "\x1b[4l"; break;
      case 5: out += std::string("\x1b") + "78DEMZ["[pick(7)]; break;   // some cut short
      case 6: out += "\x1b[3\x05" "2m"; break;                         // ENQ inside
      case 7: out += "\x1b[1;" + std::string(size_t(240 + pick(20)), '1') + "m"; break;  // near 250
      case 8: out += "\x10PLOT " + num() + "," + num() + "\r"; break;
      case 9: out += "\r\n"; break;
      case 10: out += char(pick(32)); break;                           // any control
      case 11: out += "\x1b[6n\x05"; break;                            // answered
      case 12: out += "\x1b[" + num() + ";" + num() + "r"; break;
      case 13: {  // sequences that fail and show as text
        const std::string failing[] = {"\x1b[?" + num() + "m", "\x1b[" + num() + ";" + num() + ";1H",
                                       "\x1b[" + num() + "q", "\x1b[" + num() + "J", "\x1b[?25x"};
        out += failing[pick(5)];
        break;
      }
      default: {
        const int len = 1 + pick(pick(4) == 0 ? 120 : 8);
        for (int i = 0; i < len; ++i) out += char(32 + pick(224));
      }
    }
  }
  return out;
}

TEST(ReceiveRuns, LeaveWhatSingleBytesLeaveWhereverTheRingWraps) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::string stream = RandomStream(rng, 24000);
    std::string logged[2];
    std::unique_ptr<Terminal> terms[2] = {std::make_unique<Terminal>(), std::make_unique<Terminal>()};
    std::unique_ptr<TerminalView> views[2] = {std::make_unique<TerminalView>(*terms[0]),
                                              std::make_unique<TerminalView>(*terms[1])};
    for (int k = 0; k < 2; ++k) {
      Terminal& t = *terms[k];
      t.ClearScreen();
      t.link.ConnState = LinkState::Online;
      t.st.Logging = true;
      t.screen.logChar = [&logged, k](uint8_t b) { logged[k] += char(b); };
      // Bring the ring's indices near its end so the stream wraps.
      const std::vector<uint8_t> filler(size_t(kRxRingSize) - 5000 - seed * 331, uint8_t('.'));
      t.link.PushRx(filler.data(), int32_t(filler.size()));
      while (!t.link.RxEmpty()) t.pump.ByteLoop(TickMs());
      t.ClearScreen();
      logged[k].clear();
    }
    // The answers are taken as the serial worker would take them, so none
    // waits long for room: by a thread while the runs go through, after
    // each byte when they go one at a time.
    std::vector<uint8_t> tx[2];
    auto takeTx = [&](int k) {
      Link& link = terms[k]->link;
      const size_t had = tx[k].size();
      tx[k].resize(had + size_t(link.TxWaiting()));
      link.ConsumeTx(link.PeekTx(tx[k].data() + had, int32_t(tx[k].size() - had)));
    };
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      while (!stop.load(std::memory_order_acquire)) {
        takeTx(0);
        std::this_thread::yield();
      }
      takeTx(0);
    });
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    // All of it stored before the loop runs, in pieces of up to 4 KiB...
    for (size_t pos = 0; pos < stream.size(); pos += 4096) {
      terms[0]->link.PushRx(bytes + pos, int32_t(std::min<size_t>(4096, stream.size() - pos)));
      while (!terms[0]->link.RxEmpty()) terms[0]->pump.ByteLoop(TickMs());
    }
    stop.store(true, std::memory_order_release);
    worker.join();
    // ...and one byte at a time.
    for (size_t pos = 0; pos < stream.size(); ++pos) {
      terms[1]->link.PushRx(bytes + pos, 1);
      terms[1]->pump.ByteLoop(TickMs());
      takeTx(1);
    }
    const Terminal& a = *terms[0];
    const Terminal& b = *terms[1];
    for (int r = 1; r <= kRows; ++r) ASSERT_EQ(a.screen.gridRow(r), b.screen.gridRow(r)) << "row " << r;
    EXPECT_EQ(views[0]->screenView.render(), views[1]->screenView.render());
    EXPECT_EQ(views[0]->gfxImage(), views[1]->gfxImage());
    EXPECT_EQ(logged[0], logged[1]);
    EXPECT_EQ(a.st.CursorCol, b.st.CursorCol);
    EXPECT_EQ(a.st.CursorRow, b.st.CursorRow);
    EXPECT_EQ(a.st.CurrentFg, b.st.CurrentFg);
    EXPECT_EQ(a.st.CurrentBg, b.st.CurrentBg);
    EXPECT_EQ(a.st.FontStyle, b.st.FontStyle);
    EXPECT_EQ(a.st.InsertMode, b.st.InsertMode);
    EXPECT_EQ(a.st.ScrollTop, b.st.ScrollTop);
    EXPECT_EQ(a.st.ScrollBottom, b.st.ScrollBottom);
    EXPECT_EQ(a.st.SeqOpen, b.st.SeqOpen);
    EXPECT_EQ(a.st.SeqBuf, b.st.SeqBuf);
    EXPECT_EQ(a.st.LastChar, b.st.LastChar);
    EXPECT_EQ(a.history.size(), b.history.size());
    EXPECT_EQ(tx[0], tx[1]);
    EXPECT_GT(tx[0].size(), 0u) << "ENQ and ESC[6n were answered";
  }
}

void Receive(Terminal& t, std::string_view bytes) {
  t.link.PushRx(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
  while (!t.link.RxEmpty()) t.pump.ByteLoop(TickMs());
}

// A run that rewrites the first cells of a row and leaves its last cell as
// it was still brings the new glyphs to the pixels at the next draw: the
// picture equals one drawn from scratch with the final text.
TEST(ReceiveRuns, ARunChangingOnlyEarlierCellsIsRedrawn) {
  Terminal t;
  TerminalView view(t);
  t.ClearScreen();
  Receive(t, "hello world\r\nsecond row");
  const QImage before = view.screenView.render().copy();
  Receive(t, "\x1b[1;1Hjell");  // "hell" -> "jell": only the first cell differs
  ASSERT_EQ(t.screen.gridRow(1).substr(0, 11), "jello world");
  const QImage after = view.screenView.render().copy();

  Terminal fresh;
  TerminalView freshView(fresh);
  fresh.ClearScreen();
  Receive(fresh, "jello world\r\nsecond row");
  EXPECT_EQ(after, freshView.screenView.render());
  EXPECT_NE(after, before);
}

// What a run brings to the log: printable ASCII up to and including "~",
// nothing from 127 up.
TEST(ReceiveRuns, LogTakesTheRunsPrintableAsciiUpToTilde) {
  Terminal t;
  t.ClearScreen();
  std::string logged;
  t.st.Logging = true;
  t.screen.logChar = [&logged](uint8_t b) { logged += char(b); };
  Receive(t, "a~b \x7f\xc8}{~\r\n~");
  EXPECT_EQ(logged, "a~b }{~\r\n~");
}

// While the ring is nearly full the glyphs are not drawn: the picture
// stays as it was, while the text grid and the cursor follow the bytes.
TEST(ReceiveRuns, TheDrawingBrakeHoldsRunsBackFromThePixels) {
  Terminal t;
  TerminalView view(t);
  t.ClearScreen();
  const QImage blank = view.screenView.render().copy();
  t.st.RxOverload = true;
  Receive(t, "braked text on the first row");
  EXPECT_EQ(t.screen.gridRow(1).substr(0, 28), "braked text on the first row");
  EXPECT_EQ(t.st.CursorCol, 29);
  EXPECT_EQ(view.screenView.render(), blank);

  t.st.RxOverload = false;
  Receive(t, "\r\nfree");
  Terminal fresh;
  TerminalView freshView(fresh);
  fresh.ClearScreen();
  Receive(fresh, "\r\nfree");
  EXPECT_EQ(view.screenView.render(), freshView.screenView.render()) << "the braked row keeps its old look";
}

}  // namespace
