// SPDX-License-Identifier: MIT
#include "ui/copy_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QtMath>

#include <algorithm>

#include "engine/copy_text.h"
#include "engine/screen.h"

namespace {

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
bool isClosingKey(int key) { return isEnter(key) || key == Qt::Key_Escape; }

}  // namespace

CopyView::CopyView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setFrameStyle(QFrame::NoFrame);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setToolTip(QStringLiteral(
      " Select the text you want to copy using the mouse, \n then press control-C to copy it to the "
      "clipboard. \n When finished, press ENTER to exit this view. "));
  document()->setDocumentMargin(0);
  // A scroll bar the user can see and grab; the text is sized to leave room
  // for it, so no line needs a horizontal one.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAutoFillBackground(true);  // silver also below the last line

  findBar_ = new QFrame(this);
  findBar_->setFrameShape(QFrame::Box);
  findBar_->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(findBar_);
  row->setContentsMargins(4, 2, 4, 2);
  row->addWidget(new QLabel(QStringLiteral("Find:"), findBar_));
  findField_ = new QLineEdit(findBar_);
  findField_->setObjectName("findField");
  findField_->setMinimumWidth(160);
  findField_->setToolTip(QStringLiteral(" Enter: next match upwards, Shift+Enter: downwards, Esc: close "));
  findField_->installEventFilter(this);
  connect(findField_, &QLineEdit::textChanged, this, [this] { findField_->setPalette(QPalette()); });
  row->addWidget(findField_);
  findBar_->adjustSize();
  findBar_->hide();

  hide();
  setEnabled(false);
  resize(kRestWidth, kRestHeight);
}

void CopyView::openView(const Screen& screen, const QFont& screenFont) {
  openText(QString::fromStdString(CopyViewText(screen, screen.history)), screenFont, screen.CellWidth(),
           screen.CellHeight());
}

void CopyView::openText(const QString& text, const QFont& screenFont, int cellWidth, int cellHeight) {
  resize(80 * cellWidth, 24 * cellHeight);
  QFont f = screenFont;
  f.setBold(false);
  f.setItalic(false);
  f.setUnderline(false);
  f.setStrikeOut(false);
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(192, 192, 192));
  p.setColor(QPalette::Window, QColor(192, 192, 192));
  p.setColor(QPalette::Text, Qt::black);
  setPalette(p);
  clear();
  setPlainText(text);
  fitFont(f);
  move(0, 0);
  closingKeyDown_ = 0;
  setEnabled(true);
  show();
  raise();
  setFocus();
  // Opened at the bottom, with the screen's first row at the top, it first
  // shows the screen as it is; a search starts there too. (The lines may be
  // a pixel taller than the cells, so the bottom of the scroll range can lie
  // a row or two further down.)
  moveCursor(QTextCursor::End);
  showScreenRows();
  // The document is laid out lazily and the first layout may scroll to the
  // cursor again; place the rows once more when that is done.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) showScreenRows();
  });
}

// The screen font, a size smaller where needed, so that 80 columns fit beside
// the scroll bar and 24 lines (which may be taller than the cells) fit in
// the height.
void CopyView::fitFont(QFont f) {
  const int width = this->width() - verticalScrollBar()->sizeHint().width();
  const int height = this->height();
  int px = QFontInfo(f).pixelSize();
  for (;; --px) {
    f.setPixelSize(std::max(px, 1));
    setFont(f);
    const QFontMetricsF fm(f);
    const qreal line = document()->documentLayout()->blockBoundingRect(document()->firstBlock()).height();
    if (px <= 6 || (fm.horizontalAdvance(QString(80, QLatin1Char('M'))) + cursorWidth() <= width &&
                    qCeil(line) * 24 <= height))
      break;
  }
  // The text area is exactly 24 lines tall, so that it opens with the
  // screen's first row at the top and its last at the bottom; what the
  // lines leave of the height stays empty below them.
  const int line = qCeil(document()->documentLayout()->blockBoundingRect(document()->firstBlock()).height());
  setViewportMargins(0, 0, 0, std::max(0, height - 24 * std::max(line, 1)));
}

void CopyView::showScreenRows() {
  verticalScrollBar()->setValue(std::max(0, document()->blockCount() - 24));
  horizontalScrollBar()->setValue(0);
}

void CopyView::closeView() {
  findBar_->hide();
  clear();
  setEnabled(false);
  hide();
  resize(kRestWidth, kRestHeight);
  emit closed();
}

void CopyView::openFind() {
  placeFindBar();
  findBar_->show();
  findBar_->raise();
  findField_->setFocus();
  findField_->selectAll();
}

bool CopyView::findBarVisible() const { return findBar_->isVisible(); }

void CopyView::closeFind() {
  findBar_->hide();
  setFocus();
}

bool CopyView::findNext(bool older) {
  const QString text = findField_->text();
  if (text.isEmpty()) return false;
  const QTextDocument::FindFlags flags = older ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  bool found = find(text, flags);
  if (!found) {
    // Round again from the other end.
    const QTextCursor was = textCursor();
    moveCursor(older ? QTextCursor::End : QTextCursor::Start);
    found = find(text, flags);
    if (!found) setTextCursor(was);
  }
  QPalette p;
  if (!found) p.setColor(QPalette::Base, QColor(255, 200, 200));
  findField_->setPalette(p);
  if (found) placeFindBar();
  return found;
}

int CopyView::firstShownLine() const { return firstVisibleBlock().blockNumber(); }

// Top right of the text, or bottom right while the selected match lies
// under it there.
void CopyView::placeFindBar() {
  findBar_->adjustSize();
  const QRect area = viewport()->geometry();
  const int x = area.left() + std::max(0, area.width() - findBar_->width() - 2);
  QRect bar(QPoint(x, area.top() + 2), findBar_->size());
  const QTextCursor sel = textCursor();
  if (sel.hasSelection()) {
    QTextCursor from = sel, to = sel;
    from.setPosition(sel.selectionStart());
    to.setPosition(sel.selectionEnd());
    const QRect match = cursorRect(from).united(cursorRect(to)).translated(area.topLeft());
    if (bar.intersects(match)) bar.moveBottom(area.bottom() - 2);
  }
  findBar_->move(bar.topLeft());
}

void CopyView::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  if (findBar_ && findBar_->isVisible()) placeFindBar();
}

void CopyView::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Find) || (e->key() == Qt::Key_F && e->modifiers() == Qt::ControlModifier)) {
    openFind();
    return;
  }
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

// The find field keeps Enter and Esc to itself: Enter finds, releasing Esc
// closes the bar only, and neither release reaches the view to close it.
bool CopyView::eventFilter(QObject* obj, QEvent* ev) {
  if (obj != findField_ || (ev->type() != QEvent::KeyPress && ev->type() != QEvent::KeyRelease))
    return QPlainTextEdit::eventFilter(obj, ev);
  auto* key = static_cast<QKeyEvent*>(ev);
  const bool press = ev->type() == QEvent::KeyPress;
  if (isEnter(key->key())) {
    if (press) findNext(!(key->modifiers() & Qt::ShiftModifier));
    return true;
  }
  if (key->key() == Qt::Key_Escape) {
    if (!press && !key->isAutoRepeat()) closeFind();
    return true;
  }
  if (press && (key->matches(QKeySequence::Find) ||
                (key->key() == Qt::Key_F && key->modifiers() == Qt::ControlModifier))) {
    findField_->selectAll();
    return true;
  }
  return false;
}
