// SPDX-License-Identifier: MIT
#include "transfer/line_output.h"

#include "serial/link.h"

namespace xm {

void LineOutput::Out(std::string_view bytes) {
  pending_.append(bytes);
  Flush();
}

void LineOutput::Flush() {
  for (;;) {
    if (!Pending()) break;
    const size_t n = link_.QueueTxAvailable(std::string_view(pending_).substr(sent_));
    sent_ += n;
    if (!Pending()) break;
    // The ring is full: the worker says when it has room again, unless it
    // has drained meanwhile (then offer more at once).
    if (link_.WantTxDrained() || n == 0) break;
  }
  if (!Pending()) Clear();
}

void LineOutput::Clear() {
  pending_.clear();
  sent_ = 0;
}

uint64_t LineOutput::RetryAt(uint64_t now) const {
  if (!Pending()) return 0;
  // With the worker's report wired, the timer is only a fallback.
  return now + (link_.onTxDrained ? kReportedRetryMs : kRetryMs);
}

}  // namespace xm
