// SPDX-License-Identifier: MIT
#pragma once
// What a transfer has to send, offered to the transmit ring without ever
// waiting: as much as the ring has room for goes at once, the rest stays
// here until the ring drains. The owner steps the transfer again when the
// worker reports the drain (Link::onTxDrained) or, without that report,
// after RetryAt().
#include <cstdint>
#include <string>
#include <string_view>

class Link;

namespace xm {

class LineOutput {
 public:
  explicit LineOutput(Link& link) : link_(link) {}

  // Queue `bytes` after what is still pending, and offer it all.
  void Out(std::string_view bytes);
  void Out(uint8_t b) { Out(std::string_view(reinterpret_cast<const char*>(&b), 1)); }
  // Offer what is pending; when some stays, ask the worker to report the
  // drain.
  void Flush();
  // Forget what is pending (an early end: CAN CAN goes next).
  void Clear();
  bool Pending() const { return sent_ < pending_.size(); }
  // When to offer again (0 when nothing is pending): after kRetryMs, or
  // kReportedRetryMs as a fallback when the worker reports the drain.
  uint64_t RetryAt(uint64_t now) const;

  static constexpr uint64_t kRetryMs = 5;
  static constexpr uint64_t kReportedRetryMs = 50;

 private:
  Link& link_;
  std::string pending_;
  size_t sent_ = 0;  // bytes of pending_ already queued
};

}  // namespace xm
