// Dates as the XML form and the text form write them. A DATE is a day number since 1899-12-30
// whose fraction is the time of day (for days before it, the fraction still counts forward from
// midnight: -1.25 is 1899-12-29 06:00). The XML form writes "YYYY-MM-DD" or
// "YYYY-MM-DDThh:mm:ss" when that text reads back to the very same bits, and the day number as a
// real otherwise (fractions of a second, dates outside the years 100 to 9999, NaN, negative zero).
#pragma once

#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qwstring.h"

// By reference, as the reals of knumbertext.h: a NaN date keeps its bits.
CQWString KDateText(const DATE& date);
// Either form KDateText writes.
bool KParseDate(CQWStringView text, DATE& date);
// "YYYY-MM-DD hh:mm:ss" rounded to the second (or the day number when out of range), for the
// one-line text form.
CQWString KDateDisplay(const DATE& date);
