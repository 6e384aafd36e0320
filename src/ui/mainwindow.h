// SPDX-License-Identifier: MIT
#pragma once
// The main window. It builds the framed screen, the status strip and
// the popup menu, opens the dialogs and wires the window's events to the
// terminal session (terminal/session.h: the connection, its workers and
// timers), the keyboard and mouse handlers and the transfers. The logic
// lives in those modules; this class only connects them.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

#include "render/terminal_view.h"
#include "terminal/session.h"
#include "terminal/terminal.h"
#include "input/input_handler.h"
#include "input/input_host.h"
#include "input/release_hold.h"
#include "serial/port.h"
#include "settings/command_line.h"
#include "settings/config.h"
#include "ui/dialog_folder.h"
#include "ui/font_layout.h"
#include "ui/popup_menu.h"
#include "settings/options.h"
#include "ui/status_strip.h"
#include "ui/straight_paint.h"

class Connection;
class Reconnector;
class QFileDialog;
class TransferControl;
class QMenu;
class QAction;
class QActionGroup;
class CopyView;
class ScreenPanel;
class ScreenFrame;
class PopupMenu;

class MainWindow : public QMainWindow,
                   public InputHost,
                   public FontLayoutHost,
                   public PopupMenuHost,
                   public SessionHost {
  Q_OBJECT

 public:
  // `configPath` empty: the per-user configuration file; `palettePath` empty:
  // the program file's path with ".pal". A "Skelbo64.pal" in the folder of
  // the configuration file is read instead of `palettePath` when it exists.
  explicit MainWindow(const QString& configPath = {}, const QString& palettePath = {});
  ~MainWindow() override;

  TerminalSession& session() { return *session_; }
  Terminal& terminal() { return session_->terminal(); }
  Connection& connection() { return session_->connection(); }
  InputHandler& input() { return *input_; }
  Settings& settings() { return session_->settings(); }
  Options& options() { return session_->options(); }
  Reconnector& reconnector() { return session_->reconnector(); }
  QWidget* screenPanel() const;
  QLabel* statusField(StatusField f) const { return statusStrip_->field(f); }
  QLabel* cursorBlock() const { return cursorBlock_; }
  // The cursor block as the blink shows it now.
  bool cursorShown() const;
  QMenu* popupMenu() const;
  LoopTimer* receiveTimer() const { return session_->receiveTimer(); }
  LoopTimer* transferTimer() const { return session_->transferTimer(); }
  LoopTimer* errorTimer() const { return session_->errorTimer(); }
  LoopTimer* reconnectTimer() const { return session_->reconnectTimer(); }
  bool modalOpen() const { return session_->modalOpen(); }
  bool fadingIn() const { return fadingIn_; }
  // The screen as shown: text layer with the graphics layer composed over it.
  QImage composedScreen();

  // Menu entry points (also used by the hotkeys and tests).
  void updatePopupMenu();
  void connectFromMenu();
  void disconnectFromMenu();
  void chooseFontColour(int choice);  // 1..8 as the "font colour" entries
  void chooseDimMode(int mode);       // 0..2 as the "dimmable text" entries
  void onClearMenu(int item);  // 0 graphics, 1 text, 2 ring buffer, 3 RESET
  void chooseScreenFont();
  void openPaletteEditor();
  void startLogDialog();
  void setLogTimestamps(bool on);  // the "log time stamps" check item, kept in the options file
  void showCopyView();
  // "save screen picture...": the save dialog, then saveScreenPictureTo.
  void saveScreenPictureDialog();
  // Writes the screen picture; a failure is shown in a message naming the
  // file and the reason. True when written.
  bool saveScreenPictureTo(const QString& path);
  void startPasteFromFile();
  // The "file transfer" entries: 0 XMODEM, 1 XMODEM-1K, 2 YMODEM (as
  // xfer::Protocol). The dialog, then the transfer; `paths` given (a drop)
  // skips the dialog.
  void sendFileWith(int protocol, const QStringList& paths = {});
  void receiveFileWith(int protocol);
  TransferControl* transfers() const { return transfers_.get(); }
  // A menu transfer owns the line: nothing else may send (no paste).
  bool transferRunning() const;

  // The timers' handlers, public so tests can drive a tick.
  void onReceiveTick() { session_->onReceiveTick(); }
  void onTransferTick() { session_->onTransferTick(); }
  void onErrorTick() { session_->onErrorTick(); }
  void onReconnectTick() { session_->onReconnectTick(); }

  // The command line, before the window shows: --reconnect for this run,
  // and the port to connect to once the window has faded in.
  void applyCommandLine(const CommandLine& cl);
  // Connects to the port of the command line (after the fade-in).
  void connectAtStart();
  // "auto reconnect" in the menu: saved in the options file.
  void setAutoReconnect(bool on);
  // The "line ends" entries, saved in the options file: a received LF shown
  // as CR LF, a received CR shown as CR LF, what Enter sends (EnterSendsChoice).
  void setImplicitCr(bool on);
  void setImplicitLf(bool on);
  void setEnterSends(int choice);

  // SessionHost
  void showMessage(const std::string& text) override { showModalMessage(text); }
  void showErrorReport(const std::string& text) override;
  int askAbortRetryIgnore(const std::string& text) override;
  bool runConnectDialog(std::string& port, int32_t& baud, std::string& format) override;
  void tickSteps(bool stale) override;
  void placeCursor() override;
  bool repaintScreen() override;
  void repaintChanged() override;
  bool wantsTicks() override { return fadingIn_; }
  bool shown() override;
  void startBoardTransfer() override;
  void askBoardFile(bool save) override;

  // InputHost
  uint64_t Now() override;
  bool CopyViewVisible() override;
  void CloseCopyView() override;
  void SetXmCancel() override;
  void EscapeCommFunction(int func) override;
  void ClosePort() override;
  void Connect() override;
  uint64_t OpenTime() override;
  void SetModalOpen(bool open) override;
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt) override;
  void ShowMessage(const std::string& text) override;
  void ClearGraphicsLayer() override;
  void ResetTerminal(int level) override;
  void StopLog() override;
  bool HasLogFileName() override;
  void ResumeLog() override;
  void StartPasteFromClipboard() override;
  void CancelPaste() override;
  uint64_t PasteStartTime() override;
  uint64_t PasteLastTime() override;
  void PopupMenuAtPointer() override;
  bool ToggleDoubleBuffering() override;
  void ShowBellVolume(const std::string& caption) override;
  void SaveScreenPicture() override;
  void CopyScreenPicture() override;

  // FontLayoutHost
  void hideCursorLabel() override;
  QSize setScreenFont(const QString& family, int pointSize) override;
  QSize windowSize() const override;
  QSize textLayerSize() const override;
  QPoint frameTopLeftInClient() const override;
  QRect workArea() const override;
  void setTimersEnabled(bool on) override;
  void removeSizeConstraints() override;
  void resizeFrame(int width, int height) override;
  void resizeTextLayer(int cellWidth, int cellHeight) override;
  void resizeGraphicsLayer(int cellWidth, int cellHeight) override;
  void placeKeyboardPicture(int screenWidth) override;
  void setFixedWindowSize(QSize size) override;
  void resetTerminalClearOnly() override;

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;
  void closeEvent(QCloseEvent* ev) override;
  void showEvent(QShowEvent* ev) override;
  void dragEnterEvent(QDragEnterEvent* ev) override;
  void dropEvent(QDropEvent* ev) override;

 private:

  void setUp();
  void shutDown();
  void buildWidgets();
  void buildPopupMenu();
  void attachPopupMenu(bool attached);
  void relayout();
  void startRunning();
  void onActivated();
  void onDeactivated();
  void fadeInStep();
  void cursorColourStep();
  void refreshKeyboardState();
  void blinkStep(bool stale);
  void statusStep();
  void seenOrNot();
  void onlineIndicatorStep();
  void showModalMessage(const std::string& text);
  void deliverKeyRelease(const KeyStroke& key);
  void setUpTransfers();
  // A menu transfer can start: online, no other transfer or paste running.
  bool transferMayStart();
  // Ends a running menu transfer early, telling the other side.
  void cancelTransfer(const std::string& why);

  // First: the rest refers to its terminal.
  std::unique_ptr<TerminalSession> session_;
  Terminal* term_ = nullptr;  // the session's
  // The pixels of the session's terminal.
  std::unique_ptr<TerminalView> view_;
  QString pictureDir_;  // the folder of the last screen picture
  std::unique_ptr<TransferControl> transfers_;
  QPointer<QFileDialog> boardDialog_;  // open for the board's transfer
  DialogFolder transferSendFolder_, transferReceiveFolder_;
  std::unique_ptr<InputHandler> input_;

  // Components.
  // Paints the blink and the status fields' changes at rest.
  StraightPaint straightPaint_;
  QWidget* central_ = nullptr;
  std::unique_ptr<StatusStrip> statusStrip_;
  ScreenFrame* screenFrame_ = nullptr;
  ScreenPanel* screenPanel_ = nullptr;
  QLabel* keyboardPicture_ = nullptr;
  QLabel* cursorBlock_ = nullptr;
  CopyView* copyView_ = nullptr;
  QLabel* bellPanel_ = nullptr;  // the bell-volume panel
  PopupMenu* popupMenu_ = nullptr;
  ReleaseHold releaseHold_{[this](const KeyStroke& key) { deliverKeyRelease(key); }};
  QTimer* releaseHoldTimer_ = nullptr;
  // Where each file dialog opens: paste, log, XMODEM load and save.
  DialogFolder pasteFolder_, logFolder_, xmLoadFolder_, xmSaveFolder_;

  // How long a shown window waits for its first activation.
  static constexpr int kActivationWaitMs = 300;

  // Window-level state.
  bool appActive_ = false;
  bool firstActivation_ = true;
  bool fadingIn_ = true;
  int32_t fadeDelay_ = -90;
  bool closing_ = false;
  bool capsHeld_ = false;
  bool shiftDown_ = false;   // as last asked of the window system
  bool capsLockOn_ = false;  // likewise
  bool doubleBuffered_ = true;
  bool cursorShaped_ = false;  // the cursor block has an xterm program's shape
  bool seen_ = false;          // shown() as last told
  QColor cursorColour_;
};

