#include "win32_test_support.h"

#include <atomic>

namespace win32test {

CQWString UniqueName(LPCWSTR pszPrefix) {
  static std::atomic<int> counter{0};
  WCHAR sz[64] = {};
  _snwprintf(sz, 64, _T("-%lu-%d"), static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1));
  const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = pInfo ? pInfo->name() : "none";
  return CQWString(pszPrefix) + CQWString(test.begin(), test.end()) + sz;
}

std::string Narrow(const CQWString& strText) {
  if (strText.empty()) return std::string();
  const int cch = static_cast<int>(strText.size());
  const int cb = WideCharToMultiByte(CP_UTF8, 0, strText.data(), cch, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(cb > 0 ? cb : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, strText.data(), cch, narrow.data(), cb, nullptr, nullptr);
  return narrow;
}

namespace {

// Deletes the folder's files and folders, then the folder.
void RemoveTree(const CQWString& strPath) {
  WIN32_FIND_DATAW data;
  const HANDLE hFind = FindFirstFileW((strPath + _T("\\*")).c_str(), &data);
  if (hFind != INVALID_HANDLE_VALUE) {
    do {
      const CQWString name = data.cFileName;
      if (name == _T(".") || name == _T("..")) continue;
      const CQWString child = strPath + _T("\\") + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(hFind, &data));
    FindClose(hFind);
  }
  RemoveDirectoryW(strPath.c_str());
}

}  // namespace

TempFolder::TempFolder() {
  WCHAR szTemp[MAX_PATH + 1] = {};
  const DWORD cch = GetTempPathW(MAX_PATH + 1, szTemp);
  m_strPath = CQWString(szTemp, cch) + UniqueName(_T("kevent-"));
  EXPECT_TRUE(CreateDirectoryW(m_strPath.c_str(), nullptr)) << Narrow(m_strPath);
}

TempFolder::~TempFolder() { RemoveTree(m_strPath); }

ScratchKey::ScratchKey()
    : m_strSubKey(_T("Software\\KEventWin32Test\\") + UniqueName(_T("key-"))),
      m_strPath(_T("HKEY_CURRENT_USER\\") + m_strSubKey) {}

ScratchKey::~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, m_strSubKey.c_str()); }

}  // namespace win32test
