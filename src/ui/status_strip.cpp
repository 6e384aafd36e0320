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
    l->setFont(font);
    l->setToolTip(kHints[i]);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    fields_[size_t(i)] = l;
  }
}

void StatusStrip::setGeometry(const QRect (&rects)[kStatusFields]) {
  for (int i = 0; i < kStatusFields; ++i) fields_[size_t(i)]->setGeometry(rects[i]);
}

void StatusStrip::applyField(const StatusView& view, StatusField f) {
  const StatusLabel& l = view.fields[size_t(f)];
  QLabel* w = fields_[size_t(f)];
  w->setText(QString::fromStdString(l.text));
  if (l.colour == LabelColour::None) {
    w->setAutoFillBackground(false);
  } else {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, toQColor(LabelColourRgb(l.colour)));
    w->setPalette(p);
  }
}

void StatusStrip::apply(const StatusView& view, const StatusChanges& ch) {
  for (int i = 0; i < kStatusFields; ++i) {
    const auto f = StatusField(i);
    if (ch.Text[size_t(i)] || ch.Colour[size_t(i)]) applyField(view, f);
    if (ch.Visible[size_t(i)]) fields_[size_t(i)]->setVisible(view.fields[size_t(i)].visible);
  }
}

void StatusStrip::applyAll(const StatusView& view) {
  for (int i = 0; i < kStatusFields; ++i) {
    applyField(view, StatusField(i));
    fields_[size_t(i)]->setVisible(view.fields[size_t(i)].visible);
  }
}
