// SPDX-License-Identifier: MIT
#include "settings/files.h"

#include <fstream>
#include <iterator>
#include <system_error>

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
  const fs::path p = FsPath(path);
  // A folder under the name is turned down here, so it reads as a failure and not as a file.
  if (fs::is_directory(p, ec)) return false;
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  // The whole stream is read to its end; only bad() counts as a failure, since reaching the end
  // also sets fail and eof. `out` is changed only on success.
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return false;
  out = std::move(bytes);
  return true;
}

std::string AbsoluteFile(const std::string& path) {
  std::error_code ec;
  // When the absolute path cannot be worked out, the path as given is used. lexically_normal then
  // drops "." and ".." without asking the disk: "a/../b.cfg" in "/home/u" becomes "/home/u/b.cfg".
  fs::path p = fs::absolute(FsPath(path), ec);
  if (ec) p = FsPath(path);
  return PathText(p.lexically_normal());
}

std::string AbsoluteFolder(const std::string& path) {
  std::string file = AbsoluteFile(path);
  // "/a/b/c.cfg" gives "/a/b", "/c.cfg" gives "/", "C:/c.cfg" gives "C:/". Text with no slash
  // comes back whole.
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
  // An existing folder succeeds with `err` left at 0.
  if (fs::is_directory(p, ec)) return true;
  fs::create_directories(p, ec);
  if (ec) err = ec.value();
  // The folder is checked again rather than trusting `ec`, so a folder that is there afterwards
  // counts as success.
  return fs::is_directory(p, ec);
}

bool CopyFileOver(const std::string& from, const std::string& to) {
  std::error_code ec;
  return fs::copy_file(FsPath(from), FsPath(to), fs::copy_options::overwrite_existing, ec) && !ec;
}

std::string ReplaceTarget(const std::string& path, bool followLink) {
  if (!followLink) return path;
  std::error_code ec;
  const fs::path p = FsPath(path);
  // symlink_status looks at the link itself, so only a link is resolved. If resolving fails, the
  // path as given is written.
  if (!fs::is_symlink(fs::symlink_status(p, ec))) return path;
  const fs::path resolved = fs::weakly_canonical(p, ec);
  return ec ? path : PathText(resolved);
}
