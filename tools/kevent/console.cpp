#include "console.h"

#include <cstdarg>
#include <cstdio>

namespace kevent {

CQWString Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int nLength = static_cast<int>(utf8.size());
  const int nWide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), nLength, nullptr, 0);
  if (nWide <= 0) return {};
  CQWString text(static_cast<size_t>(nWide), _T('\0'));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), nLength, text.data(), nWide);
  return text;
}

std::string Utf8(const CQWString& text) {
  if (text.empty()) return {};
  const int nLength = static_cast<int>(text.size());
  const int nBytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), nLength, nullptr, 0, nullptr, nullptr);
  if (nBytes <= 0) return {};
  std::string utf8(static_cast<size_t>(nBytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), nLength, utf8.data(), nBytes, nullptr, nullptr);
  return utf8;
}

CQWString Format(LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  va_list measure;
  va_copy(measure, args);
  const int nLength = _vscwprintf(pszFormat, measure);
  va_end(measure);
  CQWString text;
  if (nLength > 0) {
    text.resize(static_cast<size_t>(nLength) + 1);
    _vsnwprintf(text.data(), text.size(), pszFormat, args);
    text.resize(static_cast<size_t>(nLength));
  }
  va_end(args);
  return text;
}

void Print(const CQWString& text) {
  const std::string utf8 = Utf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

void PrintError(const CQWString& text) {
  std::fflush(stdout);
  const std::string utf8 = Utf8(text);
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

CQWString DescribeHResult(HRESULT hr) {
  WCHAR szText[512] = {};
  DWORD nLength = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(hr), 0, szText, 512, nullptr);
  while (nLength > 0 && (szText[nLength - 1] == _T('\r') || szText[nLength - 1] == _T('\n') ||
                         szText[nLength - 1] == _T(' '))) {
    --nLength;
  }
  const CQWString strText = nLength > 0 ? CQWString(szText, nLength) : CQWString(_T("no text for it"));
  return Format(_T("0x%08X (%s)"), static_cast<unsigned>(hr), strText.c_str());
}

void Check(HRESULT hr, const CQWString& strWhat) {
  if (FAILED(hr)) throw SFailure{strWhat + _T(" failed: ") + DescribeHResult(hr)};
}

}  // namespace kevent
