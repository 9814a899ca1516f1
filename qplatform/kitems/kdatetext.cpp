// Dates to and from calendar text, with the proleptic Gregorian day count of the civil calendar.
#include "kdatetext.h"

#include <cmath>
#include <cstring>

#include "knumbertext.h"

namespace {

// Days from 1970-01-01 to a date of the civil calendar, and back (exact for every year here).
long long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<long long>(era) * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = static_cast<int>(z - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

const long long kDayZero = DaysFromCivil(1899, 12, 30);

struct SKDateParts {
  int year, month, day, hour, minute, second;
};

// The calendar parts of a date, rounded to the nearest second; false outside the years 100 to
// 9999 and for NaN.
bool PartsOf(DATE date, SKDateParts& parts) {
  if (!(date > -657435.0 && date < 2958466.0)) return false;
  const double whole = std::trunc(date);
  long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
  long long civil = kDayZero + static_cast<long long>(whole);
  if (seconds == 86400) {  // rounded up to the next midnight
    seconds = 0;
    ++civil;
  }
  CivilFromDays(civil, parts.year, parts.month, parts.day);
  if (parts.year < 100 || parts.year > 9999) return false;
  parts.hour = static_cast<int>(seconds / 3600);
  parts.minute = static_cast<int>(seconds / 60 % 60);
  parts.second = static_cast<int>(seconds % 60);
  return true;
}

void AppendDigits(CQWString& text, int n, int nDigits) {
  WCHAR digits[4];
  for (int i = nDigits - 1; i >= 0; --i, n /= 10) digits[i] = static_cast<WCHAR>(_T('0') + n % 10);
  text.append(digits, static_cast<size_t>(nDigits));
}

CQWString Format(const SKDateParts& parts, WCHAR separator, bool bAlwaysTime) {
  CQWString text;
  AppendDigits(text, parts.year, 4);
  text.push_back(_T('-'));
  AppendDigits(text, parts.month, 2);
  text.push_back(_T('-'));
  AppendDigits(text, parts.day, 2);
  if (bAlwaysTime || parts.hour || parts.minute || parts.second) {
    text.push_back(separator);
    AppendDigits(text, parts.hour, 2);
    text.push_back(_T(':'));
    AppendDigits(text, parts.minute, 2);
    text.push_back(_T(':'));
    AppendDigits(text, parts.second, 2);
  }
  return text;
}

// The digits at text[at] (exactly n of them) as a number; -1 when they are not digits.
int Digits(CQWStringView text, size_t at, size_t n) {
  int value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < _T('0') || text[i] > _T('9')) return -1;
    value = value * 10 + (text[i] - _T('0'));
  }
  return value;
}

bool ParseCalendar(CQWStringView text, DATE& date) {
  if (text.size() != 10 && text.size() != 19) return false;
  if (text[4] != _T('-') || text[7] != _T('-')) return false;
  const int y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
  if (y < 100 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  int seconds = 0;
  if (text.size() == 19) {
    if (text[10] != _T('T') || text[13] != _T(':') || text[16] != _T(':')) return false;
    const int hh = Digits(text, 11, 2), mm = Digits(text, 14, 2), ss = Digits(text, 17, 2);
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
    seconds = (hh * 60 + mm) * 60 + ss;
  }
  const long long days = DaysFromCivil(y, m, d) - kDayZero;
  const double fraction = seconds / 86400.0;
  date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

}  // namespace

CQWString KDateText(const DATE& date) {
  SKDateParts parts;
  if (PartsOf(date, parts)) {
    CQWString text = Format(parts, _T('T'), false);
    DATE back = 0;
    if (ParseCalendar(text, back) && std::memcmp(&back, &date, sizeof date) == 0) return text;
  }
  return KDoubleText(date);
}

bool KParseDate(CQWStringView text, DATE& date) { return ParseCalendar(text, date) || KParseDouble(text, date); }

CQWString KDateDisplay(const DATE& date) {
  SKDateParts parts;
  return PartsOf(date, parts) ? Format(parts, _T(' '), false) : KDoubleText(date);
}
