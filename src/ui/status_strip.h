// SPDX-License-Identifier: MIT
#pragma once
// The status strip above the screen: eight small fields (cursor and last key,
// time since the last receive and send, receive ring fill, online, logging,
// paste counter, modem lines) that show what the status refresh computed.
#include <QLabel>
#include <QRect>

#include <array>

#include "engine/status.h"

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

 private:
  std::array<QLabel*, kStatusFields> fields_{};
  std::array<bool, kStatusFields> behind_{};  // hidden, with a change not yet applied
};
