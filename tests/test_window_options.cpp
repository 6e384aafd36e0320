// SPDX-License-Identifier: MIT
// The main window with the options file, the command line and the automatic
// reconnect: the menu entry and where it sits, when the options file is
// written, the port of the command line opened after the fade-in, and the
// status line and the connection toggle while the device is waited for. The
// board is a pseudo-terminal behind a symlink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "terminal/terminal.h"
#include "pty_pair.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "serial/reconnect.h"
#include "support/window_test_support.h"
#include "ui/mainwindow.h"
#include "settings/options.h"
#include "wait_for.h"

namespace {

struct WindowOptions : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> form;
  QStringList boxes;  // texts of the message boxes that came up (and were closed)
  QTimer boxCloser;

  void SetUp() override {
    // A message box would stop the test: note its text and close it.
    boxCloser.setInterval(20);
    QObject::connect(&boxCloser, &QTimer::timeout, [this] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        if (auto* label = w->findChild<QLabel*>("qt_msgbox_label")) boxes << label->text();
        else boxes << w->metaObject()->className();
        w->close();
      }
    });
    boxCloser.start();
  }
  void TearDown() override { form.reset(); }

  QString cfg() const { return dir.filePath("Skelbo64.cfg"); }
  QString ini() const { return dir.filePath("Skelbo64.ini"); }
  void open(const CommandLine& cl = {}) {
    form = std::make_unique<MainWindow>(cfg(), dir.filePath("none.pal"));
    form->applyCommandLine(cl);
    form->show();
  }
  // The receive tick as the timer runs it, until `pred` holds.
  template <class Pred>
  bool Ticks(Pred pred, int64_t ms) {
    const uint64_t start = TickMs();
    while (!pred()) {
      if (ElapsedMs(start) > ms) return false;
      form->terminal().st.IdleStamp = TickMs();
      form->onReceiveTick();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      SleepMs(5);
    }
    return true;
  }
  bool Online() { return form->terminal().link.ConnState.load() == LinkState::Online; }
  QLabel* onlineField() { return form->statusField(OnlineField); }
};

TEST_F(WindowOptions, AutoReconnectEntrySitsBeforeExitAndIsSavedOnlyWhenChanged) {
  open();
  QMenu* m = form->popupMenu();
  QAction* entry = FindMenuAction(m, "auto reconnect");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->isCheckable());
  const QList<QAction*> top = m->actions();
  const qsizetype at = top.indexOf(entry);
  ASSERT_GT(at, 0);
  EXPECT_EQ(top[at - 1]->text(), "diagnostics");
  EXPECT_EQ(top[at + 1]->text(), "exit");

  form->updatePopupMenu();
  EXPECT_FALSE(entry->isChecked());
  entry->trigger();
  EXPECT_TRUE(form->options().reconnect);
  EXPECT_TRUE(form->reconnector().Enabled());
  ASSERT_TRUE(QFile::exists(ini()));
  EXPECT_EQ(QSettings(ini(), QSettings::IniFormat).value("options/reconnect").toString(), "true");
  EXPECT_FALSE(QFile::exists(cfg()));  // the configuration file still waits for the exit
  form.reset();

  // The next start has it on; leaving without a change writes nothing.
  const QDateTime written = QFileInfo(ini()).lastModified();
  open();
  form->updatePopupMenu();
  EXPECT_TRUE(FindMenuAction(form->popupMenu(), "auto reconnect")->isChecked());
  EXPECT_TRUE(form->reconnector().Enabled());
  form.reset();
  EXPECT_EQ(QFileInfo(ini()).lastModified(), written);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
  // The configuration file keeps its 25 lines.
  QFile f(cfg());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().count("\r\n"), 25);
}

TEST_F(WindowOptions, NothingChangedWritesNoOptionsFileAndTheCommandLineReconnectIsNotSaved) {
  CommandLine cl;
  cl.reconnect = true;
  open(cl);
  EXPECT_TRUE(form->options().reconnect);
  EXPECT_TRUE(form->reconnector().Enabled());
  form.reset();
  EXPECT_FALSE(QFile::exists(ini()));
  EXPECT_TRUE(QFile::exists(cfg()));

  // Another option changed meanwhile: saved, the run's reconnect still not.
  open(cl);
  form->options().historyLines = 500;
  form.reset();
  QSettings s(ini(), QSettings::IniFormat);
  EXPECT_EQ(s.value("options/history_lines").toInt(), 500);
  EXPECT_EQ(s.value("options/reconnect").toString(), "false");
}

// Line ends: the options file's keys, the menu's entries and the command
// line for this run only.
TEST_F(WindowOptions, LineEndsFromTheOptionsFileTheMenuAndTheCommandLine) {
  {
    QSettings s(ini(), QSettings::IniFormat);
    s.setValue("options/implicit_cr", "true");
    s.setValue("options/enter_sends", "CRLF");
  }
  open();
  EXPECT_TRUE(form->terminal().st.ImplicitCr);
  EXPECT_FALSE(form->terminal().st.ImplicitLf);
  EXPECT_EQ(form->terminal().st.EnterSends, kEnterSendsCrLf);
  QMenu* m = form->popupMenu();
  form->updatePopupMenu();
  QAction* cr = FindMenuAction(m, "implicit CR (show LF as CR LF)");
  QAction* lf = FindMenuAction(m, "implicit LF (show CR as CR LF)");
  QAction* enterLf = FindMenuAction(m, "Enter sends LF");
  ASSERT_TRUE(cr && lf && enterLf);
  EXPECT_TRUE(cr->isChecked());
  EXPECT_FALSE(lf->isChecked());
  EXPECT_TRUE(FindMenuAction(m, "Enter sends CR LF")->isChecked());

  lf->trigger();
  enterLf->trigger();
  EXPECT_TRUE(form->terminal().st.ImplicitLf);
  EXPECT_EQ(form->terminal().st.EnterSends, kEnterSendsLf);
  {
    QSettings s(ini(), QSettings::IniFormat);
    EXPECT_EQ(s.value("options/implicit_lf").toString(), "true");
    EXPECT_EQ(s.value("options/enter_sends").toString(), "lf");
  }
  form.reset();

  // The command line's choices hold for the run and leave the file alone.
  CommandLine cl;
  cl.implicitLf = true;
  cl.enterSends = kEnterSendsCr;
  {
    QSettings s(ini(), QSettings::IniFormat);
    s.setValue("options/implicit_lf", "false");
  }
  open(cl);
  EXPECT_TRUE(form->terminal().st.ImplicitLf);
  EXPECT_EQ(form->terminal().st.EnterSends, kEnterSendsCr);
  form->options().historyLines = 700;  // something else changes: the file is written
  form.reset();
  QSettings s(ini(), QSettings::IniFormat);
  EXPECT_EQ(s.value("options/history_lines").toInt(), 700);
  EXPECT_EQ(s.value("options/implicit_lf").toString(), "false");
  EXPECT_EQ(s.value("options/enter_sends").toString(), "lf");
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// An option changed in a folder that takes no files is reported at once,
// naming the file and the reason, and not again at exit.
TEST_F(WindowOptions, AFailedWriteOfTheOptionsFileIsReportedWhenItHappens) {
  // The options file's place is taken by a folder: no file can be renamed
  // over it, also for the superuser.
  ASSERT_TRUE(QDir().mkpath(ini() + "/blocked"));
  open();
  FindMenuAction(form->popupMenu(), "log time stamps")->trigger();
  ASSERT_TRUE(Ticks([&] { return !boxes.isEmpty(); }, 3000));
  EXPECT_TRUE(boxes[0].contains("Failed to write to options file:")) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains(ini())) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains("Is a directory")) << boxes[0].toStdString();
  form.reset();
  EXPECT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
}

struct BoardBehindLink : WindowOptions {
  std::string portPath;
  std::unique_ptr<PtyPair> board;
  void SetUp() override {
    WindowOptions::SetUp();
    portPath = dir.filePath("ttyBOARD").toStdString();
  }
  void PlugIn() {
    board = std::make_unique<PtyPair>();
    ASSERT_TRUE(board->ok());
    ASSERT_EQ(::symlink(board->slavePath().c_str(), portPath.c_str()), 0);
  }
  void Unplug() {
    board->closeMaster();
    ::unlink(portPath.c_str());
  }
  // The two timers the window runs for the wait.
  template <class Pred>
  bool Timers(Pred pred, int64_t ms) {
    uint64_t next = 0;
    return Ticks(
        [&] {
          if (TickMs() >= next) {
            form->onErrorTick();
            form->onReconnectTick();
            next = TickMs() + 250;
          }
          return pred();
        },
        ms);
  }
};

TEST_F(BoardBehindLink, ThePortOfTheCommandLineOpensAfterTheFadeInAndIsRemembered) {
  PlugIn();
  CommandLine cl;
  cl.port = portPath;
  cl.baud = 57600;
  cl.format = "7-E-2";
  open(cl);
  EXPECT_FALSE(Online());  // not before the window is there
  form->terminal().st.HoldScreen = true;
  ASSERT_TRUE(Ticks([&] { return Online(); }, 5000)) << boxes.join('|').toStdString();
  EXPECT_FALSE(form->fadingIn());
  EXPECT_EQ(form->connection().LinkPort, portPath);
  EXPECT_EQ(form->connection().LinkBaud, 57600);
  EXPECT_EQ(form->connection().LastFormat, "7-E-2");
  EXPECT_FALSE(form->terminal().st.HoldScreen);  // a new connection shows what arrives
  ASSERT_TRUE(form->terminal().link.QueueTx("hi"));
  EXPECT_EQ(board->read(2, std::chrono::milliseconds(3000)), "hi");
  form.reset();

  Settings s;
  ASSERT_TRUE(LoadConfig(cfg().toStdString(), s));
  EXPECT_EQ(s.LastPort, portPath);
  EXPECT_EQ(s.LastBaud, 57600);
  EXPECT_EQ(s.LastFormat, "7-E-2");
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(BoardBehindLink, WithoutSettingsOnTheCommandLineTheRememberedOnesAreUsed) {
  PlugIn();
  Settings s;
  s.LastPort = "/dev/elsewhere";
  s.LastBaud = 9600;
  s.LastFormat = "8-O-1";
  ASSERT_TRUE(SaveConfig(cfg().toStdString(), s, {}));
  CommandLine cl;
  cl.port = portPath;
  open(cl);
  ASSERT_TRUE(Ticks([&] { return Online(); }, 5000)) << boxes.join('|').toStdString();
  EXPECT_EQ(form->connection().LinkBaud, 9600);
  EXPECT_EQ(form->connection().LastFormat, "8-O-1");
  EXPECT_EQ(form->connection().LastPort, portPath);
}

// What Enter sends reaches the board as chosen; a received LF and CR are
// shown as the options say.
TEST_F(BoardBehindLink, EnterAndReceivedLineEndsFollowTheOptions) {
  PlugIn();
  CommandLine cl;
  cl.port = portPath;
  cl.baud = 115200;
  cl.implicitCr = true;
  cl.enterSends = kEnterSendsCrLf;
  open(cl);
  ASSERT_TRUE(Ticks([&] { return Online(); }, 5000)) << boxes.join('|').toStdString();
  QTest::keyClick(form.get(), Qt::Key_Return);
  EXPECT_EQ(board->read(2, std::chrono::milliseconds(3000)), "\r\n");
  form->setEnterSends(kEnterSendsLf);
  QTest::keyClick(form.get(), Qt::Key_Return);
  form->setEnterSends(kEnterSendsCr);
  QTest::keyClick(form.get(), Qt::Key_Return);
  EXPECT_EQ(board->read(2, std::chrono::milliseconds(3000)), "\n\r");
  EXPECT_EQ(board->readUntilQuiet(std::chrono::milliseconds(200), std::chrono::milliseconds(1000)), "");

  ASSERT_TRUE(board->write("one\ntwo"));
  ASSERT_TRUE(Ticks([&] { return form->terminal().screen.gridRow(2).starts_with("two"); }, 3000))
      << form->terminal().screen.gridRow(2);
  EXPECT_TRUE(form->terminal().screen.gridRow(1).starts_with("one "));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// The emulation of the command line comes in with the connection: keys and
// a paste then go out as xterm sends them, and the choice is remembered in
// the options file; the next start takes it from there.
TEST_F(BoardBehindLink, TheEmulationComesInWithTheConnectionAndIsRemembered) {
  PlugIn();
  CommandLine cl;
  cl.port = portPath;
  cl.baud = 115200;
  cl.emulation = Emulation::Xterm;
  open(cl);
  EXPECT_EQ(form->terminal().emulation(), Emulation::Board);  // not before the connection
  ASSERT_TRUE(Ticks([&] { return Online(); }, 5000)) << boxes.join('|').toStdString();
  EXPECT_EQ(form->terminal().emulation(), Emulation::Xterm);

  form->terminal().xtermModes.appCursorKeys = true;
  QTest::keyClick(form.get(), Qt::Key_Up);
  QTest::keyClick(form.get(), Qt::Key_Backspace);
  EXPECT_EQ(board->read(4, std::chrono::milliseconds(3000)), "\x1bOA\x7f");

  form->terminal().xtermModes.bracketedPaste = true;
  QGuiApplication::clipboard()->setText(QString::fromUtf8("ls  caf\u00e9\n"));
  form->StartPasteFromClipboard();
  const std::string want = "\x1b[200~ls  caf\xc3\xa9\r\x1b[201~";
  ASSERT_TRUE(Ticks(
      [&] {
        form->onTransferTick();
        return form->terminal().st.PastePos == 0;
      },
      5000));
  EXPECT_EQ(board->read(want.size(), std::chrono::milliseconds(3000)), want);
  form.reset();

  Options o;
  ASSERT_TRUE(LoadOptions(ini().toStdString(), o));
  EXPECT_EQ(o.emulation, Emulation::Xterm);
  ::unlink(portPath.c_str());
  board.reset();

  // Started again without --emulation: the remembered one, again with the connection.
  PlugIn();
  CommandLine again;
  again.port = portPath;
  open(again);
  ASSERT_TRUE(Ticks([&] { return Online(); }, 5000)) << boxes.join('|').toStdString();
  EXPECT_EQ(form->terminal().emulation(), Emulation::Xterm);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(BoardBehindLink, APortThatCannotBeOpenedIsReportedTheUsualWay) {
  CommandLine cl;
  cl.port = dir.filePath("ttyNONE").toStdString();
  cl.baud = 115200;
  open(cl);
  ASSERT_TRUE(Ticks([&] { return !boxes.isEmpty(); }, 5000));
  EXPECT_TRUE(boxes[0].contains("Serial I/O error: CreateFile failed")) << boxes[0].toStdString();
  EXPECT_FALSE(Online());
}

TEST_F(BoardBehindLink, WhileWaitingTheStatusSaysSoAndTheToggleEndsTheWait) {
  PlugIn();
  CommandLine cl;
  cl.port = portPath;
  cl.baud = 115200;
  cl.reconnect = true;
  open(cl);
  ASSERT_TRUE(Ticks([&] { return Online(); }, 5000));
  ASSERT_TRUE(Ticks([&] { return onlineField()->isVisible() && onlineField()->text() == "online"; }, 1000));
  form->terminal().screen.EmitText("keep me");

  Unplug();
  ASSERT_TRUE(Timers([&] { return form->reconnector().Waiting(); }, 3000)) << boxes.join('|').toStdString();
  ASSERT_TRUE(Ticks([&] { return onlineField()->text() == "waiting"; }, 1000));
  EXPECT_TRUE(onlineField()->isVisible());
  EXPECT_TRUE(form->windowTitle().startsWith(QString::fromStdString(portPath) + ":115200"));
  EXPECT_NE(onlineField()->palette().color(QPalette::Window), QColor(0, 255, 0));
  EXPECT_TRUE(form->terminal().screen.gridRow(1).starts_with("keep me"));
  form->updatePopupMenu();
  EXPECT_FALSE(FindMenuAction(form->popupMenu(), "CONNECT")->isVisible());
  EXPECT_TRUE(FindMenuAction(form->popupMenu(), "DISCONNECT")->isVisible());

  PlugIn();
  ASSERT_TRUE(Timers([&] { return Online(); }, 3000));
  ASSERT_TRUE(Ticks([&] { return onlineField()->text() == "online"; }, 1000));
  EXPECT_EQ(onlineField()->palette().color(QPalette::Window), QColor(0, 255, 0));

  // Dropped again; Ctrl+Space now ends the wait instead of opening anything.
  Unplug();
  ASSERT_TRUE(Timers([&] { return form->reconnector().Waiting(); }, 3000));
  form->Connect();
  EXPECT_FALSE(form->reconnector().Waiting());
  PlugIn();
  EXPECT_FALSE(Timers([&] { return Online(); }, 1000));
  ASSERT_TRUE(Ticks([&] { return !onlineField()->isVisible(); }, 1000));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

}  // namespace
