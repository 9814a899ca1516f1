#include "qlib/qutilitylib/qsystemerror.h"

#include "qcompat/kernel/kernel.h"

namespace {

constexpr DWORD kLanguageNeutral = 0x400;

// The message of one table, taken out of the system's buffer, or empty.
CQWString TableMessage(DWORD dwFlags, LPCVOID pSource, DWORD dwError) {
  LPWSTR pBuffer = nullptr;
  const DWORD cch = FormatMessageW(dwFlags, pSource, dwError, kLanguageNeutral,
                                   reinterpret_cast<LPWSTR>(&pBuffer), 0, nullptr);
  CQWString text;
  if (pBuffer) {
    text.assign(pBuffer, cch);
    LocalFree(pBuffer);
  }
  return text;
}

bool IsSpace(WCHAR c) {
  return c == _T(' ') || c == _T('\t') || c == _T('\r') || c == _T('\n') || c == _T('\v') ||
         c == _T('\f');
}

}  // namespace

CQWString GetSystemErrorText(DWORD dwError) {
  CQWString text = TableMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, dwError);
  if (text.empty()) {
    // Only a module the process has already loaded; a null handle searches the main program.
    text = TableMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                            FORMAT_MESSAGE_IGNORE_INSERTS,
                        GetModuleHandleW(_T("winhttp.dll")), dwError);
  }
  while (!text.empty() && IsSpace(text.back())) text.pop_back();
  if (!text.empty()) return text;

  WCHAR szFallback[80];
  _snwprintf(szFallback, sizeof szFallback / sizeof szFallback[0],
             _T("Unable to format error message from error number %d"), static_cast<int>(dwError));
  szFallback[sizeof szFallback / sizeof szFallback[0] - 1] = 0;
  return szFallback;
}
