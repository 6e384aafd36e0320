#include "ui/copy_view.h"

#include <QKeyEvent>
#include <QPalette>

#include "engine/screen.h"
#include "transfer/log.h"

CopyView::CopyView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameStyle(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setToolTip(QStringLiteral(
      " Select the text you want to copy using the mouse, \n then press control-C to copy it to the "
      "clipboard. \n When finished, press ENTER to exit this view. "));
  document()->setDocumentMargin(0);
  hide();
  setEnabled(false);
  resize(kRestWidth, kRestHeight);
}

void CopyView::openView(const Screen& screen, const QFont& screenFont) {
  openText(QString::fromLatin1(CopyViewText(screen)), screenFont, screen.CellWidth(), screen.CellHeight());
}

void CopyView::openText(const QString& text, const QFont& screenFont, int cellWidth, int cellHeight) {
  resize(80 * cellWidth, 24 * cellHeight);
  QFont f = screenFont;
  f.setBold(false);
  f.setItalic(false);
  f.setUnderline(false);
  f.setStrikeOut(false);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(192, 192, 192));
  p.setColor(QPalette::Text, Qt::black);
  setPalette(p);
  clear();
  setPlainText(text);
  move(0, 0);
  closingKeyDown_ = 0;
  setEnabled(true);
  show();
  raise();
  setFocus();
}

void CopyView::closeView() {
  clear();
  setEnabled(false);
  hide();
  resize(kRestWidth, kRestHeight);
  emit closed();
}

namespace {
bool isClosingKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape; }
}  // namespace

void CopyView::keyPressEvent(QKeyEvent* e) {
  if (isVisible() && isClosingKey(e->key())) closingKeyDown_ = e->key();
  QPlainTextEdit::keyPressEvent(e);
}

void CopyView::keyReleaseEvent(QKeyEvent* e) {
  if (!e->isAutoRepeat() && isVisible() && isClosingKey(e->key()) && e->key() == closingKeyDown_) {
    closeView();
    return;
  }
  QPlainTextEdit::keyReleaseEvent(e);
}
