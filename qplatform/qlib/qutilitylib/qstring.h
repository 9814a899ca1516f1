// CQStringHelper: the text conversions the system shares: wide text to UTF-8 bytes, integers to
// decimal text, line breaks to CR LF. Stateless; any thread. Only StringToMultiByte raises (source
// file qplatform\qlib\qutilitylib\qstring).
#pragma once

#include "qcompat/base/base.h"
#include "qlib/qutilitylib/qwstring.h"

class CQBuf;

class CQStringHelper {
 public:
  CQStringHelper() = delete;

  // Replaces the buffer's contents by the UTF-8 bytes of the text, without a terminating NUL; an
  // empty text leaves the buffer empty. A failed conversion raises the system's error.
  static void StringToMultiByte(const CQWString& strText, CQBuf& buffer);
  // The decimal text ("%d").
  static CQWString IntToString(int nValue);
  // A copy in which every line break (CR LF, a lone CR, a lone LF) is one CR LF.
  static CQWString ConvertNewlinesTo(const CQWString& strText);
};

// The text followed by the decimal text of the number.
CQWString AppendInt(const CQWString& strText, int nValue);
