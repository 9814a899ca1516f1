// CQFileUtilities: text in the four file encodings, and appending text to a file.
#include <climits>
#include <cstring>
#include <vector>

#include "qcompat/fs/fs.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qbufmalloc.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qstring.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"
#include "qlib/qutilitylib/qtextfileappender.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qfileutilities")

namespace {

const BYTE kBomUtf16LE[] = {0xFF, 0xFE};
const BYTE kBomUtf16BE[] = {0xFE, 0xFF};
const BYTE kBomUtf8[] = {0xEF, 0xBB, 0xBF};

// Appends after whatever the buffer holds: grow, hold, write behind the old end.
void Append(CQBuf& buffer, const void* pBytes, size_t cbBytes) {
  if (cbBytes == 0) return;
  const LONGLONG nOldSize = buffer.GetSize();
  buffer.Realloc(nOldSize + static_cast<LONGLONG>(cbBytes));
  const CQLockHolder holder(buffer);
  std::memcpy(buffer.GetBuffer() + nOldSize, pBytes, cbBytes);
}

}  // namespace

void CQFileUtilities::StringToFileContent(CQBuf& buffer, const CQWString& strText,
                                          TextEncoding encoding, bool bWriteBOM) {
  static const WCHAR kMethod[] = _T("CQFileUtilities::StringToFileContent");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    switch (encoding) {
      case Ansi:
      case Utf16LE:
      case Utf16BE:
      case Utf8:
        break;
      default:
        throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE,
                          __LINE__, kMethod);
    }
    if (bWriteBOM) {
      if (encoding == Utf16LE) Append(buffer, kBomUtf16LE, sizeof(kBomUtf16LE));
      if (encoding == Utf16BE) Append(buffer, kBomUtf16BE, sizeof(kBomUtf16BE));
      if (encoding == Utf8) Append(buffer, kBomUtf8, sizeof(kBomUtf8));
    }

    switch (encoding) {
      case Ansi: {
        if (strText.empty()) break;
        if (strText.size() > static_cast<size_t>(INT_MAX)) {
          throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE,
                            __LINE__, kMethod);
        }
        const int cchText = static_cast<int>(strText.size());
        const int cbNeeded = WideCharToMultiByte(CP_THREAD_ACP, 0, strText.data(), cchText,
                                                 nullptr, 0, nullptr, nullptr);
        std::vector<char> bytes(cbNeeded > 0 ? static_cast<size_t>(cbNeeded) : 0);
        const int cbWritten =
            bytes.empty() ? 0
                          : WideCharToMultiByte(CP_THREAD_ACP, 0, strText.data(), cchText,
                                                bytes.data(), cbNeeded, nullptr, nullptr);
        if (cbWritten <= 0) {
          throw QSystemErrorException(GetLastError(), QSOURCEFILE, __LINE__, kMethod);
        }
        Append(buffer, bytes.data(), static_cast<size_t>(cbWritten));
        break;
      }
      case Utf16LE:
        Append(buffer, strText.data(), strText.size() * sizeof(WCHAR));
        break;
      case Utf16BE: {
        std::vector<BYTE> bytes;
        bytes.reserve(strText.size() * 2);
        for (const WCHAR ch : strText) {
          bytes.push_back(static_cast<BYTE>((ch >> 8) & 0xFF));
          bytes.push_back(static_cast<BYTE>(ch & 0xFF));
        }
        Append(buffer, bytes.data(), bytes.size());
        break;
      }
      case Utf8: {
        CQBufMalloc utf8;
        CQStringHelper::StringToMultiByte(strText, utf8);
        const CQLockHolder holder(utf8);
        Append(buffer, utf8.GetBuffer(), static_cast<size_t>(utf8.GetSize()));
        break;
      }
    }
  });
}

void CQFileUtilities::WriteTextFile(const CQWString& strPath, const CQWString& strText) {
  CQTextFileAppender file(strPath, strText);
  file.Open();
  file.Append();
}
