// SPDX-License-Identifier: MIT
#pragma once
// The file operations of the settings files, over std::filesystem and the
// system's calls. Paths are UTF-8 text with '/' (on Windows '\' also works).
#include <filesystem>
#include <string>
#include <string_view>

// The path of UTF-8 text.
std::filesystem::path FsPath(const std::string& utf8);
// A path as UTF-8 text with '/' between its parts.
std::string PathText(const std::filesystem::path& p);

// Whether something is there under the name (following links).
bool FileExists(const std::string& path);

// The file's whole contents; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);

// The absolute folder the file lies in ("/a/b" for "/a/b/c.cfg"; a relative
// path is taken from the current folder).
std::string AbsoluteFolder(const std::string& path);
// The absolute path of the file, its folder's path cleaned of "." and "..".
std::string AbsoluteFile(const std::string& path);

// Makes the folder and any missing parents; true when it is there as a
// folder. On failure `err` holds the system's error code (0 when none).
bool MakeFolders(const std::string& folder, int& err);

// Whether an existing file is marked read-only (or cannot be written).
bool IsReadOnlyFile(const std::string& path);

// Copies `from` over `to`; false on any failure.
bool CopyFileOver(const std::string& from, const std::string& to);

struct ReplaceHow {
  bool keepPermissions = false;  // the new file takes the old one's (else 0600)
  bool directFallback = false;   // see WriteFileReplacing
  bool followLink = false;       // a link is kept and the file it names replaced
};

// The file a replace writes: `path`, or with `followLink` the file a link
// there names (the link stays).
std::string ReplaceTarget(const std::string& path, bool followLink);

// Writes `bytes` to a new file beside `path` ("<name>.XXXXXX"), flushes it
// to the disk and renames it over `path`, so that `path` is either the old
// file or the whole new one. The temporary file is removed on any failure.
// With `directFallback`, a folder that takes no new files (access denied)
// has an existing file written in place instead. On failure `err` holds the
// system's error code and `tempMade` (when given) whether the temporary file
// was made.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, const ReplaceHow& how, int& err,
                 bool* tempMade = nullptr);
