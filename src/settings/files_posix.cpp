// SPDX-License-Identifier: MIT
// The settings files' writes on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "settings/files.h"

namespace fs = std::filesystem;

bool IsReadOnlyFile(const std::string& path) {
  // A file the user marked read-only stays untouched, even for root, who
  // could otherwise write it.
  struct stat sb {};
  if (::stat(path.c_str(), &sb) != 0) return false;
  if ((sb.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0;
}

namespace {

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
}
