// SPDX-License-Identifier: MIT
#include "settings/config_path_win32.h"

#include <windows.h>
#include <shlobj.h>

std::string WindowsConfigPath(const std::string& localAppData, const std::string& programFolder) {
  if (localAppData.empty()) return programFolder + "\\Skelbo64.cfg";
  return localAppData + "\\Skelbo64\\Skelbo64.cfg";
}

std::string LocalAppDataFolder() {
  PWSTR wide = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &wide) == S_OK && wide) {
    // UTF-8, as Qt reads it: a user name outside the code page stays intact.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
      out.resize(size_t(n - 1));
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    }
  }
  CoTaskMemFree(wide);
  return out;
}
