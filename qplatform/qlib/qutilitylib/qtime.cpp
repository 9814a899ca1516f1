#include "qlib/qutilitylib/qtime.h"

#include "qcompat/base/base.h"
#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qguard.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qtime")

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace

double CQTime::GetUTCTimeAsOleDate() {
  return QGuard(_T("CQTime::GetUTCTimeAsOleDate"), QSOURCEFILE, __LINE__, [] {
    SYSTEMTIME st = {};
    GetSystemTime(&st);
    return SystemTimeToVariantTime(st);
  });
}

double CQTime::SystemTimeToVariantTime(const SYSTEMTIME& st) {
  static const WCHAR kMethod[] = _T("CQTime::SystemTimeToVariantTime");
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&] {
    // The platform's conversion takes a writable structure and drops the milliseconds, which
    // are added here with more precision than a second's resolution would keep.
    SYSTEMTIME fields = st;
    fields.wMilliseconds = 0;
    double dDate = 0;
    // Milliseconds above 999 are not refused: the formula takes them as they come, past the second.
    if (!::SystemTimeToVariantTime(&fields, &dDate)) {
      throw CQException(QERR_TIME_CONVERSION_TEXT, QERR_TIME_CONVERSION, QSOURCEFILE, __LINE__,
                        kMethod);
    }
    const double dFraction = (st.wMilliseconds + 0.5) / kMillisecondsPerDay;
    return dDate < 0 ? dDate - dFraction : dDate + dFraction;
  });
}
