// SPDX-License-Identifier: MIT
#pragma once
// Where the configuration file lives on Windows. Kept apart from Qt so that
// the cross build can test it.
#include <string>

// "Skelbo64.cfg" in the folder "Skelbo64" under `localAppData`; directly in
// `programFolder` when `localAppData` is empty.
std::string WindowsConfigPath(const std::string& localAppData, const std::string& programFolder);

// The user's local (not roaming) application-data folder in UTF-8; empty
// when the system names none.
std::string LocalAppDataFolder();
