// SPDX-License-Identifier: MIT
#pragma once
// Runs `f` with file-system permissions checked as an ordinary user, also
// when the tests run as root (the thread's fsuid, given back afterwards).
// False when root could not take an ordinary user's id (f did not run).
#include <sys/fsuid.h>
#include <unistd.h>

template <class F>
bool AsOrdinaryUser(F f) {
  if (geteuid() != 0) {
    f();
    return true;
  }
  setfsuid(65534);
  const bool dropped = setfsuid(uid_t(-1)) == 65534;
  if (dropped) f();
  setfsuid(0);
  return dropped;
}
