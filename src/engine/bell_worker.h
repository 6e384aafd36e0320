// SPDX-License-Identifier: MIT
#pragma once
#include <atomic>
#include <cstdint>

// The bell worker: drains TermState::BellCount one bell per second, keeping
// at most four pending, and sleeps while none is pending: whoever counts a
// bell calls BellCount.notify_one(). Runs until the owner is destroyed; the
// owner's thread is the one that counts bells.
class BellWorker {
 public:
  explicit BellWorker(std::atomic<int32_t>& bellCount);
  ~BellWorker();
  BellWorker(const BellWorker&) = delete;
  BellWorker& operator=(const BellWorker&) = delete;

 private:
  struct Impl;
  Impl* d;
};
