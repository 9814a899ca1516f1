#include "narrowtext.h"

#include <climits>

#include "qcompat/base/base.h"

namespace narrowtext {
namespace {

// A text longer than the platform's calls count (2 GiB) converts as far as they reach: the tools
// never meet one, since they convert arguments, lines and registry files.
int Count(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

bool ToWide(std::string_view narrow, DWORD dwFlags, CQWString& wide) {
  wide.clear();
  if (narrow.empty()) return true;
  const int cb = Count(narrow.size());
  const int cch = MultiByteToWideChar(CP_UTF8, dwFlags, narrow.data(), cb, nullptr, 0);
  if (cch <= 0) return false;
  wide.resize(static_cast<std::size_t>(cch));
  if (MultiByteToWideChar(CP_UTF8, dwFlags, narrow.data(), cb, wide.data(), cch) == cch) return true;
  wide.clear();
  return false;
}

}  // namespace

CQWString Wide(std::string_view narrow) {
  CQWString wide;
  ToWide(narrow, 0, wide);
  return wide;
}

bool WideStrict(std::string_view narrow, CQWString& wide) { return ToWide(narrow, MB_ERR_INVALID_CHARS, wide); }

std::string Narrow(CQWStringView wide) {
  std::string narrow;
  if (wide.empty()) return narrow;
  const int cch = Count(wide.size());
  const int cb = WideCharToMultiByte(CP_UTF8, 0, wide.data(), cch, nullptr, 0, nullptr, nullptr);
  if (cb <= 0) return narrow;
  narrow.resize(static_cast<std::size_t>(cb));
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), cch, narrow.data(), cb, nullptr, nullptr) != cb) narrow.clear();
  return narrow;
}

}  // namespace narrowtext
