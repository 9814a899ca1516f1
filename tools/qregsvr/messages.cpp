#include "messages.h"

#include <cstdio>

#include "narrowtext.h"

namespace qregsvr {

std::string DescribeHresult(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  WCHAR text[1024];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(hr),
                           0, text, 1024, nullptr);
  while (n > 0 && (text[n - 1] == _T('\r') || text[n - 1] == _T('\n') || text[n - 1] == _T(' '))) --n;
  const std::string description = n > 0 ? narrowtext::Narrow(CQWStringView(text, n)) : std::string("Unknown error.");
  return std::string(code) + ": " + description;
}

}  // namespace qregsvr
