// Shared by the checks of the Windows program: a folder and a registry key of the test's own,
// removed with everything in them when the test ends, and narrow views of wide text for messages.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qcompat/base/base.h"
#include "qcompat/registry/registry.h"
#include "qlib/qutilitylib/qwstring.h"

namespace win32test {

// Unique to this test in this process: the test's name, the process and a counter.
CQWString UniqueName(LPCWSTR pszPrefix);

// UTF-8, for assertion messages and comparisons with narrow literals.
std::string Narrow(const CQWString& strText);

// A new folder below the platform's temporary folder; removed with its content by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const CQWString& Path() const { return m_strPath; }
  // The path of a file in the folder.
  CQWString File(LPCWSTR pszName) const { return m_strPath + _T("\\") + pszName; }

 private:
  CQWString m_strPath;
};

// HKEY_CURRENT_USER\Software\KEventWin32Test\<unique>, deleted with its tree by the destructor.
class ScratchKey {
 public:
  ScratchKey();
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  // The key's path as QLib names it: HKEY_CURRENT_USER\Software\...
  const CQWString& Path() const { return m_strPath; }
  // The same below HKEY_CURRENT_USER, for the platform's calls.
  const CQWString& SubKey() const { return m_strSubKey; }

 private:
  CQWString m_strSubKey;
  CQWString m_strPath;
};

}  // namespace win32test
