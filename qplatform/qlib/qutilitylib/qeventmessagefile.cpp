#include "qlib/qutilitylib/qeventmessagefile.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "qcompat/fs/fs.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qfileutilities.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qhandle.h"
#include "qlib/qutilitylib/qstring.h"
#include "qlib/qutilitylib/qsystemerrorentry.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qeventmessagefile")

namespace {

// Unique to this thread of this process, so that writers of the same file at the same time never
// share a temporary file.
CQWString TemporaryNameFor(const CQWString& strPath) {
  return strPath + _T(".") + CQStringHelper::IntToString(static_cast<int>(::GetCurrentProcessId())) + _T("-") +
         CQStringHelper::IntToString(static_cast<int>(::GetCurrentThreadId())) + _T(".tmp");
}

// Removes the file itself (a link, not what it names); a missing file is no failure.
void RemoveQuietly(const CQWString& strPath) noexcept {
  ::DeleteFileW(CQFileUtilities::GetUnicodePath(strPath).c_str());
}

struct CQLocalFree {
  void operator()(void* pv) const noexcept { ::LocalFree(pv); }
};

// Whether the open file's owner is the account this process runs as.
bool IsOwnedByThisAccount(HANDLE hFile) {
  PSID pOwner = nullptr;
  PSECURITY_DESCRIPTOR pDescriptor = nullptr;
  if (::GetSecurityInfo(hFile, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &pOwner, nullptr, nullptr, nullptr,
                        &pDescriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, CQLocalFree> descriptor(pDescriptor);
  HANDLE hToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) return false;
  const CQHandle token(hToken);
  DWORD cbUser = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &cbUser);
  std::vector<BYTE> user(cbUser);
  if (user.empty() || !::GetTokenInformation(token.Get(), TokenUser, user.data(), cbUser, &cbUser)) return false;
  return ::EqualSid(pOwner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid) != FALSE;
}

// What a file found under the name holds, and whose it is; both false when it cannot be read.
struct CFoundFile {
  bool bHoldsBytes = false;
  bool bOwnedByThisAccount = false;
};

CFoundFile Examine(const CQWString& strPath, const BYTE* pBytes, DWORD cbBytes) noexcept {
  try {
    const CQHandle hFile(::CreateFileW(CQFileUtilities::GetUnicodePath(strPath).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!hFile) return {};
    // One byte more than expected, to see a longer file as different.
    std::vector<BYTE> content(static_cast<size_t>(cbBytes) + 1);
    DWORD cbTotal = 0;
    while (cbTotal < content.size()) {
      DWORD cbRead = 0;
      if (!::ReadFile(hFile.Get(), content.data() + cbTotal, static_cast<DWORD>(content.size()) - cbTotal, &cbRead,
                      nullptr)) {
        return {};
      }
      if (cbRead == 0) break;
      cbTotal += cbRead;
    }
    CFoundFile found;
    found.bHoldsBytes = cbTotal == cbBytes && (cbBytes == 0 || std::memcmp(content.data(), pBytes, cbBytes) == 0);
    found.bOwnedByThisAccount = IsOwnedByThisAccount(hFile.Get());
    return found;
  } catch (...) {
    return {};
  }
}

}  // namespace

bool QFileHoldsBytes(const CQWString& strPath, const BYTE* pBytes, DWORD cbBytes) noexcept {
  return Examine(strPath, pBytes, cbBytes).bHoldsBytes;
}

void QEnsureFileBytes(const CQWString& strPath, const BYTE* pBytes, DWORD cbBytes,
                      const QWriteFileBytes& writeBytes) {
  static const WCHAR kMethod[] = _T("QEnsureFileBytes");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    const CFoundFile found = Examine(strPath, pBytes, cbBytes);
    if (found.bHoldsBytes && found.bOwnedByThisAccount) return;
    if (cbBytes > static_cast<DWORD>(INT_MAX)) {
      throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE, __LINE__, kMethod);
    }

    const CQWString strTemporary = TemporaryNameFor(strPath);
    try {
      // Left over from a process that died while writing: this thread's name, so no one else's.
      RemoveQuietly(strTemporary);
      {
        CQFile file;
        file.OpenEx(_O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, strTemporary);
        const int cbWritten = writeBytes ? writeBytes(file, pBytes, static_cast<int>(cbBytes))
                                         : file.WriteBytes(pBytes, static_cast<int>(cbBytes));
        if (cbWritten != static_cast<int>(cbBytes)) {
          CQException e = QSystemErrorException(ERROR_WRITE_FAULT, QSOURCEFILE, __LINE__, kMethod);
          e.AddValue(_T("File"), strPath.c_str());
          e.AddValue(_T("Written"), cbWritten);
          throw e;
        }
      }  // closed here: an open file cannot be renamed away
      if (!::MoveFileExW(CQFileUtilities::GetUnicodePath(strTemporary).c_str(),
                         CQFileUtilities::GetUnicodePath(strPath).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        CQException e = QSystemErrorException(::GetLastError(), QSOURCEFILE, __LINE__, kMethod);
        e.AddValue(_T("File"), strPath.c_str());
        throw e;
      }
    } catch (...) {
      RemoveQuietly(strTemporary);
      // Another writer may have put the image there meanwhile; that one stays.
      if (!QFileHoldsBytes(strPath, pBytes, cbBytes)) RemoveQuietly(strPath);
      throw;
    }
  });
}
