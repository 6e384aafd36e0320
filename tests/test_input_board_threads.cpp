// SPDX-License-Identifier: MIT
// Keys, mouse and hotkeys against a board on a pseudo-terminal: the real
// port, serial worker and connection carry what the input logic queues, and
// the receive pump carries the board's mouse-mode request back.
#include <gtest/gtest.h>

#include <chrono>

#include "terminal/pump.h"
#include "engine/vt.h"
#include "input_test_support.h"
#include "pty_pair.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/serial_worker.h"

namespace {

using namespace std::chrono_literals;

// The host with the connection commands wired to the real connection.
struct BoardHost : RecordingHost {
  Connection* conn = nullptr;
  void ClosePort() override {
    RecordingHost::ClosePort();
    conn->ClosePort();
  }
  void Connect() override {
    RecordingHost::Connect();
    conn->ConnectCommand(false);
  }
  void EscapeCommFunction(int func) override {
    RecordingHost::EscapeCommFunction(func);
    conn->EscapeCommFunction(func);
  }
  uint64_t Now() override { return TickMs(); }
};

struct BoardRig {
  TermState st;
  std::unique_ptr<Link> link = std::make_unique<Link>();
  Palette pal = DefaultPalette;
  Screen screen{st, pal};
  BoardHost host;
  InputHandler in{st, *link, screen, host};
  VtInterpreter vt{st, screen, *link};
  ReceivePump pump{st, *link, vt, screen};
  Connection conn{*link};
  std::unique_ptr<SerialWorker> worker;

  BoardRig() {
    screen.setFontMetrics("monospace", 8, 16);
    host.conn = &conn;
    conn.runConnectDialog = [](std::string&, int32_t&, std::string&) { return false; };
    worker = std::make_unique<SerialWorker>(*link, conn.Port());
  }
  ~BoardRig() { worker.reset(); }

  // Run the pump until `done` holds or two seconds pass.
  template <class Pred>
  bool pumpUntil(Pred done) {
    const uint64_t start = TickMs();
    while (!done() && ElapsedMs(start) < 2000) {
      pump.ByteLoop(TickMs());
      SleepMs(5);
    }
    return done();
  }
};

TEST(InputBoard, KeysMouseAndHotkeysReachTheBoard) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  BoardRig rig;
  rig.conn.OpenPort(pty.slavePath(), 38400, 8, 0, 1);
  ASSERT_EQ(rig.link->ConnState.load(), LinkState::Online);
  auto board = [&](size_t n) { return pty.read(n, 2000ms); };

  // Typing, editing keys and function keys.
  for (char c : std::string("print 1")) rig.in.keyPress(uint8_t(c));
  rig.in.keyPressEvent(Stroke(vk::Return, ModNone, u"\r"));
  EXPECT_EQ(board(8), "print 1\r");
  rig.in.keyPressEvent(Stroke(vk::Prior));
  rig.in.keyPressEvent(Stroke(vk::Delete, ModNone, u"\x7f"));
  rig.in.keyPressEvent(Stroke(vk::Return, ModCtrl, u"\n"));
  rig.in.keyPressEvent(Stroke(vk::F1));
  rig.in.keyReleaseEvent(Stroke(vk::F1));
  EXPECT_EQ(board(11), "\x1b[5~\x7f\n\x1b[11~");

  // The board asks for SGR mouse reports; a Ctrl+click on cell 3,4 follows.
  ASSERT_TRUE(pty.write("\x1b[?1000h\x1b[?1006h"));
  const MouseModes normalSgr{MouseTracking::Normal, MouseEncoding::Sgr};
  ASSERT_TRUE(rig.pumpUntil([&] { return rig.st.MouseMode == normalSgr; }));
  rig.in.mousePress(MouseSender::Screen, MouseButton::Left, ModCtrl, 2 * 8 + 1, 3 * 16 + 1);
  rig.in.mouseRelease(MouseSender::Screen, MouseButton::Left, ModCtrl, 2 * 8 + 1, 3 * 16 + 1);
  EXPECT_EQ(board(20), "\x1b[<16;3;4M\x1b[<16;3;4m");

  // A control string.
  rig.host.inputText = "AT/13/10";
  rig.in.keyPressEvent(Stroke('7', ModAlt, u"7"));
  rig.in.keyReleaseEvent(Stroke('7', ModAlt));
  EXPECT_EQ(board(4), "AT\r\n");

  // Ctrl+Space disconnects, and again reconnects to the same port.
  rig.in.keyUp(vk::Space, ModCtrl);
  EXPECT_EQ(rig.link->ConnState.load(), LinkState::Offline);
  rig.in.keyPress('y');  // echoed, not sent
  rig.in.keyUp(vk::Space, ModCtrl);
  ASSERT_EQ(rig.link->ConnState.load(), LinkState::Online);
  EXPECT_EQ(rig.conn.LinkPort, pty.slavePath());
  rig.in.keyPress('x');
  EXPECT_EQ(board(1), "x");
  EXPECT_EQ(pty.readUntilQuiet(100ms, 500ms), "");
  EXPECT_EQ(rig.host.calls, (std::vector<std::string>{"InputBox Control String Input", "ClosePort", "Connect"}));
}

}  // namespace
