// SPDX-License-Identifier: MIT
#include "engine/bell_worker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct BellWorker::Impl {
  explicit Impl(std::atomic<int32_t>& b) : bells(b) {}
  std::atomic<int32_t>& bells;
  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;  // guarded by mutex
  std::thread worker;

  // Sleeps `ms`, or less when the owner is being destroyed, so that it is
  // not held up for a whole bell; false once stopping.
  bool wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop; });
  }
  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex);
    return stop;
  }

  void run() {
    while (!stopping()) {
      int32_t n = bells.load(std::memory_order_relaxed);
      // At most four pending; the excess is dropped.
      while (n > 4 && !bells.compare_exchange_weak(n, 4, std::memory_order_relaxed)) {
      }
      if (n > 0) {
        // Each pending bell takes one second.
        if (!wait(1000)) break;
        int32_t m = bells.load(std::memory_order_relaxed);
        while (m > 0 && !bells.compare_exchange_weak(m, m - 1, std::memory_order_relaxed)) {
        }
      } else {
        // Nothing pending: sleep until a bell is counted (the counting side
        // notifies) or the owner, going, counts one to end the wait.
        bells.wait(0, std::memory_order_relaxed);
      }
    }
  }
};

BellWorker::BellWorker(std::atomic<int32_t>& bellCount) : d(new Impl(bellCount)) {
  d->worker = std::thread([this] { d->run(); });
}

BellWorker::~BellWorker() {
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->stop = true;
  }
  d->stopped.notify_all();
  // A worker asleep on the count wakes only when it changes: one bell more
  // for the time of the join (it never drains it once stopping: a second's
  // wait ends at once), taken back after. Only this thread counts bells, so
  // no other count is lost.
  d->bells.fetch_add(1, std::memory_order_relaxed);
  d->bells.notify_all();
  if (d->worker.joinable()) d->worker.join();
  d->bells.fetch_sub(1, std::memory_order_relaxed);
  delete d;
}
