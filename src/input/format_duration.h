// SPDX-License-Identifier: MIT
#pragma once
// Durations for the statistics box: "1 day, 01h 01m 01s", "1h 02m 03s",
// "1m 05s", "1 second", "42 seconds", "250 ms".
#include <cstdint>
#include <string>

std::string FormatDuration(int64_t ms);
