#include "qcompat/fs/internal/pathmap.h"

#include <sys/stat.h>

#include <cerrno>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/kernel/internal/environment.h"

namespace qcompat {
namespace {

bool IsAsciiLetter(WCHAR c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    WCHAR a = text[i], b = prefix[i];
    if (a >= u'a' && a <= u'z') a = static_cast<WCHAR>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<WCHAR>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// Characters the platform refuses in a name: controls, the reserved punctuation, and the colon
// (stream syntax, not served). Wildcards only where a search pattern is allowed.
bool IsValidName(std::u16string_view name, bool wildcardsAllowed) {
  for (WCHAR c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case u'<':
      case u'>':
      case u'"':
      case u'|':
      case u':': return false;
      case u'*':
      case u'?':
        if (!wildcardsAllowed) return false;
        break;
      default: break;
    }
  }
  return IsValidUtf16(name);
}

// $QCOMPAT_DRIVE_X without trailing slashes; "" stands for the POSIX root.
std::string DriveRoot(WCHAR letter) {
  if (letter >= u'a' && letter <= u'z') letter = static_cast<WCHAR>(letter - 32);
  const std::string name = std::string("QCOMPAT_DRIVE_") + static_cast<char>(letter);
  std::string root = LookupEnvironment(name).value_or("");
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::vector<std::u16string_view> ResolveNames(std::u16string_view text, bool rooted) {
  std::vector<std::u16string_view> names;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsPathSeparator(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !IsPathSeparator(text[end])) ++end;
    if (end > i) {
      std::u16string_view name = text.substr(i, end - i);
      if (name == u"..") {
        if (!names.empty() && names.back() != u"..")
          names.pop_back();
        else if (!rooted)
          names.push_back(name);
      } else if (name != u".") {
        names.push_back(name);
      }
    }
    i = end;
  }
  return names;
}

DWORD MapPath(LPCWSTR lpPath, MappedPath& out, Wildcards wildcards) {
  out = MappedPath{};
  if (!lpPath) return ERROR_INVALID_PARAMETER;
  std::u16string_view p(lpPath);
  if (p.empty()) return ERROR_PATH_NOT_FOUND;

  if (p.size() >= 2 && IsPathSeparator(p[0]) && IsPathSeparator(p[1])) {
    const bool prefixed = p.size() >= 4 && (p[2] == u'?' || p[2] == u'.') && IsPathSeparator(p[3]);
    if (!prefixed) return ERROR_BAD_NETPATH;
    if (p[2] == u'.') return ERROR_FILE_NOT_FOUND;  // the device namespace has no files here
    p.remove_prefix(4);
    if (StartsWithNoCase(p, u"UNC") && (p.size() == 3 || IsPathSeparator(p[3]))) return ERROR_BAD_NETPATH;
  }

  std::string root;
  bool rooted = false;
  if (p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == u':') {
    root = DriveRoot(p[0]);
    rooted = true;
    p.remove_prefix(2);  // "X:rest" is taken as "X:\rest": there is no per-drive directory
  } else if (!p.empty() && IsPathSeparator(p[0])) {
    rooted = true;
  }
  const bool trailingSeparator = !p.empty() && IsPathSeparator(p.back());

  std::vector<std::u16string_view> names = ResolveNames(p, rooted);
  // Names are checked after resolution, as the platform checks the resolved path.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    if (!IsValidName(names[i], last && wildcards == Wildcards::AllowInLastName)) return ERROR_INVALID_NAME;
  }
  std::string& s = out.path;
  if (rooted) {
    s = root;
    out.rootEnd = root.empty() ? 1 : root.size();
    for (auto name : names) {
      s += '/';
      s += ToUtf8(name);
    }
    if (names.empty() && root.empty()) s.assign(1, '/');
  } else {
    for (auto name : names) {
      if (!s.empty()) s += '/';
      s += ToUtf8(name);
    }
    if (s.empty()) s.assign(1, '.');
  }
  if (trailingSeparator && s.back() != '/') s += '/';
  return ERROR_SUCCESS;
}

DWORD MapPath(LPCWSTR lpPath, std::string& out) {
  MappedPath mapped;
  DWORD error = MapPath(lpPath, mapped);
  out = std::move(mapped.path);
  return error;
}

DWORD ErrorForPath(int err, const std::string& path) {
  if (err != ENOENT) return Win32ErrorFromErrno(err);
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const std::size_t slash = parent.rfind('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;  // the working directory exists
  parent.resize(slash == 0 ? 1 : slash);
  struct stat st;
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

std::u16string PlatformFormOf(const std::string& posixPath) {
  std::u16string text = FromUtf8(posixPath);
  for (auto& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

DWORD CopyPathOut(std::u16string_view text, LPWSTR lpBuffer, DWORD nBufferLength) {
  const DWORD length = static_cast<DWORD>(text.size());
  if (lpBuffer && nBufferLength > length) {
    text.copy(lpBuffer, text.size());
    lpBuffer[length] = 0;
    return length;
  }
  return length + 1;
}

}  // namespace qcompat
