// SPDX-License-Identifier: MIT
#include "serial/ports.h"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#include <windows.h>

#include "serial/port.h"
#else
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;
#endif

namespace {

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

#ifdef _WIN32

// The text data of every value of the key (\Device\Serial0 = "COM3").
// False when the key cannot be opened.
bool ReadPortKey(HKEY hive, const std::string& subkey, std::vector<std::string>& list) {
  HKEY key;
  if (RegOpenKeyExA(hive, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLen = sizeof name;
    DWORD type = 0;
    BYTE data[256];
    DWORD dataLen = sizeof data - 1;
    const LONG r = RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data, &dataLen);
    if (r == ERROR_MORE_DATA) continue;  // no port name is that long
    if (r != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    data[dataLen] = 0;
    list.emplace_back(reinterpret_cast<const char*>(data));
  }
  RegCloseKey(key);
  return true;
}

#else

bool EntryExists(const fs::path& p, bool followLinks) {
  std::error_code ec;
  auto st = followLinks ? fs::status(p, ec) : fs::symlink_status(p, ec);
  return !ec && fs::exists(st);
}

// The 8250 driver registers a fixed number of ttyS devices whether or not a
// UART answers; the empty ones report type 0 (PORT_UNKNOWN) and cannot be
// opened usefully. Only sysfs is read: opening a port to ask would raise
// DTR and reset many boards.
bool IsPlaceholderUart(const fs::path& classEntry) {
  std::ifstream in(classEntry / "type");
  if (!in) return false;
  std::string type;
  in >> type;
  return type == "0";
}

#endif

}  // namespace

void EnumeratePorts(std::vector<std::string>& list, const std::string& root) {
  list.clear();
#ifdef _WIN32
  // The system keeps its serial ports as the values of one key; a test
  // names its own key under HKEY_CURRENT_USER instead.
  const bool opened = root.empty() ? ReadPortKey(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", list)
                                   : ReadPortKey(HKEY_CURRENT_USER, root, list);
  if (!opened) return;  // no key to ask: nothing to offer, not even the "none" entry
#else
  const fs::path classDir = fs::path(root + "/sys/class/tty");
  std::error_code ec;
  fs::directory_iterator it(classDir, ec);
  if (ec) return;  // no device class to ask: nothing to offer, not even the "none" entry

  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Virtual consoles, ptmx and friends have no device behind them.
    if (!EntryExists(it->path() / "device", false)) continue;
    if (IsPlaceholderUart(it->path())) continue;
    std::string node = name;
    std::replace(node.begin(), node.end(), '!', '/');  // sysfs spells subfolders with '!'
    const std::string dev = "/dev/" + node;
    if (!EntryExists(root + dev, true)) continue;
    list.push_back(dev);
  }

  // Stable names: the same board keeps its name whatever order it was plugged in.
  fs::directory_iterator byId(fs::path(root + "/dev/serial/by-id"), ec);
  if (!ec) {
    for (; byId != fs::directory_iterator(); byId.increment(ec)) {
      if (ec) break;
      if (!EntryExists(byId->path(), true)) continue;  // a link left behind by a vanished device
      list.push_back("/dev/serial/by-id/" + byId->path().filename().string());
    }
  }
#endif

  if (list.empty()) list.push_back(kNoPortsEntry);
  std::stable_sort(list.begin(), list.end(), LessNoCase);
}

bool PortPresent(const std::string& port, const std::string& root) {
  if (port.empty()) return false;
#ifdef _WIN32
  // The system names every port it has as a device; a port it lists
  // is there.
  char target[512];
  if (QueryDosDeviceA(port.c_str(), target, sizeof target) != 0) return true;
  // Wine lists only the ports it found at start. A port linked in later is
  // looked for by opening it without access rights, which touches no line;
  // a port another handle holds is there too.
  HANDLE h = CreateFileA(DevicePath(port).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  const DWORD e = GetLastError();
  return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION;
#else
  return EntryExists(root + port, true);
#endif
}
