// CQXmlEntityCoder: one entity table made ready for coding text in one pass. Built once per
// document written or parsed, so that neither direction scans the table for every character:
// runs of text that need nothing are copied whole, and a character is looked up directly.
//
// Contract: the table must outlive the coder; a null table codes nothing (text is copied as it
// is). Encoding replaces each character that has a row by the first such row's reference;
// decoding replaces each reference by its character, trying the rows in order at each position,
// and never tries an empty reference (it would match without consuming anything). Immutable after
// construction: any number of threads may use one coder.
#pragma once

#include <cstdint>

#include "qlib/qutilitylib/qwstring.h"
#include "qlib/qutilitylib/qxmlentity.h"

class CQXmlEntityCoder {
 public:
  explicit CQXmlEntityCoder(const CQXmlEntity* pEntities);

  void AppendEncoded(CQWString& out, CQWStringView text) const;
  void AppendDecoded(CQWString& out, CQWStringView text) const;
  // Whether decoding would change text at all: whether a reference may begin in it.
  bool MayDecode(CQWStringView text) const { return FindReferenceStart(text, 0) != CQWStringView::npos; }

 private:
  static constexpr WCHAR kAscii = 128;

  // The position of the next character at or after `from` that some row's reference begins with.
  size_t FindReferenceStart(CQWStringView text, size_t from) const;
  // The first row for character c, null when it has none.
  const CQXmlEntity* RowFor(WCHAR c) const;

  const CQXmlEntity* m_pEntities;
  // ASCII characters: their first row (encoding) and whether a reference begins with them
  // (decoding). Rows beyond ASCII are found by scanning the table, which only they need.
  const CQXmlEntity* m_encodeAscii[kAscii] = {};
  bool m_referenceStartAscii[kAscii] = {};
  bool m_anyBeyondAscii = false;  // some row's character or reference start is not ASCII
};
