#include "qcompat/base/internal/trustedfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"

namespace qcompat {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::deque<std::string> SplitNames(const std::string& path) {
  std::deque<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start) names.emplace_back(path, start, end - start);
    start = end + 1;
  }
  return names;
}

DWORD SystemError(int err, const std::string& what, const std::string& entry, std::string& reason) {
  reason = "cannot " + what + " " + entry + ": " + std::strerror(err);
  return Win32ErrorFromErrno(err);
}

DWORD Refuse(const std::string& why, std::string& reason) {
  reason = why;
  return ERROR_ACCESS_DENIED;
}

DWORD CheckOwner(const struct stat& st, const std::string& what, std::string& reason) {
  if (IsTrustedOwner(st.st_uid)) return ERROR_SUCCESS;
  return Refuse(what + " belongs to another account (uid " + std::to_string(st.st_uid) + ")", reason);
}

bool OthersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

DWORD RefuseWritable(const std::string& entry, const struct stat& st, std::string& reason) {
  return Refuse(entry + " may be written by other accounts (mode " + ModeText(st.st_mode) + ")", reason);
}

// A folder on the way: see the header for why the sticky bit makes a shared folder acceptable.
DWORD CheckFolderOnTheWay(const struct stat& st, const std::string& entry, std::string& reason) {
  if (!S_ISDIR(st.st_mode)) {
    reason = entry + " is not a folder";
    return ERROR_PATH_NOT_FOUND;
  }
  if (const DWORD error = CheckOwner(st, entry, reason); error != ERROR_SUCCESS) return error;
  if (OthersMayWrite(st) && !(st.st_mode & S_ISVTX)) return RefuseWritable(entry, st, reason);
  return ERROR_SUCCESS;
}

// Looks at an entry, made first when missing and asked to: 0, or the errno of the failure.
int LookUp(const std::string& entry, bool create, struct stat& st) {
  if (::lstat(entry.c_str(), &st) == 0) return 0;
  if (errno != ENOENT || !create) return errno;
  if (::mkdir(entry.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return ::lstat(entry.c_str(), &st) == 0 ? 0 : errno;
}

}  // namespace

bool IsTrustedOwner(unsigned uid) { return uid == 0 || uid == ::geteuid(); }

std::string ModeText(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

DWORD CheckTrustedFolder(const std::string& path, bool create, std::string& reason) {
  reason.clear();
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) return SystemError(errno, "find", "the working folder", reason);
      cwd.resize(cwd.size() * 2);
    }
    absolute = std::string(cwd.data()) + "/" + absolute;
  }

  struct stat st;
  if (::lstat("/", &st) != 0) return SystemError(errno, "look at", "/", reason);
  if (const DWORD error = CheckFolderOnTheWay(st, "/", reason); error != ERROR_SUCCESS) return error;

  // Walked as the kernel resolves it, so that ".." after a link climbs from the link's target.
  std::deque<std::string> pending = SplitNames(absolute);
  std::string resolved;  // "" stands for "/"
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      resolved.erase(resolved.empty() ? 0 : resolved.rfind('/'));
      continue;
    }
    const std::string entry = resolved + "/" + name;
    if (const int err = LookUp(entry, create, st); err != 0) {
      if (err == ENOENT && !create) return ERROR_SUCCESS;  // this account will make the rest
      return SystemError(err, create ? "make" : "look at", entry, reason);
    }
    if (S_ISLNK(st.st_mode)) {
      if (const DWORD error = CheckOwner(st, "the symbolic link " + entry, reason); error != ERROR_SUCCESS) {
        return error;
      }
      if (++links > kMaxLinks) return SystemError(ELOOP, "follow", entry, reason);
      std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
      const ssize_t n = ::readlink(entry.c_str(), target.data(), target.size());
      if (n < 0) return SystemError(errno, "read", entry, reason);
      if (static_cast<size_t>(n) == target.size()) return SystemError(ENAMETOOLONG, "read", entry, reason);
      const std::string text(target.data(), static_cast<size_t>(n));
      std::deque<std::string> names = SplitNames(text);
      pending.insert(pending.begin(), names.begin(), names.end());
      if (!text.empty() && text[0] == '/') resolved.clear();
      continue;
    }
    if (const DWORD error = CheckFolderOnTheWay(st, entry, reason); error != ERROR_SUCCESS) return error;
    resolved = entry;
  }

  // The folder itself, wherever ".." and the links led.
  const std::string folder = resolved.empty() ? "/" : resolved;
  if (::lstat(folder.c_str(), &st) != 0) return SystemError(errno, "look at", folder, reason);
  if (OthersMayWrite(st)) return RefuseWritable(folder, st, reason);
  return ERROR_SUCCESS;
}

}  // namespace qcompat
