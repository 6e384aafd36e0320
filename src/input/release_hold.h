// SPDX-License-Identifier: MIT
#pragma once
// Held function keys under X11: the window system reports a held key as
// release+press pairs with equal time stamps. Qt flags most of them as
// auto-repeat, but misses a pair whose press was not yet queued when the
// release arrived, and the function keys and hotkeys act on release. So a
// release that comes with a time stamp is held back for a moment: a press of
// the same key while it is held makes it half of an auto-repeat pair and it
// is dropped; anything else, or the end of the hold, delivers it.
#include <Qt>

#include <cstdint>
#include <functional>
#include <optional>

class ReleaseHold {
 public:
  // Longer than the gap between the two halves of a pair, far shorter than
  // a real release and press of one key by hand.
  static constexpr int kHoldMs = 20;

  using Deliver = std::function<void(int qtKey, Qt::KeyboardModifiers mods)>;
  explicit ReleaseHold(Deliver deliver) : deliver_(std::move(deliver)) {}

  // A release not flagged as auto-repeat. One without a time stamp does not
  // come from the window system and is delivered at once. Returns true when
  // the release is held: the caller calls expire() after kHoldMs.
  bool release(int qtKey, Qt::KeyboardModifiers mods, uint64_t timestamp);
  // A press, before it is handled: drops a held release of the same key, and
  // delivers one of another key first, so the keys keep their order.
  void press(int qtKey);
  // The hold ran out: the held release was a real one.
  void expire();
  bool holding() const { return held_.has_value(); }

 private:
  struct Held {
    int qtKey;
    Qt::KeyboardModifiers mods;
  };
  Deliver deliver_;
  std::optional<Held> held_;
};
