// kevent --log-file: for one run, the component's log file and a file threshold that records every
// level, written into the logging configuration before the component reads it; what was there
// before is put back when the holder goes (values removed, and keys this run made deleted).
#pragma once

#include <vector>

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qwstring.h"

namespace kevent {

class CLogFileOverride {
 public:
  // An empty path changes nothing. A failing registry write throws SFailure.
  explicit CLogFileOverride(const CQWString& strFile);
  ~CLogFileOverride();
  CLogFileOverride(const CLogFileOverride&) = delete;
  CLogFileOverride& operator=(const CLogFileOverride&) = delete;

 private:
  struct SSaved {
    LPCWSTR pszName;
    bool bPresent;
    DWORD dwType;
    std::vector<BYTE> data;
  };
  std::vector<SSaved> m_saved;
  CQWString m_strCreatedKey;  // the outermost key this run made, below HKEY_CURRENT_USER; empty: none
};

}  // namespace kevent
