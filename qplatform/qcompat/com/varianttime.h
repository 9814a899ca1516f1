// OLE dates: a double counting days since 1899-12-30 00:00, the fraction being the time of day.
// Before that day the value is negative and the fraction still counts forward from midnight
// (-1.25 is 1899-12-29 06:00).
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// Milliseconds and the day of the week are not looked at; FALSE for fields out of range.
STDAPI_(INT) SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);
// Rounded to the second; wMilliseconds is 0. FALSE outside the years 100 to 9999.
STDAPI_(INT) VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);
