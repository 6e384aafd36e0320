// SPDX-License-Identifier: MIT
// The main window as a user meets it: the popup menu after the copy view,
// exact window titles, held keys, the first showing without an activation,
// a settings file with a bad line, where file dialogs open, the palette file
// in the settings folder, pasted text outside ASCII, termination signals
// and the window icon.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

#include "engine/status.h"
#include "serial/clock.h"
#include "serial/connection.h"
#include "support/window_test_support.h"
#include "ui/app.h"
#include "settings/config.h"
#include "ui/copy_view.h"
#include "ui/mainwindow.h"
#include "ui/signals.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `act` on the modal dialog that `open` shows, from inside its loop.
template <typename Dialog>
void withModal(const std::function<void()>& open, const std::function<void(Dialog*)>& act) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    seen = d != nullptr;
    if (d) act(d);
  });
  open();
  EXPECT_TRUE(seen);
}

// The key events X11 delivers, time stamps included.
void sendKey(QWidget* w, QEvent::Type type, int key, quint64 timestamp, Qt::KeyboardModifiers mods = {},
             const QString& text = {}) {
  QKeyEvent e(type, key, mods, text, false);
  e.setTimestamp(timestamp);
  QApplication::sendEvent(w, &e);
}

struct WindowInUse : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<MainWindow> form;
  void SetUp() override { open(); }
  void open() {
    form = std::make_unique<MainWindow>(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
    form->show();
  }
  Terminal& term() { return form->terminal(); }
  CopyView* copyView() { return form->findChild<CopyView*>(); }
  // The hold of a key release runs out: what the window's hold timer does
  // when it fires, without waiting for it.
  void endReleaseHold() {
    auto* timer = form->findChild<QTimer*>("releaseHoldTimer");
    ASSERT_NE(timer, nullptr);
    if (!timer->isActive()) return;
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
  }
  void rightClickScreen() {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), form->screenPanel()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(form->screenPanel(), &e);
  }
};

// --- the popup menu after the copy view ------------------------------------------

TEST_F(WindowInUse, RightClickOpensTheMenuAgainAfterTheCopyViewCloses) {
  for (Qt::Key closing : {Qt::Key_Escape, Qt::Key_Return}) {
    form->showCopyView();
    ASSERT_TRUE(copyView()->isVisible());
    rightClickScreen();
    EXPECT_FALSE(form->popupMenu()->isVisible()) << "detached while the view is up";
    QTest::keyClick(copyView(), closing);
    ASSERT_FALSE(copyView()->isVisible());
    rightClickScreen();
    EXPECT_TRUE(form->popupMenu()->isVisible()) << closing;
    form->popupMenu()->hide();
  }
}

// --- the copy view closes only on a stroke made while it is up ---------------------

TEST_F(WindowInUse, TheReleaseOfTheEnterThatChoseTheCopyViewLeavesItOpen) {
  // The menu took the press of Enter; the view gets only its release.
  form->showCopyView();
  QTest::keyRelease(copyView(), Qt::Key_Return);
  EXPECT_TRUE(copyView()->isVisible());
  QTest::keyRelease(copyView(), Qt::Key_Escape);
  EXPECT_TRUE(copyView()->isVisible());
  QTest::keyClick(copyView(), Qt::Key_Return);
  EXPECT_FALSE(copyView()->isVisible());
  // Opened again: a press from before does not count.
  form->showCopyView();
  QTest::keyRelease(copyView(), Qt::Key_Return);
  EXPECT_TRUE(copyView()->isVisible());
}

// --- window titles ------------------------------------------------------------------

TEST_F(WindowInUse, TitlesAreExactlyTheCaptionsWithNothingAppended) {
  // Qt on X11 appends " - " and the application display name to every title
  // once one is set; it must never be.
  QSignalSpy displayName(qApp, &QGuiApplication::applicationDisplayNameChanged);
  form.reset();
  open();
  const std::string build = std::string(kAppTitle) + "   " + kBuildText;
  EXPECT_EQ(form->windowTitle().toStdString(), build);

  term().link.ConnState = LinkState::Online;
  form->connection().LinkPort = "/dev/pts/0";
  form->connection().LinkBaud = 115200;
  term().st.IdleStamp = TickMs();
  form->onReceiveTick();
  EXPECT_EQ(form->windowTitle().toStdString(), "/dev/pts/0:115200   " + build);
  QString inputTitle;
  withModal<QInputDialog>([&] { form->InputBox("Control String Input", "prompt"); },
                          [&](QInputDialog* d) {
                            inputTitle = d->windowTitle();
                            d->reject();
                          });
  EXPECT_EQ(inputTitle, "Control String Input");

  term().link.ConnState = LinkState::Offline;
  form->onReceiveTick();
  EXPECT_EQ(form->windowTitle().toStdString(), build);
  EXPECT_EQ(displayName.count(), 0);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName()) << "unset";
}

// --- held keys -------------------------------------------------------------------

TEST_F(WindowInUse, AHeldFunctionKeySendsOnceOnTheRealRelease) {
  term().link.ConnState = LinkState::Online;
  // X11 auto-repeat: release+press pairs with equal time stamps, not flagged
  // as auto-repeat when the press was not yet queued.
  quint64 t = 100000;
  sendKey(form.get(), QEvent::KeyPress, Qt::Key_F6, t);
  for (t += 500; t < 101200; t += 40) {
    sendKey(form.get(), QEvent::KeyRelease, Qt::Key_F6, t);
    QCoreApplication::processEvents();  // the press comes in the next batch
    sendKey(form.get(), QEvent::KeyPress, Qt::Key_F6, t);
  }
  EXPECT_EQ(TakeTxBytes(term().link), "");
  sendKey(form.get(), QEvent::KeyRelease, Qt::Key_F6, t + 15);
  endReleaseHold();
  EXPECT_EQ(TakeTxBytes(term().link), "\x1b[17~");

  // Two strokes by hand send twice; a release is delivered before the next
  // key's press.
  sendKey(form.get(), QEvent::KeyPress, Qt::Key_F6, t + 200);
  sendKey(form.get(), QEvent::KeyRelease, Qt::Key_F6, t + 280);
  endReleaseHold();
  sendKey(form.get(), QEvent::KeyPress, Qt::Key_F6, t + 400);
  sendKey(form.get(), QEvent::KeyRelease, Qt::Key_F6, t + 480);
  sendKey(form.get(), QEvent::KeyPress, Qt::Key_A, t + 485, {}, "a");
  sendKey(form.get(), QEvent::KeyRelease, Qt::Key_A, t + 490, {}, "a");
  endReleaseHold();
  EXPECT_EQ(TakeTxBytes(term().link), "\x1b[17~\x1b[17~a");
  term().link.ConnState = LinkState::Offline;
}

// Rolling off two function keys: the second release comes while the first
// is still held back. Both keys are sent, in the order they were released.
TEST_F(WindowInUse, TwoReleasesWithinTheHoldTimeAreBothSentInOrder) {
  term().link.ConnState = LinkState::Online;
  const quint64 t = 200000;
  sendKey(form.get(), QEvent::KeyPress, Qt::Key_F5, t);
  sendKey(form.get(), QEvent::KeyPress, Qt::Key_F6, t + 60);
  sendKey(form.get(), QEvent::KeyRelease, Qt::Key_F5, t + 120);
  sendKey(form.get(), QEvent::KeyRelease, Qt::Key_F6, t + 125);
  const std::string both = "\x1b[15~\x1b[17~";
  endReleaseHold();
  EXPECT_EQ(TakeTxBytes(term().link), both);
  term().link.ConnState = LinkState::Offline;
}

TEST_F(WindowInUse, HotkeyChordsTypeNothingAlthoughX11GivesThemText) {
  // Offline echo shows anything typed. Alt+, and Alt+. step the bell volume.
  const uint8_t volume = term().st.BellVolume;
  quint64 t = 5000;
  auto chord = [&](int key, Qt::KeyboardModifiers mods, const QString& text) {
    sendKey(form.get(), QEvent::KeyPress, key, t += 10, mods, text);
    sendKey(form.get(), QEvent::KeyRelease, key, t += 10, mods, text);
    endReleaseHold();
  };
  chord(Qt::Key_A, {}, "A");
  chord(Qt::Key_Comma, Qt::AltModifier, ",");
  chord(Qt::Key_Period, Qt::AltModifier, ".");
  chord(Qt::Key_Period, Qt::AltModifier, ".");
  chord(Qt::Key_B, {}, "B");
  EXPECT_EQ(term().screen.gridRow(1).substr(0, 3), "AB ");
  EXPECT_EQ(term().st.BellVolume, volume + 5);
}

// --- the first showing ---------------------------------------------------------------

TEST(WindowStart, TheStatusStripShowsTheOfflineStateBeforeAnyTick) {
  QTemporaryDir dir;
  MainWindow form(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
  for (StatusField f : {RxAgeField, TxAgeField, RxFillField, OnlineField, LoggingField, PasteField, ModemField})
    EXPECT_TRUE(form.statusField(f)->isHidden()) << form.statusField(f)->text().toStdString();
  EXPECT_EQ(form.statusField(CursorField)->text(), "00 row=01 col=01 key=00");
  EXPECT_EQ(form.windowTitle().toStdString(), std::string(kAppTitle) + "   " + kBuildText);
}

TEST(WindowStart, AWindowNeverActivatedStillStartsItsTimersAndFadesIn) {
  QTemporaryDir dir;
  // The application is already active: this window gets no activation.
  QWidget other;
  other.show();
  QApplication::setActiveWindow(&other);
  QTest::qWait(50);
  MainWindow form(dir.filePath("Skelbo64.cfg"), dir.filePath("none.pal"));
  form.setAttribute(Qt::WA_ShowWithoutActivating);
  form.show();
  QTest::qWait(100);
  EXPECT_FALSE(form.receiveTimer()->isActive()) << "waits a while for the activation";
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.receiveTimer()->isActive(); }, 2000));
  EXPECT_TRUE(form.transferTimer()->isActive());
  EXPECT_TRUE(form.errorTimer()->isActive());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.fadingIn(); }, 3000));
  EXPECT_DOUBLE_EQ(form.windowOpacity(), 1.0);
}

// --- a settings file with a bad line -------------------------------------------------

TEST(WindowSettings, AFileThatDidNotLoadIsKeptBesideTheRewrite) {
  QTemporaryDir dir;
  const QString cfg = dir.filePath("Skelbo64.cfg");
  const QByteArray bad = "v5\r\n/dev/ttyUSB0\r\nabc\r\n8-N-1\r\nDejaVu Sans Mono\r\n12\r\n3\r\n1\r\n80\r\n";
  writeFile(cfg, bad);
  writeFile(cfg + ".bad", "an older copy");
  {
    MainWindow form(cfg, dir.filePath("none.pal"));
    EXPECT_EQ(form.settings().LastPort, "/dev/ttyUSB0");
    form.close();
  }
  EXPECT_EQ(readFile(cfg + ".bad"), bad);
  EXPECT_TRUE(readFile(cfg).startsWith("v5\r\n/dev/ttyUSB0\r\n0\r\n")) << "rewritten as before";

  // The rewritten file loads cleanly: the next exit keeps nothing more.
  QFile::remove(cfg + ".bad");
  {
    MainWindow form(cfg, dir.filePath("none.pal"));
    form.close();
  }
  EXPECT_FALSE(QFile::exists(cfg + ".bad"));
}

// --- where file dialogs open --------------------------------------------------------

TEST_F(WindowInUse, FileDialogsOpenAtHomeThenWhereTheyWereLastUsed) {
  QTemporaryDir files;
  QString first, second;
  withModal<QFileDialog>([&] { form->startLogDialog(); },
                         [&](QFileDialog* d) {
                           first = d->directory().absolutePath();
                           EXPECT_EQ(d->windowTitle(), "Save File As");
                           d->selectFile(files.filePath("session.log"));
                           static_cast<QDialog*>(d)->accept();
                         });
  EXPECT_EQ(first, QDir(QDir::homePath()).absolutePath());
  ASSERT_TRUE(term().st.Logging);
  form->StopLog();
  withModal<QFileDialog>([&] { form->startLogDialog(); },
                         [&](QFileDialog* d) {
                           second = d->directory().absolutePath();
                           d->reject();
                         });
  EXPECT_EQ(second, QDir(files.path()).absolutePath());

  // The paste dialog has its own folder.
  writeFile(files.filePath("prog.bas"), "10 PRINT 1\n");
  term().link.ConnState = LinkState::Online;
  withModal<QFileDialog>([&] { form->startPasteFromFile(); },
                         [&](QFileDialog* d) {
                           first = d->directory().absolutePath();
                           EXPECT_EQ(d->windowTitle(), "Open Existing File");
                           d->reject();
                         });
  EXPECT_EQ(first, QDir(QDir::homePath()).absolutePath());
  term().link.ConnState = LinkState::Offline;
}

TEST(WindowSettings, APaletteFileInTheSettingsFolderWinsOverTheProgramsOne) {
  QTemporaryDir dir;
  QByteArray user, program;
  for (int i = 0; i < 16; ++i) {
    user += i == 10 ? "0x123456\n" : "0\n";
    program += i == 10 ? "0x654321\n" : "0\n";
  }
  writeFile(dir.filePath("skelbo.pal"), program);
  {
    MainWindow form(dir.filePath("Skelbo64.cfg"), dir.filePath("skelbo.pal"));
    EXPECT_EQ(form.terminal().pal[10], 0x654321u);
  }
  writeFile(dir.filePath("Skelbo64.pal"), user);
  MainWindow form(dir.filePath("Skelbo64.cfg"), dir.filePath("skelbo.pal"));
  EXPECT_EQ(form.terminal().pal[10], 0x123456u);
}

// --- pasted text outside ASCII --------------------------------------------------------

TEST_F(WindowInUse, ClipboardTextIsPastedOneByteACharacter) {
  QGuiApplication::clipboard()->setText(QString::fromUtf8("ümlaut café €"));
  term().link.ConnState = LinkState::Online;
  form->StartPasteFromClipboard();
  // Latin-1 first, then the seven-bit rule: ü 0xFC -> '|', é 0xE9 -> 'i'.
  EXPECT_EQ(term().paste.PasteBuffer, "|mlaut cafi ?\r");
  form->CancelPaste();
  term().link.ConnState = LinkState::Offline;
}

// --- termination signals --------------------------------------------------------------

TEST(WindowSignals, TermAndHangUpCloseTheWindowAndSaveTheSettings) {
  for (int sig : {SIGTERM, SIGHUP}) {
    QTemporaryDir dir;
    const QString cfg = dir.filePath("Skelbo64.cfg");
    MainWindow form(cfg, dir.filePath("none.pal"));
    TerminationSignals closeOnSignal(&form);
    form.show();
    FindMenuAction(form.popupMenu(), "Green")->trigger();
    std::raise(sig);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 3000));
    Settings saved;
    ASSERT_TRUE(LoadConfig(cfg.toStdString(), saved)) << sig;
    EXPECT_EQ(saved.DefaultFg, 2) << sig;
  }
}

// --- the window icon ---------------------------------------------------------------

TEST(WindowIcon, TheProgramHasAnIconWithoutAnInstalledTheme) {
  EXPECT_FALSE(QIcon(":/icons/skelbo.png").availableSizes().isEmpty());
  EXPECT_FALSE(SkelboIcon().isNull());
}

}  // namespace
