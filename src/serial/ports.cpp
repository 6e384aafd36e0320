#include "serial/ports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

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

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

void EnumeratePorts(std::vector<std::string>& list, const std::string& root) {
  list.clear();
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

  if (list.empty()) list.push_back(kNoPortsEntry);
  std::stable_sort(list.begin(), list.end(), LessNoCase);
}

bool PortPresent(const std::string& port, const std::string& root) {
  if (port.empty()) return false;
  return EntryExists(root + port, true);
}
