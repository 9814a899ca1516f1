#include "qlib/qutilitylib/qbuf.h"

#include <cstring>

#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qlogging.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qbuf")

void CQBuf::Copy(const void* pSource, int nLength) {
  static const WCHAR kMethod[] = _T("CQBuf::Copy");
  QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    Free();
    if (nLength < 1) return;
    Alloc(nLength);
    try {
      QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
        // A missing source is the fault a copy from a bad pointer would be; it is reported, not
        // turned into a crash.
        if (!pSource) {
          throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE,
                            __LINE__, kMethod);
        }
        CQLockHolder holder(*this);
        std::memcpy(GetBuffer(), pSource, static_cast<size_t>(nLength));
      });
    } catch (const CQException& e) {
      CQWString strText;
      e.GetDescription(strText);
      CQLogging::Log(CQLogLevel(QLOG_WARNING, false), _T("CQBuf::Copy- %s\n"), strText.c_str());
    }
  });
}
