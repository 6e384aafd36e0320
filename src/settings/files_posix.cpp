// SPDX-License-Identifier: MIT
// The settings files' writes on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "settings/files.h"

bool IsReadOnlyFile(const std::string& path) {
  // A file the user marked read-only stays untouched, even for root, who
  // could otherwise write it.
  struct stat sb {};
  // A file that is not there is not read-only, so a first save goes ahead.
  if (::stat(path.c_str(), &sb) != 0) return false;
  if ((sb.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  // With some write bit set, access() still decides, for example for a file owned by another user.
  return ::access(path.c_str(), W_OK) != 0;
}

namespace {

// Short writes are continued from where they stopped, and an interrupted call is retried. A write
// of zero bytes sets EIO so that `err` never reads 0 on failure.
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
  // There is no O_CREAT: the file must already exist, which the caller makes sure of through
  // `existed`. It is truncated first, so this path does not keep the old file whole.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) err = errno;
  // A close error counts only when nothing failed before, so the first errno is the one reported.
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
  const std::string target = ReplaceTarget(path, how.followLink);
  const bool existed = FileExists(target);
  std::string tmp = target + ".XXXXXX";
  // mkstemp replaces the six X's in place and creates the file with mode 0600. EACCES here usually
  // means the folder takes no new files.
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
      // The umask can only be read by setting it, so it is put straight back. The new file then
      // gets the mode a plain creation would give, for example 0644 under umask 022.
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
  // The rename happens only after the data is flushed and closed, and it stays within one folder.
  if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}
