// CQXmlNode::Load: the lenient parser. Every scan is bounded by the end of the text, so input
// from another component (cut short, or hostile) can stop the parse but never be read past.
#include <utility>

#include "qlib/qutilitylib/qxmlnode.h"

namespace {

bool IsSpace(WCHAR c) {
  return c == _T(' ') || c == _T('\t') || c == _T('\r') || c == _T('\n') || c == _T('\v') ||
         c == _T('\f');
}

LPCWSTR SkipSpace(LPCWSTR p, LPCWSTR end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

// The first character of set (a literal) at or after p, or null when the text ends first. The
// set is known where it is called, so the comparisons unroll.
template <size_t N>
LPCWSTR FindAny(LPCWSTR p, LPCWSTR end, const WCHAR (&set)[N]) {
  for (; p < end; ++p)
    for (size_t k = 0; k + 1 < N; ++k)
      if (*p == set[k]) return p;
  return nullptr;
}

LPCWSTR FindText(LPCWSTR p, LPCWSTR end, CQWStringView text) {
  const CQWStringView rest(p, static_cast<size_t>(end - p));
  const size_t at = rest.find(text);
  return at == CQWStringView::npos ? nullptr : p + at;
}

bool StartsWith(LPCWSTR p, LPCWSTR end, CQWStringView text) {
  return static_cast<size_t>(end - p) >= text.size() &&
         CQWStringView(p, text.size()) == text;
}

bool IsBlank(const CQWString& text) {
  for (const WCHAR c : text)
    if (!IsSpace(c)) return false;
  return true;
}

// The source range [b, e) with the info's trimming applied.
void Trim(LPCWSTR& b, LPCWSTR& e, const CQXmlParseInfo& info) {
  if (!info.bTrimValues) return;
  b = SkipSpace(b, e);
  while (e > b && IsSpace(e[-1])) --e;
}

// Sets target from the source range [b, e) with the info's trimming and escape character, and
// decodes entities with coder when bDecode; a range that is empty (after trimming) leaves target
// unchanged. Without an escape character the text is copied once, decoded on the way.
void SetText(CQWString& target, LPCWSTR b, LPCWSTR e, const CQXmlParseInfo& info, const CQXmlEntityCoder& coder,
             bool bDecode) {
  Trim(b, e, info);
  if (e - b < 1) return;
  const CQWStringView range(b, static_cast<size_t>(e - b));
  if (!info.chEscape) {
    if (bDecode && coder.MayDecode(range)) {
      target.clear();
      coder.AppendDecoded(target, range);
    } else {
      target.assign(range);
    }
    return;
  }
  // The escape character is dropped first; what it leaves is then decoded like any text.
  CQWString text;
  text.reserve(range.size());
  for (LPCWSTR p = b; p < e; ++p) {
    if (*p == info.chEscape && ++p == e) break;
    text.push_back(*p);
  }
  if (bDecode && coder.MayDecode(text)) {
    target.clear();
    coder.AppendDecoded(target, text);
  } else {
    target = std::move(text);
  }
}

void RecordError(CQXmlParseInfo& info, LPCWSTR pPosition, int nCode, CQWString text) {
  if (info.bError) return;
  info.bError = true;
  info.pErrorPosition = pPosition;
  info.nErrorCode = nCode;
  info.strErrorText = std::move(text);
}

// Reads one attribute of owner starting at its name; returns the position after it, or null when
// the text ends inside it (error 4 when it ends inside the name).
LPCWSTR ReadAttribute(CQXmlNode& owner, LPCWSTR p, LPCWSTR end, CQXmlParseInfo& info, const CQXmlEntityCoder& coder) {
  const LPCWSTR nameEnd = FindAny(p, end, _T(" ="));
  if (!nameEnd) {
    RecordError(info, p, QXML_ERROR_ATTRIBUTE,
                CQWString(_T("<")) + owner.GetName() + _T("> attribute has error "));
    return nullptr;
  }
  CQXmlAttribute* attribute = owner.AddAttribute(CQWStringView(), CQWStringView());
  SetText(attribute->strName, p, nameEnd, info, coder, false);
  p = SkipSpace(nameEnd, end);
  if (p == end || *p != _T('=')) return p;
  p = SkipSpace(p + 1, end);
  if (p == end) return nullptr;
  if (*p == _T('"') || *p == _T('\'')) {
    const WCHAR quote = *p;
    const LPCWSTR valueBegin = ++p;
    while (p < end && *p != quote) {
      if (info.chEscape && *p == info.chEscape && p + 1 < end) ++p;
      ++p;
    }
    if (p == end) return nullptr;
    SetText(attribute->strValue, valueBegin, p, info, coder, true);
    return p + 1;
  }
  const LPCWSTR valueEnd = FindAny(p, end, _T(" >"));
  if (!valueEnd) return nullptr;
  SetText(attribute->strValue, p, valueEnd, info, coder, true);
  return valueEnd;  // the " " or ">" belongs to the element
}

}  // namespace

LPCWSTR CQXmlNode::Load(LPCWSTR pszText, size_t cchText, CQXmlParseInfo* pInfo) {
  CQXmlParseInfo defaults;
  if (!pszText) {
    Clear();
    return nullptr;
  }
  CQXmlParseInfo& info = pInfo ? *pInfo : defaults;
  const CQXmlEntityCoder coder(info.bDecodeEntities ? info.pEntities : nullptr);
  return LoadAt(pszText, pszText + cchText, info, coder, 1);
}

LPCWSTR CQXmlNode::Load(LPCWSTR pszText, CQXmlParseInfo* pInfo) {
  return Load(pszText, pszText ? wcslen(pszText) : 0, pInfo);
}

// A processing instruction at p ("<?"); returns the position after its end, or null when the
// text ends inside it. It joins the document, if any; a lone ">" also ends it.
LPCWSTR CQXmlNode::LoadInstruction(LPCWSTR p, LPCWSTR end, CQXmlParseInfo& info, const CQXmlEntityCoder& coder) {
  const LPCWSTR nameBegin = p + 2;
  const LPCWSTR nameEnd = FindAny(nameBegin, end, _T(" ?>"));
  if (!nameEnd) return nullptr;
  auto instruction = std::make_unique<CQXmlNode>();
  instruction->m_nKind = QXML_PROCESSING_INSTRUCTION;
  SetText(instruction->m_strName, nameBegin, nameEnd, info, coder, false);
  p = nameEnd;
  for (;;) {
    p = SkipSpace(p, end);
    if (p == end) return nullptr;
    if (StartsWith(p, end, _T("?>"))) {
      p += 2;
      break;
    }
    if (*p == _T('>')) {
      ++p;
      break;
    }
    if (*p == _T('?')) {
      ++p;
      continue;
    }
    p = ReadAttribute(*instruction, p, end, info, coder);
    if (!p) return nullptr;
  }
  if (m_pDocument) m_pDocument->AppendChild(std::move(instruction));
  return p;
}

LPCWSTR CQXmlNode::LoadAt(LPCWSTR p, LPCWSTR end, CQXmlParseInfo& info, const CQXmlEntityCoder& coder,
                          int nDepth) {
  Clear();

  // The prolog and the special nodes before the element.
  for (;;) {
    p = FindAny(p, end, _T("<"));
    if (!p) return nullptr;
    if (StartsWith(p, end, _T("</"))) return p;  // the caller is looking at its closing tag
    if (StartsWith(p, end, _T("<?"))) {
      p = LoadInstruction(p, end, info, coder);
      if (!p) return nullptr;
      continue;
    }
    const bool bComment = StartsWith(p, end, _T("<!--"));
    if (!bComment && !StartsWith(p, end, _T("<![CDATA["))) break;
    const LPCWSTR valueBegin = p + (bComment ? 4 : 9);
    const LPCWSTR valueEnd = FindText(valueBegin, end, bComment ? _T("-->") : _T("]]>"));
    if (!valueEnd) return nullptr;
    if (CQXmlNode* host = m_pParent ? m_pParent : m_pDocument) {
      auto special = std::make_unique<CQXmlNode>();
      special->m_nKind = bComment ? QXML_COMMENT : QXML_CDATA;
      special->m_strName = bComment ? _T("#COMMENT") : _T("#CDATA");
      special->m_strValue.assign(valueBegin, valueEnd);
      host->AppendChild(std::move(special));
    }
    p = valueEnd + 3;
    if (m_pParent && m_pParent->m_nKind == QXML_ELEMENT) return p;  // the parent reads on
  }

  if (nDepth > QXML_MAX_DEPTH) {
    RecordError(info, p, QXML_ERROR_TOO_DEEP, _T("Elements are nested deeper than 256 levels."));
    return nullptr;
  }
  if (info.pElementStarts) info.pElementStarts->push_back(p);

  const LPCWSTR nameEnd = FindAny(p + 1, end, _T(" />\t\r\n"));
  if (!nameEnd) return nullptr;
  SetText(m_strName, p + 1, nameEnd, info, coder, false);

  for (p = nameEnd;;) {
    p = SkipSpace(p, end);
    if (p == end) return nullptr;
    if (*p == _T('>') || *p == _T('/')) break;
    p = ReadAttribute(*this, p, end, info, coder);
    if (!p) return nullptr;
  }

  if (*p == _T('/')) {
    if (StartsWith(p, end, _T("/>"))) return p + 2;
    RecordError(info, p, QXML_ERROR_NOT_CLOSED, _T("Element must be closed."));
    return nullptr;
  }

  ++p;  // past ">"
  const auto readValue = [&](bool bFirstMessage) {
    const LPCWSTR next = FindAny(p, end, _T("<"));
    if (!next) {
      RecordError(info, p, QXML_ERROR_CLOSING_TAG,
                  (bFirstMessage ? m_strName + _T(" must be closed with </")
                                 : CQWString(_T("it must be closed with </"))) +
                      m_strName + _T(">"));
      return false;
    }
    SetText(m_strValue, p, next, info, coder, true);
    p = next;
    return true;
  };
  if (IsBlank(m_strValue) && !readValue(true)) return nullptr;

  while (p < end) {
    // A child loaded at "</" would stop there at once, nameless; no need to build it.
    if (!StartsWith(p, end, _T("</"))) {
      auto child = std::make_unique<CQXmlNode>();
      child->m_pParent = this;
      child->m_pDocument = m_pDocument;
      child->m_nKind = m_nKind;
      const LPCWSTR next = child->LoadAt(p, end, info, coder, nDepth + 1);
      if (!child->m_strName.empty()) AppendChild(std::move(child));
      if (!next) return nullptr;
      p = next;
    }

    if (StartsWith(p, end, _T("</"))) {
      const LPCWSTR closeBegin = SkipSpace(p + 2, end);
      const LPCWSTR closeEnd = FindAny(closeBegin, end, _T(" >"));
      if (!closeEnd) {
        RecordError(info, p, QXML_ERROR_CLOSING_TAG,
                    CQWString(_T("it must be closed with </")) + m_strName + _T(">"));
        return nullptr;
      }
      // Compared in place when there is no escape character to drop: no copy of the name.
      if (!info.chEscape) {
        LPCWSTR b = closeBegin, e = closeEnd;
        Trim(b, e, info);
        const CQWStringView name = e > b ? CQWStringView(b, static_cast<size_t>(e - b)) : CQWStringView();
        if (name == m_strName) return closeEnd + 1;
      }
      CQWString closing;
      SetText(closing, closeBegin, closeEnd, info, coder, false);
      if (closing == m_strName) return closeEnd + 1;
      if (!info.bForceParse) {
        RecordError(info, p, QXML_ERROR_NOT_WELL_FORMED,
                    CQWString(_T("'<")) + m_strName + _T("> ... </") + closing +
                        _T(">' is not wel-formed."));
        return nullptr;
      }
      p = closeEnd + 1;
    } else if (p < end && *p != _T('<') && IsBlank(m_strValue) && !readValue(false)) {
      return nullptr;
    }
  }
  return end;  // the text ended before the closing tag: what was read stands
}
