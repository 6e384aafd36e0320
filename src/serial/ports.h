// SPDX-License-Identifier: MIT
#pragma once
// The list of serial ports the connect dialog offers.
#include <string>
#include <vector>

// The entry offered when the system lists serial devices but none is present.
inline constexpr const char* kNoPortsEntry = "  - no ports found -  ";

// Fills `list` with the system's serial ports sorted case-insensitively,
// duplicates kept. When the system's list can be read but holds no port, the
// list is the single kNoPortsEntry; when it cannot be read at all, the list
// stays empty.
// Linux: device paths ("/dev/ttyUSB0", "/dev/serial/by-id/usb-..."): USB
// bridges, CDC ACM devices, on-board UARTs that have a real port behind them,
// and the stable names under /dev/serial/by-id. `root` is prepended to /sys
// and /dev, so tests can point it at a fake tree; the paths returned never
// include it.
// Windows: the names ("COM3") held by the values of the registry key
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM; a non-empty `root`
// names a key under HKEY_CURRENT_USER to read instead.
void EnumeratePorts(std::vector<std::string>& list, const std::string& root = "");

// Whether a port named as EnumeratePorts names it exists right now: on Linux
// the path, following links (a vanished USB device's by-id link no longer
// leads anywhere); on Windows the device name.
bool PortPresent(const std::string& port, const std::string& root = "");
