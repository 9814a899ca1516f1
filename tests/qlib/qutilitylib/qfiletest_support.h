// Shared by the tests of the buffers, strings, file operations and file: reading a CQException's
// entries back, catching one, and a fixture whose drive C: is a temporary directory, so that the
// tests use real drive paths (C:\a\b) that land below it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qsystemerror.h"
#include "support/error_entries.h"
#include "support/temp_state.h"

namespace qfiletest {

using Values = std::vector<std::pair<CQWString, CQWString>>;

// One error entry as the XML form holds it; "" where a child is missing. values are the named
// values, in order.
struct Entry {
  CQWString description, code, function, sourcefile;
  Values values;
  bool operator==(const Entry&) const = default;
};

inline void PrintTo(const Entry& e, std::ostream* os) {
  *os << ::testing::PrintToString(e.description) << " " << ::testing::PrintToString(e.code) << " "
      << ::testing::PrintToString(e.function) << " " << ::testing::PrintToString(e.sourcefile);
  for (const auto& [name, value] : e.values) {
    *os << " " << ::testing::PrintToString(name) << "=" << ::testing::PrintToString(value);
  }
}

inline std::vector<Entry> Entries(const CQException& e) {
  std::vector<Entry> entries;
  for (const testsupport::ErrorEntry& read : testsupport::ErrorEntriesOf(e)) {
    Entry entry;
    for (const auto& [name, value] : read.children) {
      if (name == _T("description")) {
        entry.description = value;
      } else if (name == _T("errorcode")) {
        entry.code = value;
      } else if (name == _T("sourcefunction")) {
        entry.function = value;
      } else if (name == _T("sourcefile")) {
        entry.sourcefile = value;
      } else if (name != _T("sourceline")) {
        entry.values.emplace_back(name, value);
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The entries without the frames the guards add.
inline std::vector<Entry> ErrorEntries(const CQException& e) {
  std::vector<Entry> entries;
  for (Entry& entry : Entries(e)) {
    if (entry.code != _T("1005")) entries.push_back(std::move(entry));
  }
  return entries;
}

template <class Body>
std::optional<CQException> Raised(Body body) {
  try {
    body();
  } catch (const CQException& e) {
    return e;
  }
  return std::nullopt;
}

inline CQWString Decimal(long long n) {
  CQWString text;
  for (const char c : std::to_string(n)) text += static_cast<WCHAR>(c);
  return text;
}

// The entry recorded for a failed system call.
inline Entry SystemEntry(DWORD dwError, LPCWSTR pszFunction, LPCWSTR pszSourceFile,
                         Values values = {}) {
  return {GetSystemErrorText(dwError), Decimal(static_cast<HRESULT>(HRESULT_FROM_WIN32(dwError))),
          pszFunction, pszSourceFile, std::move(values)};
}

// ASCII text (the temporary directories' names) as wide text.
inline CQWString Widen(const std::string& ascii) { return CQWString(ascii.begin(), ascii.end()); }

// A POSIX path in the platform's form, as the system answers it: /tmp/x is \tmp\x.
inline CQWString PlatformPath(const std::filesystem::path& path) {
  CQWString text = Widen(path.string());
  for (WCHAR& ch : text) {
    if (ch == _T('/')) ch = _T('\\');
  }
  return text;
}

inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (const int b : bytes) text.push_back(static_cast<char>(b));
  return text;
}

inline const WCHAR kFileUtilitiesSource[] = _T("qplatform\\qlib\\qutilitylib\\qfileutilities");

// Its own state root and debugger output, and drive C: below a temporary directory: C:\x is
// drive() / "x".
class DriveTest : public testsupport::StateTest {
 protected:
  const std::filesystem::path& drive() const { return drive_.path(); }

 private:
  testsupport::TempDir drive_{"qlib-files-drive"};
  testsupport::ScopedEnv drive_env_{"QCOMPAT_DRIVE_C", drive_.str()};
};

}  // namespace qfiletest
