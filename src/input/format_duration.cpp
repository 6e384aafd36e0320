// SPDX-License-Identifier: MIT
#include "input/format_duration.h"

#include <cstdio>

// The largest nonzero unit picks the form, and the smaller parts are padded to two digits:
// 90061000 ms is 1 day, 1 h, 1 min and 1 s, giving "1 day, 01h 01m 01s", while 61000 gives "1m
// 01s".
std::string FormatDuration(int64_t ms) {
  if (ms < 0) ms = 0;  // stamps from the future (never with a monotonic clock) read as now
  const int64_t days = ms / 86400000;
  // Each part is the remainder within the next unit up, so days carries everything beyond 24
  // hours.
  const int hours = int(ms / 3600000 % 24);
  const int minutes = int(ms / 60000 % 60);
  const int seconds = int(ms / 1000 % 60);
  // Milliseconds show only under one second: 250 gives "250 ms", and 0 gives "0 ms".
  const int rest = int(ms % 1000);
  char buf[64];
  if (days == 1)
    std::snprintf(buf, sizeof buf, "%lld day, %.2dh %.2dm %.2ds", (long long)days, hours, minutes, seconds);
  else if (days >= 2)
    std::snprintf(buf, sizeof buf, "%lld days, %.2dh %.2dm %.2ds", (long long)days, hours, minutes, seconds);
  else if (hours != 0)
    std::snprintf(buf, sizeof buf, "%dh %.2dm %.2ds", hours, minutes, seconds);
  else if (minutes != 0)
    std::snprintf(buf, sizeof buf, "%dm %.2ds", minutes, seconds);
  else if (seconds == 1)
    return "1 second";
  else if (seconds != 0)
    std::snprintf(buf, sizeof buf, "%d seconds", seconds);
  else
    std::snprintf(buf, sizeof buf, "%d ms", rest);
  return buf;
}
