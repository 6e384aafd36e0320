#pragma once
// The copy view: a read-only text box laid over the terminal with the
// screen's text, so the user can select it with the mouse and copy it with
// Ctrl+C. Enter or Esc, pressed and released while it is up, closes it. The
// window detaches its popup menu while the view is up and attaches it again
// on `closed`.
#include <QFont>
#include <QPlainTextEdit>

class Screen;

class CopyView : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kRestWidth = 94;
  static constexpr int kRestHeight = 90;

  explicit CopyView(QWidget* parent = nullptr);

  // Fill with the 24 rows of the screen and show over the terminal: 80 x 24
  // cells in the screen font, plain black text on silver.
  void openView(const Screen& screen, const QFont& screenFont);
  // The same with the text already made (CopyViewText).
  void openText(const QString& text, const QFont& screenFont, int cellWidth, int cellHeight);
  // Back to rest: emptied, hidden, disabled, 94 x 90.
  void closeView();

 signals:
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  // The closing key whose press the view saw; 0 for none. The release of a
  // key pressed before the view opened (the Enter that chose it in the menu)
  // must not close it.
  int closingKeyDown_ = 0;
};
