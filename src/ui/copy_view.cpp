// SPDX-License-Identifier: MIT
#include "ui/copy_view.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>

#include "engine/screen.h"
#include "transfer/log.h"

namespace {

// Scroll bars that lie over the text instead of taking room from it: the
// view is exactly 80 x 24 cells, and a bar beside the text would hide the
// last columns and, through the horizontal bar it then needs, the last row.
class OverlayScrollBarsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_ScrollBar_Transient) return 1;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

QStyle* overlayScrollBarsStyle() {
  // Owned by the application, so it outlives every view.
  static QPointer<QStyle> style;
  if (!style) {
    style = new OverlayScrollBarsStyle;
    style->setParent(qApp);
  }
  return style;
}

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
  QStyle* overlay = overlayScrollBarsStyle();
  verticalScrollBar()->setStyle(overlay);
  horizontalScrollBar()->setStyle(overlay);
  setStyle(overlay);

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
  openText(QString::fromLatin1(CopyViewText(screen, screen.history)), screenFont, screen.CellWidth(),
           screen.CellHeight());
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
  return found;
}

int CopyView::firstShownLine() const { return firstVisibleBlock().blockNumber(); }

void CopyView::placeFindBar() {
  findBar_->adjustSize();
  findBar_->move(std::max(0, viewport()->width() - findBar_->width() - 16), 2);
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
