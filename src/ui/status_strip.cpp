// SPDX-License-Identifier: MIT
#include "ui/status_strip.h"

namespace {

QColor toQColor(Rgb c) { return QColor(rgbRed(c), rgbGreen(c), rgbBlue(c)); }

// Object names, so the fields can be found by role.
constexpr const char* kFieldNames[kStatusFields] = {"cursorInfo", "rxAge",   "txAge",        "rxFill",
                                                    "onlineLabel", "loggingLabel", "pasteCounter", "modemLines"};
constexpr const char* kHints[kStatusFields] = {"", " time since last Rx ", " time since last Tx ", " Rx buffer usage ",
                                               "", "", " size of paste buffer ", ""};

}  // namespace

StatusStrip::StatusStrip(QWidget* parent) {
  QFont font("Courier New");
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(11);
  for (int i = 0; i < kStatusFields; ++i) {
    auto* l = new QLabel(parent);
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
  w->setText(QString::fromStdString(l.text));
  // A field with no colour of its own shows the strip's background. It is
  // filled with that colour itself rather than left clear: an opaque field
  // repaints alone when its text changes, without the background beneath
  // being painted first.
  QWidget* strip = w->parentWidget();
  const QColor bg = l.colour == LabelColour::None && strip ? strip->palette().color(QPalette::Window)
                                                           : toQColor(LabelColourRgb(l.colour));
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, bg);
  w->setPalette(p);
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
