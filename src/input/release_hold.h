// SPDX-License-Identifier: MIT
#pragma once
// Held function keys under X11: the window system reports a held key as
// release+press pairs with equal time stamps. The toolkit flags most of them
// as auto-repeat, but misses a pair whose press was not yet queued when the
// release arrived, and the function keys and hotkeys act on release. So a
// release that comes with a time stamp is held back for a moment: a press of
// the same key while it is held makes it half of an auto-repeat pair and it
// is dropped; anything else, or the end of the hold, delivers it.
#include <cstdint>
#include <functional>
#include <optional>

#include "input/keys.h"

class ReleaseHold {
 public:
  // Longer than the gap between the two halves of a pair, far shorter than
  // a real release and press of one key by hand.
  static constexpr int kHoldMs = 20;

  using Deliver = std::function<void(const KeyStroke& key)>;
  explicit ReleaseHold(Deliver deliver) : deliver_(std::move(deliver)) {}

  // A release not flagged as auto-repeat. One without a time stamp does not
  // come from the window system and is delivered at once. Returns true when
  // the release is held: the caller calls expire() after kHoldMs.
  bool release(const KeyStroke& key, uint64_t timestamp);
  // A press, before it is handled: drops a held release of the same key (code
  // and pad; keys without a code are all one, and their release does nothing),
  // and delivers one of another key first, so the keys keep their order.
  void press(const KeyStroke& key);
  // The hold ran out: the held release was a real one.
  void expire();
  bool holding() const { return held_.has_value(); }

 private:
  Deliver deliver_;
  std::optional<KeyStroke> held_;
};
