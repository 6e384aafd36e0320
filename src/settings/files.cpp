// SPDX-License-Identifier: MIT
#include "settings/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

fs::path FsPath(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathText(const fs::path& p) {
  const std::u8string u = p.generic_u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(FsPath(path), ec);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::error_code ec;
  if (fs::is_directory(FsPath(path), ec)) return false;
#ifdef _WIN32
  std::FILE* f = _wfopen(FsPath(path).c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (!f) return false;
  std::string bytes;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (ok) out = std::move(bytes);
  return ok;
}

std::string AbsoluteFile(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(FsPath(path), ec);
  if (ec) p = FsPath(path);
  return PathText(p.lexically_normal());
}

std::string AbsoluteFolder(const std::string& path) {
  std::string file = AbsoluteFile(path);
  const size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return file;
  // The root keeps its slash.
  if (slash == 0 || (slash == 2 && file[1] == ':')) return file.substr(0, slash + 1);
  return file.substr(0, slash);
}

bool MakeFolders(const std::string& folder, int& err) {
  err = 0;
  std::error_code ec;
  const fs::path p = FsPath(folder);
  if (fs::is_directory(p, ec)) return true;
  fs::create_directories(p, ec);
  if (ec) err = ec.value();
  return fs::is_directory(p, ec);
}

bool IsReadOnlyFile(const std::string& path) {
#ifdef _WIN32
  const DWORD attrs = GetFileAttributesW(FsPath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         (attrs & FILE_ATTRIBUTE_READONLY);
#else
  // A file the user marked read-only stays untouched, even for root, who
  // could otherwise write it.
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return false;
  if ((sb.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0;
#endif
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  std::error_code ec;
  return fs::copy_file(FsPath(from), FsPath(to), fs::copy_options::overwrite_existing, ec) && !ec;
}

namespace {

#ifdef _WIN32
std::string TempName(const std::string& path) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937 gen{std::random_device{}()};
  std::string name = path + ".";
  for (int i = 0; i < 6; ++i) name += kChars[gen() % (sizeof kChars - 1)];
  return name;
}

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD want = DWORD(std::min<size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(h, bytes.data(), want, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool WriteDirect(const std::string& path, std::string_view bytes, int& err) {
  HANDLE h = CreateFileW(FsPath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    err = int(GetLastError());
    return false;
  }
  const bool ok = SetEndOfFile(h) && WriteAll(h, bytes) && FlushFileBuffers(h);
  if (!ok) err = int(GetLastError());
  CloseHandle(h);
  return ok;
}

#else

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

bool WriteDirect(const std::string& path, std::string_view bytes, int& err) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) err = errno;
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  return ok;
}

#endif

}  // namespace

bool WriteFileReplacing(const std::string& path, std::string_view bytes, const ReplaceHow& how, int& err,
                 bool* tempMade) {
  const bool keepPermissions = how.keepPermissions, directFallback = how.directFallback;
  err = 0;
  if (tempMade) *tempMade = false;
  // A link is followed: the file it names is replaced, the link stays.
  std::string target = path;
  if (how.followLink) {
    std::error_code ec;
    const fs::path p = FsPath(path);
    if (fs::is_symlink(fs::symlink_status(p, ec))) {
      const fs::path resolved = fs::weakly_canonical(p, ec);
      if (!ec) target = PathText(resolved);
    }
  }
  const bool existed = FileExists(target);
#ifdef _WIN32
  std::string tmp;
  HANDLE h = INVALID_HANDLE_VALUE;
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
  bool ok = WriteAll(h, bytes) && FlushFileBuffers(h);
  if (!ok) err = int(GetLastError());
  CloseHandle(h);
  if (ok && !MoveFileExW(FsPath(tmp).c_str(), FsPath(target).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = int(GetLastError());
    ok = false;
  }
  if (!ok) DeleteFileW(FsPath(tmp).c_str());
  (void)keepPermissions;
  return ok;
#else
  std::string tmp = target + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    err = errno;
    if (directFallback && existed && err == EACCES) return WriteDirect(target, bytes, err);
    return false;
  }
  if (tempMade) *tempMade = true;
  bool ok = true;
  struct stat sb {};
  if (keepPermissions) {
    if (existed && ::stat(target.c_str(), &sb) == 0) {
      ::fchmod(fd, sb.st_mode & 07777);
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
  }
  ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) err = errno;
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
#endif
}
