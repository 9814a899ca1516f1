#include "qlib/qutilitylib/qxmlentitycoder.h"

#include <algorithm>

namespace {

size_t ReferenceLength(const CQXmlEntity& row) { return static_cast<size_t>(std::clamp(row.nReferenceLength, 0, 9)); }

}  // namespace

CQXmlEntityCoder::CQXmlEntityCoder(const CQXmlEntity* pEntities) : m_pEntities(pEntities) {
  if (!pEntities) return;
  for (const CQXmlEntity* row = pEntities; row->chEntity; ++row) {
    if (row->chEntity < kAscii) {
      if (!m_encodeAscii[row->chEntity]) m_encodeAscii[row->chEntity] = row;
    } else {
      m_anyBeyondAscii = true;
    }
    if (ReferenceLength(*row) == 0) continue;
    const WCHAR first = row->szReference[0];
    if (first < kAscii) m_referenceStartAscii[first] = true;
    else m_anyBeyondAscii = true;
  }
}

const CQXmlEntity* CQXmlEntityCoder::RowFor(WCHAR c) const {
  if (c < kAscii) return m_encodeAscii[c];
  if (!m_anyBeyondAscii) return nullptr;
  for (const CQXmlEntity* row = m_pEntities; row->chEntity; ++row)
    if (row->chEntity == c) return row;
  return nullptr;
}

size_t CQXmlEntityCoder::FindReferenceStart(CQWStringView text, size_t from) const {
  if (!m_pEntities) return CQWStringView::npos;
  for (size_t i = from; i < text.size(); ++i) {
    const WCHAR c = text[i];
    if (c < kAscii) {
      if (m_referenceStartAscii[c]) return i;
    } else if (m_anyBeyondAscii) {
      for (const CQXmlEntity* row = m_pEntities; row->chEntity; ++row)
        if (ReferenceLength(*row) > 0 && row->szReference[0] == c) return i;
    }
  }
  return CQWStringView::npos;
}

void CQXmlEntityCoder::AppendEncoded(CQWString& out, CQWStringView text) const {
  if (!m_pEntities) {
    out.append(text);
    return;
  }
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const CQXmlEntity* row = RowFor(text[i]);
    if (!row) continue;
    out.append(text.data() + copied, i - copied);
    out.append(row->szReference, ReferenceLength(*row));
    copied = i + 1;
  }
  out.append(text.data() + copied, text.size() - copied);
}

void CQXmlEntityCoder::AppendDecoded(CQWString& out, CQWStringView text) const {
  size_t copied = 0;
  for (size_t i = FindReferenceStart(text, 0); i < text.size(); i = FindReferenceStart(text, i)) {
    const CQXmlEntity* match = nullptr;
    for (const CQXmlEntity* row = m_pEntities; row->chEntity && !match; ++row) {
      const size_t length = ReferenceLength(*row);
      if (length > 0 && text.compare(i, length, CQWStringView(row->szReference, length)) == 0) match = row;
    }
    if (!match) {
      ++i;
      continue;
    }
    out.append(text.data() + copied, i - copied);
    out.push_back(match->chEntity);
    i += ReferenceLength(*match);
    copied = i;
  }
  out.append(text.data() + copied, text.size() - copied);
}
