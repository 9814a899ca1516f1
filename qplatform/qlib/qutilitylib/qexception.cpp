// CQException's entries and its text and XML forms; the constructor from a COM error is in
// qexceptioncomerror.cpp.
#include "qlib/qutilitylib/qexception.h"

#include <climits>
#include <utility>

namespace {

const WCHAR kRoot[] = _T("error");
const WCHAR kEntry[] = _T("errorentry");
const WCHAR kDescription[] = _T("description");
const WCHAR kErrorCode[] = _T("errorcode");
const WCHAR kSourceFile[] = _T("sourcefile");
const WCHAR kSourceLine[] = _T("sourceline");
const WCHAR kSourceFunction[] = _T("sourcefunction");
const WCHAR kFrameCode[] = _T("1005");
static_assert(QERR_STACKTRACE == 1005);

// The XML form's writer settings, fixed whatever the defaults of the XML writer become.
constexpr CQXmlWriteOptions kXmlForm{true, true, _T('"'), g_xmlDefaultEntities, 0};

LPCWSTR Text(LPCWSTR psz) { return psz ? psz : _T(""); }

CQWString IntText(int n) {
  WCHAR sz[16];
  _snwprintf(sz, sizeof sz / sizeof sz[0], _T("%d"), n);
  sz[sizeof sz / sizeof sz[0] - 1] = 0;
  return sz;
}

// The leading decimal number of text (white space and a sign allowed before it), 0 when there is
// none; out-of-range numbers saturate instead of overflowing.
int LeadingInt(const CQWString& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == _T(' ') || (text[i] >= _T('\t') && text[i] <= _T('\r'))))
    ++i;
  bool bNegative = false;
  if (i < text.size() && (text[i] == _T('-') || text[i] == _T('+'))) bNegative = text[i++] == _T('-');
  long long n = 0;
  for (; i < text.size() && text[i] >= _T('0') && text[i] <= _T('9'); ++i) {
    n = n * 10 + (text[i] - _T('0'));
    if (n > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (bNegative) n = -n;
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

}  // namespace

CQException::CQException() { InitRoot(); }

CQException::CQException(const CQException& other) : CQException() { *this = other; }

CQException& CQException::operator=(const CQException& other) {
  if (&other == this) return *this;
  InitRoot();
  for (const CQXmlNode* entry : other.m_root.FindChildren(kEntry)) m_root.AppendChildCopy(*entry);
  return *this;
}

CQException::CQException(LPCWSTR pszDescription, int nCode, LPCWSTR pszSourceFile, int nLine,
                         LPCWSTR pszFunction)
    : CQException() {
  AddEntry(pszDescription, nCode, pszSourceFile, nLine, pszFunction);
}

CQException::~CQException() = default;

void CQException::InitRoot() {
  m_root.Clear();
  m_root.SetName(kRoot);
  m_root.SetValue(_T(""));
}

CQXmlNode* CQException::AppendEntry(LPCWSTR pszDescription, int nCode) {
  auto entry = CQXmlNode::CreateElement(kEntry, _T(""));
  entry->AppendChild(CQXmlNode::CreateElement(kDescription, Text(pszDescription)));
  entry->AppendChild(CQXmlNode::CreateElement(kErrorCode, IntText(nCode)));
  return m_root.AppendChild(std::move(entry));
}

void CQException::AddEntry(LPCWSTR pszDescription, int nCode, LPCWSTR pszSourceFile, int nLine,
                           LPCWSTR pszFunction) {
  CQXmlNode* entry = AppendEntry(pszDescription, nCode);
  entry->AppendChild(CQXmlNode::CreateElement(kSourceFile, Text(pszSourceFile)));
  entry->AppendChild(CQXmlNode::CreateElement(kSourceLine, IntText(nLine)));
  entry->AppendChild(CQXmlNode::CreateElement(kSourceFunction, Text(pszFunction)));
}

const CQXmlNode* CQException::GetLastEntry(bool bSkipFrames) const {
  const auto entries = m_root.FindChildren(kEntry);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const auto codes = (*it)->FindChildren(kErrorCode);
    if (codes.empty()) continue;
    if (!bSkipFrames) return *it;
    for (const CQXmlNode* code : codes)
      if (LeadingInt(code->GetValue()) != QERR_STACKTRACE) return *it;
  }
  return nullptr;
}

CQXmlNode* CQException::LastEntry(bool bSkipFrames) {
  return const_cast<CQXmlNode*>(GetLastEntry(bSkipFrames));
}

void CQException::AddValue(LPCWSTR pszName, LPCWSTR pszText) {
  CQXmlNode* entry = LastEntry(true);
  CQWString name;
  for (LPCWSTR p = Text(pszName); *p; ++p)
    if (*p != _T(' ') && *p != _T('<') && *p != _T('&')) name.push_back(*p);
  if (entry) entry->AppendChild(CQXmlNode::CreateElement(name, Text(pszText)));
}

void CQException::AddValue(LPCWSTR pszName, int nValue) {
  AddValue(pszName, IntText(nValue).c_str());
}

HRESULT CQException::GetHResult() const {
  if (m_root.GetChildCount() == 0) return 0;
  const CQXmlNode* entry = GetLastEntry(true);
  if (!entry) return 0;
  const auto codes = entry->FindChildren(kErrorCode);
  const int nCode = codes.empty() ? 0 : LeadingInt(codes[0]->GetValue());
  return nCode < 0 ? static_cast<HRESULT>(nCode) : E_FAIL;
}

void CQException::GetDescription(CQWString& strDescription) const {
  const auto entries = m_root.FindChildren(kEntry);
  CQWString text;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    CQWString block;
    for (const CQXmlNode* child : (*it)->GetChildren()) {
      const CQWString& name = child->GetName();
      if (name == kDescription) {
        block.append(child->GetValue()).push_back(_T('\n'));
      } else if (name == kSourceFunction || name == kSourceFile || name == kSourceLine) {
        continue;
      } else if (name == kErrorCode && child->GetValue() == kFrameCode) {
        block.clear();  // frames show only in the stack trace
        break;
      } else {
        block.append(_T("\t")).append(name).append(_T(":\t")).append(child->GetValue());
        block.push_back(_T('\n'));
      }
    }
    text.append(block);
  }

  text.append(_T("\nStack trace:"));
  CQWString prevFile, prevLine, prevFunction;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    CQWString function = _T("Unknown function"), file = _T("Unknown file"), line = _T("Unknown line");
    for (const CQXmlNode* child : (*it)->GetChildren()) {
      if (child->GetName() == kSourceFunction) function = child->GetValue();
      else if (child->GetName() == kSourceFile) file = child->GetValue();
      else if (child->GetName() == kSourceLine) line = child->GetValue();
    }
    if (file != prevFile || line != prevLine || function != prevFunction)
      text.append(_T("\n\t")).append(file).append(_T("(")).append(line).append(_T(") : ")).append(function);
    prevFile = std::move(file);
    prevLine = std::move(line);
    prevFunction = std::move(function);
  }
  text.push_back(_T('\n'));

  strDescription.clear();
  strDescription.reserve(text.size());
  for (const WCHAR c : text) {
    strDescription.push_back(c);
    if (c == _T('%')) strDescription.push_back(c);
  }
}

void CQException::GetXML(CQWString& strXML) const { strXML = m_root.GetXML(kXmlForm); }

void CQException::SetXML(LPCWSTR pszXML) {
  const LPCWSTR psz = Text(pszXML);
  Parse(psz, wcslen(psz));
}

void CQException::SetXML(const CQWString& strXML) { Parse(strXML.c_str(), strXML.size()); }

void CQException::Parse(LPCWSTR pszXML, size_t cchXML) {
  CQXmlParseInfo info;
  info.bTrimValues = false;
  info.bDecodeEntities = true;
  info.pEntities = g_xmlDefaultEntities;
  info.chEscape = 0;
  info.bForceParse = false;
  m_root.Load(pszXML, cchXML, &info);  // errors keep the partial tree
}
