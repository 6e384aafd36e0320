// SPDX-License-Identifier: MIT
#include "input/release_hold.h"

// An earlier held release is delivered first, so at most one is held at a time.
bool ReleaseHold::release(const KeyStroke& key, uint64_t timestamp) {
  expire();
  if (timestamp == 0) {
    deliver_(key);
    return false;
  }
  held_ = key;
  return true;
}

void ReleaseHold::press(const KeyStroke& key) {
  if (held_ && held_->code == key.code && held_->keypad == key.keypad) {
    held_.reset();  // the first half of an auto-repeat pair
    return;
  }
  expire();
}

void ReleaseHold::expire() {
  if (!held_) return;
  // Cleared before deliver_ runs, so a callback that re-enters press or expire finds nothing held.
  const KeyStroke k = std::move(*held_);
  held_.reset();
  deliver_(k);
}
