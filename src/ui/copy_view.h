// SPDX-License-Identifier: MIT
#pragma once
// The copy view: a read-only text box laid over the terminal with the lines
// that scrolled away above the screen's 24 rows, so the user can scroll
// back, select text with the mouse and copy it with Ctrl+C. It opens
// scrolled to the bottom, where it shows the screen. Ctrl+F opens a small
// find bar; Enter there finds the next match towards older lines. Esc
// closes the find bar first, then the view; Enter in the text closes the
// view. Only a key pressed and released while the view is up closes it.
// The window detaches its popup menu while the view is up and attaches it
// again on `closed`.
#include <QFont>
#include <QPlainTextEdit>

class QFrame;
class QLineEdit;
class Screen;

class CopyView : public QPlainTextEdit {
  Q_OBJECT

 public:
  static constexpr int kRestWidth = 94;
  static constexpr int kRestHeight = 90;

  explicit CopyView(QWidget* parent = nullptr);

  // Fill with the screen's history and its 24 rows and show over the
  // terminal, as large as the screen: 80 columns and 24 lines in the screen
  // font (a size smaller where they would not fit beside the scroll bar),
  // plain black text on silver.
  void openView(const Screen& screen, const QFont& screenFont);
  // The same with the text already made (CopyViewText).
  void openText(const QString& text, const QFont& screenFont, int cellWidth, int cellHeight);
  // Back to rest: emptied, hidden, disabled, 94 x 90.
  void closeView();

  // The find bar.
  void openFind();
  bool findBarVisible() const;
  QLineEdit* findField() const { return findField_; }
  // Selects the next match of the find field's text, towards older lines
  // (or newer ones), wrapping at the end; false when there is none.
  bool findNext(bool older = true);

  // The first line shown, 0 the oldest.
  int firstShownLine() const;

 signals:
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  void closeFind();
  void fitFont(QFont f);
  void placeFindBar();
  void showScreenRows();

  QFrame* findBar_ = nullptr;
  QLineEdit* findField_ = nullptr;
  // The closing key whose press the view saw; 0 for none. The release of a
  // key pressed before the view opened (the Enter that chose it in the menu)
  // must not close it.
  int closingKeyDown_ = 0;
};
