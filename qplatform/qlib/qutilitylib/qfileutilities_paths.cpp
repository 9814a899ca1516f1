// CQFileUtilities: the operations on path names.
#include <vector>

#include "qcompat/fs/fs.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qfileutilities")

namespace {

const WCHAR kLocalPrefix[] = _T("\\\\?\\");
const WCHAR kNetworkPrefix[] = _T("\\\\?\\UNC\\");
const WCHAR kTwoBackslashes[] = _T("\\\\");
constexpr size_t kLocalPrefixLength = 4;
constexpr size_t kNetworkPrefixLength = 8;

// The buffer GetShortFilePath hands to the system, in characters.
constexpr DWORD kShortPathBuffer = 260;

bool IsSeparator(WCHAR ch) { return ch == _T('\\') || ch == _T('/'); }

bool StartsWith(const CQWString& strText, LPCWSTR pszPrefix, size_t cchPrefix) {
  return strText.compare(0, cchPrefix, pszPrefix, cchPrefix) == 0;
}

// Position of the last separator, or npos.
size_t LastSeparator(const CQWString& strPath) { return strPath.find_last_of(_T("\\/")); }

void ReplaceAll(CQWString& strText, CQWStringView from, CQWStringView to) {
  size_t pos = 0;
  while ((pos = strText.find(from.data(), pos, from.size())) != CQWString::npos) {
    strText.replace(pos, from.size(), to.data(), to.size());
    pos += to.size();
  }
}

}  // namespace

CQWString CQFileUtilities::GetFilenameFromPath(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::GetFilenameFromPath"), QSOURCEFILE, __LINE__, [&] {
    const size_t pos = LastSeparator(strPath);
    return pos == CQWString::npos ? strPath : strPath.substr(pos + 1);
  });
}

CQWString CQFileUtilities::GetPathFromFilename(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::GetPathFromFilename"), QSOURCEFILE, __LINE__, [&] {
    const size_t pos = LastSeparator(strPath);
    return pos == CQWString::npos ? CQWString() : strPath.substr(0, pos + 1);
  });
}

CQWString CQFileUtilities::GetFilenameWithoutExtension(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::GetFilenameWithoutExtension"), QSOURCEFILE, __LINE__, [&] {
    CQWString strName = GetFilenameFromPath(strPath);
    const size_t dot = strName.rfind(_T('.'));
    if (dot != CQWString::npos) strName.erase(dot);
    return strName;
  });
}

CQWString CQFileUtilities::GetFileExtension(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::GetFileExtension"), QSOURCEFILE, __LINE__, [&] {
    const size_t dot = strPath.rfind(_T('.'));
    if (dot == CQWString::npos || dot == 0) return CQWString();
    const size_t sep = LastSeparator(strPath);
    // With no separator the dot only has to be past the first character, which dot > 0 says.
    if (sep != CQWString::npos && dot <= sep + 1) return CQWString();
    return strPath.substr(dot);
  });
}

void CQFileUtilities::EnsurePathSeparatorAtEnd(CQWString& strPath, LPCWSTR pszSeparator) {
  QGuard(_T("CQFileUtilities::EnsurePathSeparatorAtEnd"), QSOURCEFILE, __LINE__, [&] {
    if (!strPath.empty() && !IsSeparator(strPath.back()) && pszSeparator) {
      strPath += pszSeparator;
    }
  });
}

CQWString CQFileUtilities::ConcatPathname(const CQWString& strPath1, const CQWString& strPath2) {
  static const WCHAR kMethod[] = _T("CQFileUtilities::ConcatPathname");
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    if (strPath2.empty()) return strPath1;
    if (strPath1.empty()) {
      CQException e(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE, __LINE__,
                    kMethod);
      e.AddValue(_T("CQFileUtilities::ConcatPathname() str1"), strPath1.c_str());
      e.AddValue(_T("CQFileUtilities::ConcatPathname() str2"), strPath2.c_str());
      throw e;
    }
    CQWString strResult = strPath1;
    EnsurePathSeparatorAtEnd(strResult, _T("\\"));
    if (IsSeparator(strPath2.front())) {
      strResult.append(strPath2, 1, CQWString::npos);
    } else {
      strResult += strPath2;
    }
    return strResult;
  });
}

CQWString CQFileUtilities::SetPathSeparator(const CQWString& strPath, WCHAR chSeparator) {
  return QGuard(_T("CQFileUtilities::SetPathSeparator"), QSOURCEFILE, __LINE__, [&] {
    CQWString strResult = strPath;
    for (WCHAR& ch : strResult) {
      if (IsSeparator(ch)) ch = chSeparator;
    }
    return strResult;
  });
}

bool CQFileUtilities::IsRelativePath(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::IsRelativePath"), QSOURCEFILE, __LINE__, [&] {
    if (strPath.size() >= 2 && strPath[1] == _T(':')) return false;
    return !StartsWith(strPath, kTwoBackslashes, 2);
  });
}

CQWString CQFileUtilities::GetUnicodePath(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::GetUnicodePath"), QSOURCEFILE, __LINE__, [&] {
    CQWString strResult = SetPathSeparator(strPath, _T('\\'));
    if (IsRelativePath(strResult)) return strResult;
    // The network prefix starts with the local one, so this covers both.
    if (StartsWith(strResult, kLocalPrefix, kLocalPrefixLength)) return strResult;
    if (StartsWith(strResult, kTwoBackslashes, 2)) {
      return CQWString(kNetworkPrefix) + strResult.substr(2);
    }
    return CQWString(kLocalPrefix) + strResult;
  });
}

void CQFileUtilities::RemoveUnicodePath(CQWString& strPath) {
  QGuard(_T("CQFileUtilities::RemoveUnicodePath"), QSOURCEFILE, __LINE__, [&] {
    if (StartsWith(strPath, kNetworkPrefix, kNetworkPrefixLength)) {
      ReplaceAll(strPath, CQWStringView(kNetworkPrefix, kNetworkPrefixLength),
                 CQWStringView(kTwoBackslashes, 2));
    } else if (StartsWith(strPath, kLocalPrefix, kLocalPrefixLength)) {
      ReplaceAll(strPath, CQWStringView(kLocalPrefix, kLocalPrefixLength), CQWStringView());
    }
  });
}

CQWString CQFileUtilities::GetShortFilePath(const CQWString& strPath) {
  return QGuard(_T("CQFileUtilities::GetShortFilePath"), QSOURCEFILE, __LINE__, [&] {
    bool bFound = false;
    return GetShortFilePath(strPath, bFound);
  });
}

CQWString CQFileUtilities::GetShortFilePath(const CQWString& strPath, bool& bFound) {
  return QGuard(_T("CQFileUtilities::GetShortFilePath"), QSOURCEFILE, __LINE__, [&] {
    CQWString strCopy = strPath;
    for (WCHAR& ch : strCopy) {
      if (ch == _T('/')) ch = _T('\\');
    }
    std::vector<WCHAR> buffer(kShortPathBuffer, 0);
    const DWORD cch =
        ::GetShortPathNameW(GetUnicodePath(strCopy).c_str(), buffer.data(), kShortPathBuffer);
    // An answer of the buffer's size or more is the length needed, not a text: no short form.
    bFound = cch != 0 && cch < kShortPathBuffer;
    CQWString strResult = bFound ? CQWString(buffer.data(), cch) : strPath;
    RemoveUnicodePath(strResult);
    return strResult;
  });
}

CQWString CQFileUtilities::GetLongFilePath(const CQWString& strPath) {
  static const WCHAR kMethod[] = _T("CQFileUtilities::GetLongFilePath");
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    const CQWString strSent =
        StartsWith(strPath, kTwoBackslashes, 2) ? strPath : GetUnicodePath(strPath);
    auto fail = [&](DWORD dwError, int nLine) {
      CQException e = QSystemErrorException(dwError, QSOURCEFILE, nLine, kMethod);
      e.AddValue(_T("File"), strPath.c_str());
      e.AddValue(_T("FileSentToWin32"), strSent.c_str());
      return e;
    };

    const DWORD cchNeeded = ::GetLongPathNameW(strSent.c_str(), nullptr, 0);
    if (cchNeeded == 0) throw fail(::GetLastError(), __LINE__);
    std::vector<WCHAR> buffer(static_cast<size_t>(cchNeeded) + 1, 0);
    const DWORD cch = ::GetLongPathNameW(strSent.c_str(), buffer.data(), cchNeeded + 1);
    if (cch == 0) throw fail(::GetLastError(), __LINE__);
    // The name grew between the two calls: the buffer holds no answer.
    if (cch > cchNeeded) throw fail(ERROR_INSUFFICIENT_BUFFER, __LINE__);
    CQWString strResult(buffer.data(), cch);
    RemoveUnicodePath(strResult);
    return strResult;
  });
}
