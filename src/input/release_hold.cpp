// SPDX-License-Identifier: MIT
#include "input/release_hold.h"

bool ReleaseHold::release(int qtKey, Qt::KeyboardModifiers mods, uint64_t timestamp) {
  expire();
  if (timestamp == 0) {
    deliver_(qtKey, mods);
    return false;
  }
  held_ = Held{qtKey, mods};
  return true;
}

void ReleaseHold::press(int qtKey) {
  if (held_ && held_->qtKey == qtKey) {
    held_.reset();  // the first half of an auto-repeat pair
    return;
  }
  expire();
}

void ReleaseHold::expire() {
  if (!held_) return;
  const Held h = *held_;
  held_.reset();
  deliver_(h.qtKey, h.mods);
}
