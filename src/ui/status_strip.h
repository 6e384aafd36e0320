// SPDX-License-Identifier: MIT
#pragma once
// The status strip above the screen: eight small fields (cursor and last key,
// time since the last receive and send, receive ring fill, online, logging,
// paste counter, modem lines) that show what the status refresh computed.
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QRect>

#include <array>

#include "engine/status.h"

class StraightPaint;

// One field of the strip. It answers like a label (text, palette,
// visibility, geometry) but draws itself: its background in its palette's
// Window colour, then its text centred, as glyphs looked up once per
// character instead of a text layout made on every paint. The fields' texts
// change several times a second while the terminal rests, and the layout
// and the label's style machinery were most of what a changed field cost.
// A text it cannot draw so (a character outside printable ASCII, or wider
// than the field) is drawn by the label itself, the same way.
class StatusFieldLabel final : public QLabel {
 public:
  explicit StatusFieldLabel(QWidget* parent);
  // Paints the field straight into the window's backing store and on to
  // the display, as its paint event would; false when it cannot (a text
  // the label draws itself, or see StraightPaint), with nothing painted.
  bool paintStraight(StraightPaint& straight);

 protected:
  void paintEvent(QPaintEvent* ev) override;
  void changeEvent(QEvent* ev) override;

 private:
  // The run for the current text; false when the label must draw it.
  bool prepareRun();
  // The run is ready and fits: the field draws itself (ownPaint).
  bool drawsItself();
  // Paints `area` of the field as drawsItself() has it drawn.
  void ownPaint(QPainter& p, const QRect& area);

  QRawFont raw_;
  bool fontKnown_ = false;
  qreal ascent_ = 0, lineHeight_ = 0;
  std::array<quint32, 95> glyph_{};  // printable ASCII, from ' '
  std::array<qreal, 95> advance_{};
  QString runText_;
  bool runOk_ = false;
  QGlyphRun run_;
  qreal runWidth_ = 0;
};

class StatusStrip {
 public:
  // Creates the fields on `parent` with their start-up texts and colours.
  explicit StatusStrip(QWidget* parent);

  QLabel* field(StatusField f) const { return fields_[size_t(f)]; }
  void setGeometry(const QRect (&rects)[kStatusFields]);
  // Copies to the widgets what the refresh marked as changed. A hidden
  // field's text and colour wait until it is shown: the ages go on
  // changing while they are hidden (offline), and a label told its new
  // text does work even when it is not on screen.
  void apply(const StatusView& view, const StatusChanges& changes);
  // Text and colour of one field.
  void applyField(const StatusView& view, StatusField f);
  // Shows every field as the view has it (the first paint).
  void applyAll(const StatusView& view);

  // Repaints the fields whose text or colour changed since the last call.
  // A changed field asks for no repaint itself: a repaint asked for later
  // is a posted event, which wakes the event loop once more after the tick
  // that changed it. The window calls this at the end of its tick: `later`
  // when a repaint is posted anyway (the fields then join it), else the
  // fields are painted at once, straight where `straight` can.
  void repaintChanged(bool later, StraightPaint* straight);

 private:
  std::array<StatusFieldLabel*, kStatusFields> fields_{};
  std::array<bool, kStatusFields> behind_{};  // hidden, with a change not yet applied
  std::array<bool, kStatusFields> changed_{};  // text or colour set, not yet repainted
};
