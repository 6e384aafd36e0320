#pragma once
// Form1: the main window. It builds the framed screen, the status strip and
// the popup menu, runs the three timers and wires the window's events to the
// terminal, the serial link, the keyboard and mouse handlers and the
// transfers. The logic lives in those modules; this class only connects them.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

#include "engine/rx_wakeup.h"
#include "engine/terminal.h"
#include "input/input_handler.h"
#include "input/input_host.h"
#include "ui/config.h"
#include "ui/font_layout.h"

class Connection;
class ErrorReporter;
class SerialWorker;
class Xmodem;
class StatusLine;
class QMenu;
class QAction;
class QActionGroup;
class CopyView;
class ScreenPanel;
class FrameShape;

class TForm1 : public QMainWindow, public InputHost, public FontLayoutHost {
  Q_OBJECT

 public:
  // `configPath` empty: the per-user configuration file; `palettePath` empty:
  // the program file's path with ".pal".
  explicit TForm1(const QString& configPath = {}, const QString& palettePath = {});
  ~TForm1() override;

  Terminal& terminal() { return *term_; }
  Connection& connection() { return *conn_; }
  InputHandler& input() { return *input_; }
  Settings& settings() { return settings_; }
  QWidget* panel1() const;
  QLabel* label(int n) const { return labels_[n - 1]; }
  QLabel* vtCursor() const { return VTcursor; }
  QMenu* popupMenu() const { return PopupMenu1; }
  QTimer* timer(int n) const;
  bool modalOpen() const { return ModalOpen; }
  bool fadingIn() const { return FadingIn; }
  // The screen as shown: text layer with the graphics layer composed over it.
  QImage composedScreen();

  // Menu entry points (also used by the hotkeys and tests).
  void PopupMenu1Popup();
  void MenuItem9MultiClick(int item);  // 0 graphics, 1 text, 2 ring buffer, 3 RESET
  void ChooseScreenFont();
  void OpenPaletteEditor();
  void StartLogDialog();
  void ShowCopyView();
  void StartPasteFromFile();

  // The timers' handlers, public so tests can drive a tick.
  void Timer1Timer();
  void Timer3Timer();
  void Timer4Timer();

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

 private:
  void FormCreate();
  void FormDestroy();
  void BuildWidgets();
  void BuildPopupMenu();
  void Relayout();
  void ApplicationPropertiesActivate();
  void ApplicationPropertiesDeactivate();
  void ApplicationPropertiesIdle();
  void FadeInStep();
  void CursorColourStep();
  void BlinkStep(bool stale);
  void StatusStep();
  void PlaceCursor();
  void OnlineIndicatorStep();
  void LoadPaletteAtStart();
  void ApplyLabel(int i);
  void RunConnect(bool fromMenu);
  bool RunConnectDialog(std::string& port, int32_t& baud, std::string& format);
  void ShowModalMessage(const std::string& text);
  // Received bytes between ticks, and repaints paced to the display frame.
  void WireReceiveWakeup();
  void ReceiveWakeup();
  void PaintFrame();

  QString configPath_;
  QString palettePath_;
  std::unique_ptr<Terminal> term_;
  Settings settings_;
  std::unique_ptr<Connection> conn_;
  std::unique_ptr<ErrorReporter> reporter_;
  std::unique_ptr<Xmodem> xmodem_;
  std::unique_ptr<StatusLine> status_;
  std::unique_ptr<InputHandler> input_;
  std::unique_ptr<BellWorker> bellThread_;
  std::unique_ptr<SerialWorker> serialThread_;

  // Components.
  QWidget* central_ = nullptr;
  QLabel* labels_[8] = {};
  FrameShape* Shape1 = nullptr;
  ScreenPanel* Panel1 = nullptr;
  QLabel* Image3 = nullptr;
  QLabel* VTcursor = nullptr;
  CopyView* Memo1 = nullptr;
  QLabel* Panel2 = nullptr;  // the bell-volume panel; its text is Label9's
  QTimer* Timer1 = nullptr;
  QTimer* Timer3 = nullptr;
  QTimer* Timer4 = nullptr;
  QTimer* frameTimer_ = nullptr;  // the next frame while bytes keep coming
  FramePacer framePacer_;
  QMenu* PopupMenu1 = nullptr;
  QAction* MenuItem1A = nullptr;
  QAction* MenuItem1B = nullptr;
  QAction* MenuItem2A = nullptr;
  QAction* MenuItem2B = nullptr;
  QAction* MenuItem4A = nullptr;
  QAction* MenuItem4A1 = nullptr;
  QAction* MenuItem4A2 = nullptr;
  QAction* MenuItem4B = nullptr;
  QAction* MenuItem10B = nullptr;
  QAction* MenuItem10C = nullptr;
  QActionGroup* fontColourGroup_ = nullptr;
  QActionGroup* dimGroup_ = nullptr;

  // Window-level state.
  bool AppActive = false;
  bool ModalOpen = false;
  bool FirstActivation = true;
  bool FadingIn = true;
  int32_t FadeDelay = -90;
  bool closing_ = false;
  bool reporting_ = false;
  bool capsHeld_ = false;
  bool doubleBuffered_ = true;
  QColor cursorColour_;
};

// Builds the main window and runs the event loop until the program ends.
int runSkelbo(QApplication& app);
