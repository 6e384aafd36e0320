// SPDX-License-Identifier: MIT
// The settings files' writes on Windows.
#include <windows.h>

#include <algorithm>
#include <random>

#include "settings/files.h"

// Only the read-only attribute counts, and a folder never does.
bool IsReadOnlyFile(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(FsPath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         (attrs & FILE_ATTRIBUTE_READONLY);
}

namespace {

std::string TempName(const std::string& path) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Seeded once and shared by every call.
  static std::mt19937 gen{std::random_device{}()};
  std::string name = path + ".";
  // "sizeof kChars - 1" leaves out the terminating NUL, giving 62 characters.
  for (int i = 0; i < 6; ++i) name += kChars[gen() % (sizeof kChars - 1)];
  return name;
}

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    // Each call writes at most 1 MiB (1 << 20), so the count always fits a DWORD: 3 MiB takes
    // three calls.
    const DWORD want = DWORD(std::min<size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(h, bytes.data(), want, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool WriteDirect(const std::string& path, std::string_view bytes, int& err) {
  // OPEN_EXISTING never creates a file, and share mode 0 keeps others out while it is written.
  HANDLE h = CreateFileW(FsPath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    err = int(GetLastError());
    return false;
  }
  // SetEndOfFile at the start position empties the file before writing begins at offset 0.
  const bool ok = SetEndOfFile(h) && WriteAll(h, bytes) && FlushFileBuffers(h);
  if (!ok) err = int(GetLastError());
  CloseHandle(h);
  return ok;
}

}  // namespace

bool WriteFileReplacing(const std::string& path, std::string_view bytes, const ReplaceHow& how, int& err,
                        bool* tempMade) {
  const bool keepPermissions = how.keepPermissions, directFallback = how.directFallback;
  err = 0;
  if (tempMade) *tempMade = false;
  const std::string target = ReplaceTarget(path, how.followLink);
  const bool existed = FileExists(target);
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
  // Up to 100 random names are tried with CREATE_NEW. Only a name clash leads to another try; any
  // other error stops the loop at once, so GetLastError below still holds it.
  for (int tries = 0; tries < 100 && h == INVALID_HANDLE_VALUE; ++tries) {
    tmp = TempName(target);
    h = CreateFileW(FsPath(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    err = int(GetLastError());
    if (directFallback && existed && err == ERROR_ACCESS_DENIED) return WriteDirect(target, bytes, err);
    return false;
  }
  if (tempMade) *tempMade = true;
  // The data is flushed before the handle is closed and the file moved.
  bool ok = WriteAll(h, bytes) && FlushFileBuffers(h);
  if (!ok) err = int(GetLastError());
  CloseHandle(h);
  // MOVEFILE_REPLACE_EXISTING replaces the old file in one step. MOVEFILE_WRITE_THROUGH returns
  // only once the move is on the disk.
  if (ok && !MoveFileExW(FsPath(tmp).c_str(), FsPath(target).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = int(GetLastError());
    ok = false;
  }
  // Runs only after the temporary file was made, so it is removed after any later failure.
  if (!ok) DeleteFileW(FsPath(tmp).c_str());
  (void)keepPermissions;
  return ok;
}
