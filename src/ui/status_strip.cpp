// SPDX-License-Identifier: MIT
#include "ui/status_strip.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include "ui/straight_paint.h"

#include <utility>

namespace {

QColor toQColor(Rgb c) { return QColor(rgbRed(c), rgbGreen(c), rgbBlue(c)); }

// Object names, so the fields can be found by role.
constexpr const char* kFieldNames[kStatusFields] = {"cursorInfo", "rxAge",   "txAge",        "rxFill",
                                                    "onlineLabel", "loggingLabel", "pasteCounter", "modemLines"};
constexpr const char* kHints[kStatusFields] = {"", " time since last Rx ", " time since last Tx ", " Rx buffer usage ",
                                               "", "", " size of paste buffer ", ""};

constexpr char16_t kFirstChar = u' ';
constexpr char16_t kLastChar = u'~';

}  // namespace

StatusFieldLabel::StatusFieldLabel(QWidget* parent) : QLabel(parent) {
  // It fills every pixel itself: nothing beneath needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusFieldLabel::changeEvent(QEvent* ev) {
  if (ev->type() == QEvent::FontChange) {
    fontKnown_ = false;
    runText_.clear();
    runOk_ = false;
  }
  QLabel::changeEvent(ev);
}

bool StatusFieldLabel::prepareRun() {
  const QString t = text();
  if (runOk_ && t == runText_) return true;
  if (!fontKnown_) {
    raw_ = QRawFont::fromFont(font());
    if (!raw_.isValid()) return false;
    QString chars;
    for (char16_t c = kFirstChar; c <= kLastChar; ++c) chars += QChar(c);
    const QList<quint32> glyphs = raw_.glyphIndexesForString(chars);
    if (glyphs.size() != qsizetype(glyph_.size())) return false;
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(glyphs, QRawFont::SeparateAdvances);
    for (size_t i = 0; i < glyph_.size(); ++i) {
      glyph_[i] = glyphs[qsizetype(i)];
      advance_[i] = advances[qsizetype(i)].x();
    }
    const QFontMetricsF fm(font());
    ascent_ = fm.ascent();
    lineHeight_ = fm.height();
    fontKnown_ = true;
  }
  runText_ = t;
  runOk_ = false;
  QList<quint32> glyphs;
  QList<QPointF> positions;
  glyphs.reserve(t.size());
  positions.reserve(t.size());
  qreal x = 0;
  for (const QChar c : t) {
    if (c.unicode() < kFirstChar || c.unicode() > kLastChar) return false;
    const size_t i = size_t(c.unicode() - kFirstChar);
    if (glyph_[i] == 0) return false;  // not in the font: the label finds a fallback
    glyphs.append(glyph_[i]);
    positions.append(QPointF(x, 0));
    x += advance_[i];
  }
  run_ = QGlyphRun();
  run_.setRawFont(raw_);
  run_.setGlyphIndexes(glyphs);
  run_.setPositions(positions);
  runWidth_ = x;
  runOk_ = true;
  return true;
}

bool StatusFieldLabel::drawsItself() {
  const QRect cr = contentsRect();
  return isEnabled() && frameWidth() == 0 && margin() == 0 && prepareRun() && runWidth_ <= cr.width() &&
         lineHeight_ <= cr.height();
}

void StatusFieldLabel::ownPaint(QPainter& p, const QRect& area) {
  p.fillRect(area, palette().brush(backgroundRole()));
  if (run_.glyphIndexes().isEmpty()) return;
  // Centred as the label centres a line: half the room left over on each
  // side, the line's height centred likewise.
  const QRect cr = contentsRect();
  p.setPen(QPen(palette().brush(foregroundRole()), 0));
  const qreal x = cr.x() + (cr.width() - runWidth_) / 2;
  const qreal y = cr.y() + (cr.height() - lineHeight_) / 2 + ascent_;
  p.drawGlyphRun(QPointF(x, y), run_);
}

void StatusFieldLabel::paintEvent(QPaintEvent* ev) {
  if (drawsItself()) {
    QPainter p(this);
    ownPaint(p, ev->rect());
    return;
  }
  // The label's own paint fills no background (it is opaque, so nothing
  // beneath was painted).
  {
    QPainter p(this);
    p.fillRect(ev->rect(), palette().brush(backgroundRole()));
  }
  QLabel::paintEvent(ev);
}

bool StatusFieldLabel::paintStraight(StraightPaint& straight) {
  if (!drawsItself()) return false;
  return straight.paint(this, rect(), [&](QPaintDevice& device, const QRect& there) {
    QPainter p(&device);
    // The widget's painter is clipped to the widget: so is this one.
    p.setClipRect(there);
    p.translate(there.topLeft());
    ownPaint(p, rect());
  });
}

StatusStrip::StatusStrip(QWidget* parent) {
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(11);
  for (int i = 0; i < kStatusFields; ++i) {
    auto* l = new StatusFieldLabel(parent);
    l->setObjectName(kFieldNames[i]);
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setToolTip(kHints[i]);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    fields_[size_t(i)] = l;
  }
}

// Each field keeps the size the layout gave it: a label of fixed size
// asks for no new layout of the window when its text changes.
void StatusStrip::setGeometry(const QRect (&rects)[kStatusFields]) {
  for (int i = 0; i < kStatusFields; ++i) {
    fields_[size_t(i)]->setFixedSize(rects[i].size());
    fields_[size_t(i)]->move(rects[i].topLeft());
  }
}

void StatusStrip::applyField(const StatusView& view, StatusField f) {
  const StatusLabel& l = view.fields[size_t(f)];
  QLabel* w = fields_[size_t(f)];
  const QString text = QString::fromStdString(l.text);
  // A field with no colour of its own shows the strip's background, which
  // it paints itself: an opaque field repaints alone when its text changes.
  QWidget* strip = w->parentWidget();
  const QColor bg = l.colour == LabelColour::None && strip ? strip->palette().color(QPalette::Window)
                                                           : toQColor(LabelColourRgb(l.colour));
  const bool newText = w->text() != text;
  // The palette is set only when the colour changes: setting it, even to
  // the same colour, resolves the widget's palette anew.
  const bool newColour = w->palette().color(QPalette::Window) != bg;
  if (!newText && !newColour) return;
  // Updates are held while the label takes its text and colour (each would
  // post a repaint request); the caller has them repainted (repaintChanged).
  // Nothing but update() looks at the flag in between, and the label has no
  // children it would have to be passed on to.
  const bool held = w->testAttribute(Qt::WA_UpdatesDisabled);
  if (!held) w->setAttribute(Qt::WA_UpdatesDisabled, true);
  if (newText) w->setText(text);
  if (newColour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, bg);
    w->setPalette(p);
  }
  if (!held) w->setAttribute(Qt::WA_UpdatesDisabled, false);
  changed_[size_t(f)] = true;
}

void StatusStrip::repaintChanged(bool later, StraightPaint* straight) {
  for (size_t i = 0; i < size_t(kStatusFields); ++i) {
    if (!std::exchange(changed_[i], false)) continue;
    if (later) fields_[i]->update();
    else if (!straight || !fields_[i]->paintStraight(*straight)) fields_[i]->repaint();
  }
}

void StatusStrip::apply(const StatusView& view, const StatusChanges& ch) {
  for (size_t i = 0; i < size_t(kStatusFields); ++i) {
    const bool visible = view.fields[i].visible;
    if (ch.Text[i] || ch.Colour[i]) behind_[i] = true;
    if (behind_[i] && visible) {
      applyField(view, StatusField(i));
      behind_[i] = false;
    }
    if (ch.Visible[i]) fields_[i]->setVisible(visible);
  }
}

void StatusStrip::applyAll(const StatusView& view) {
  for (size_t i = 0; i < size_t(kStatusFields); ++i) {
    applyField(view, StatusField(i));
    behind_[i] = false;
    fields_[i]->setVisible(view.fields[i].visible);
  }
}
