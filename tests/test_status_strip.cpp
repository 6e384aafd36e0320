// SPDX-License-Identifier: MIT
// The status strip's fields draw their own texts: pixel for pixel what a
// plain label of the same font, colours and size shows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "ui/status_strip.h"

namespace {

// The reference: a stock label set up as the strip's fields look.
QImage labelPicture(const QLabel& like, const QString& text, const QColor& bg) {
  // The reference label is built fresh for each case and copies only the field's font and size, so
  // any difference in how the field paints its text or background shows as a pixel mismatch.
  QLabel l;
  l.setAlignment(Qt::AlignCenter);
  l.setTextFormat(Qt::PlainText);
  l.setFont(like.font());
  l.setFixedSize(like.size());
  l.setAutoFillBackground(true);
  QPalette p = l.palette();
  // Text is pinned to black and the window role to the expected background; autoFillBackground is
  // what makes that background colour actually paint.
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::Window, bg);
  l.setPalette(p);
  l.setText(text);
  // Both pictures are converted to RGB32, so the image comparison sees one pixel format on each
  // side.
  return l.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(StatusStrip, FieldsDrawTheirTextsAsALabelDoes) {
  QWidget strip;
  QPalette silver = strip.palette();
  // This silver window colour is the background that fields with LabelColour::None are expected to
  // keep.
  silver.setColor(QPalette::Window, QColor(192, 192, 192));
  strip.setPalette(silver);
  StatusStrip fields(&strip);
  StatusView view;
  // One rectangle per field in the strip, each at y=2 and 13 pixels high.
  const QRect rects[kStatusFields] = {{2, 2, 161, 13},  {175, 2, 35, 13}, {222, 2, 35, 13}, {270, 2, 35, 13},
                                      {312, 2, 65, 13}, {384, 2, 65, 13}, {456, 2, 65, 13}, {534, 2, 105, 13}};
  fields.setGeometry(rects);

  struct Case {
    StatusField field;
    const char* text;  // UTF-8
    LabelColour colour;
  };
  const Case cases[] = {
      {CursorField, "41 row=05 col=81 key=0D", LabelColour::None},
      {CursorField, "5C row=24 col=80 key=\\n", LabelColour::None},
      {RxAgeField, "07.3s", LabelColour::None},
      {RxAgeField, "12:05", LabelColour::Yellow},
      {TxAgeField, " >1h ", LabelColour::Lime},
      {RxFillField, "07%", LabelColour::Grey},
      {RxFillField, "99%", LabelColour::Red},
      {OnlineField, "online", LabelColour::Lime},
      {OnlineField, "waiting", LabelColour::Grey},
      {LoggingField, "logging", LabelColour::Yellow},
      {PasteField, "[000120]", LabelColour::Aqua},
      {ModemField, "DTR rts CTS dsr", LabelColour::None},
      {ModemField, "## lamp test ##", LabelColour::None},
      {ModemField, "", LabelColour::None},
      // Wider than the field, and characters outside printable ASCII: the
      // label's own drawing.
      {RxAgeField, "123456789", LabelColour::None},
      {OnlineField, "f\xC3\xBCr \xE2\x86\x92", LabelColour::Lime},
  };
  // The cases share one StatusView, so each case overwrites only its own field before applyField
  // updates that field.
  for (const Case& c : cases) {
    view.fields[c.field].text = c.text;
    view.fields[c.field].colour = c.colour;
    view.fields[c.field].visible = true;
    fields.applyField(view, c.field);
    QLabel* field = fields.field(c.field);
    EXPECT_EQ(field->text(), QString::fromUtf8(c.text));
    // A coloured case expects the RGB from LabelColourRgb split into its three channels; a None
    // case expects the strip's silver.
    const QColor bg = c.colour == LabelColour::None ? QColor(192, 192, 192)
                                                    : QColor(rgbRed(LabelColourRgb(c.colour)),
                                                             rgbGreen(LabelColourRgb(c.colour)),
                                                             rgbBlue(LabelColourRgb(c.colour)));
    EXPECT_EQ(field->palette().color(QPalette::Window), bg) << c.text;
    const QImage shown = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The reference takes the field's font and size as they are after applyField, so only the
    // drawing itself is compared.
    EXPECT_EQ(shown, labelPicture(*field, QString::fromUtf8(c.text), bg)) << c.text;
  }
}

}  // namespace
