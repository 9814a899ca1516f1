#include "qlib/qutilitylib/qstring.h"

#include <climits>
#include <string>

#include "qlib/qutilitylib/qbuf.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qstring")

// The guards and the raise site carry the lines this file is known by in error entries, not
// __LINE__, so that the stack traces read the same whatever the layout of this file.
namespace {

constexpr int kStringToMultiByteLine = 217;
constexpr int kConversionFailedLine = 215;
constexpr int kIntToStringLine = 269;
constexpr int kConvertNewlinesToLine = 310;

// Replaces every occurrence from left to right; what was inserted is not searched again.
void ReplaceAll(CQWString& strText, CQWStringView from, CQWStringView to) {
  CQWString strResult;
  strResult.reserve(strText.size());
  size_t start = 0;
  size_t pos;
  while ((pos = strText.find(from.data(), start, from.size())) != CQWString::npos) {
    strResult.append(strText, start, pos - start);
    strResult.append(to);
    start = pos + from.size();
  }
  strResult.append(strText, start, CQWString::npos);
  strText.swap(strResult);
}

}  // namespace

void CQStringHelper::StringToMultiByte(const CQWString& strText, CQBuf& buffer) {
  static const WCHAR kMethod[] = _T("CQStringHelper::StringToMultiByte");
  QGuard(kMethod, QSOURCEFILE, kStringToMultiByteLine, [&] {
    if (strText.size() > static_cast<size_t>(INT_MAX)) {
      throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE,
                        kConversionFailedLine, kMethod);
    }
    const int cchText = static_cast<int>(strText.size());
    const int cbNeeded =
        cchText == 0 ? 0
                     : WideCharToMultiByte(CP_UTF8, 0, strText.data(), cchText, nullptr, 0,
                                           nullptr, nullptr);
    if (cbNeeded <= 0) {
      buffer.Free();
      return;
    }
    buffer.Alloc(cbNeeded);
    const CQLockHolder holder(buffer);
    const int cbWritten =
        WideCharToMultiByte(CP_UTF8, 0, strText.data(), cchText,
                            reinterpret_cast<LPSTR>(buffer.GetBuffer()), cbNeeded, nullptr, nullptr);
    if (cbWritten == 0) {
      throw QSystemErrorException(GetLastError(), QSOURCEFILE, kConversionFailedLine, kMethod);
    }
  });
}

CQWString CQStringHelper::IntToString(int nValue) {
  return QGuard(_T("CQStringHelper::IntToString"), QSOURCEFILE, kIntToStringLine, [&] {
    const std::string digits = std::to_string(nValue);
    return CQWString(digits.begin(), digits.end());  // ASCII: one character per byte
  });
}

CQWString CQStringHelper::ConvertNewlinesTo(const CQWString& strText) {
  return QGuard(_T("CQStringHelper::ConvertNewlinesTo"), QSOURCEFILE, kConvertNewlinesToLine, [&] {
    CQWString strResult = strText;
    ReplaceAll(strResult, _T("\r\n"), _T("\n"));
    ReplaceAll(strResult, _T("\r"), _T("\n"));
    ReplaceAll(strResult, _T("\n"), _T("\r\n"));
    return strResult;
  });
}

CQWString AppendInt(const CQWString& strText, int nValue) {
  return strText + CQStringHelper::IntToString(nValue);
}
