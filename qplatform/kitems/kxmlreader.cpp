// The XML reader. CQXmlNode parses leniently and keeps no positions, so the reader checks the
// tree strictly and maps each element back to the place it started (CQXmlParseInfo's element
// starts, in document order, matched to the tree walked in that order).
#include "kxmlreader.h"

#include <vector>

#include "kitemserrors.h"
#include "knumbertext.h"
#include "kvaluetext.h"
#include "kxmlescape.h"
#include "kxmlformat.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qxmlnode.h"

#define QSOURCEFILE _T("qplatform\\kitems\\kxmlreader")

namespace {

bool IsXmlSpace(WCHAR c) { return c == _T(' ') || c == _T('\t') || c == _T('\r') || c == _T('\n'); }

bool IsBlank(CQWStringView text) {
  for (const WCHAR c : text)
    if (!IsXmlSpace(c)) return false;
  return true;
}

bool StartsWith(LPCWSTR p, LPCWSTR end, CQWStringView text) {
  return static_cast<size_t>(end - p) >= text.size() && CQWStringView(p, text.size()) == text;
}

// A text for an error description: quoted, and cut when long.
CQWString Quoted(CQWStringView text) {
  constexpr size_t kMax = 40;
  if (text.size() <= kMax) return _T("\"") + CQWString(text) + _T("\"");
  return _T("\"") + CQWString(text.substr(0, kMax)) + _T("...\"");
}

const WCHAR kValueElements[] =
    _T("i1, i2, i4, i8, int, ui1, ui2, ui4, ui8, uint, r4, r8, cy, decimal, date, bool, bstr, error, empty, null, ")
    _T("item or enum");

class CKXmlReader {
 public:
  explicit CKXmlReader(CQWStringView xml) : m_text(xml) {
    // The text is read with one blank after it, so that an element left open at the very end
    // cannot pass for one closed there: the parser then finds no closing tag and fails.
    m_text.push_back(_T(' '));
  }

  SKItemContent ReadItem() {
    const CQXmlNode& root = Parse(true);
    return Item(root, Next(), nullptr);
  }

  std::vector<CKValue> ReadEnum() {
    const CQXmlNode& root = Parse(false);
    return Enum(root, Next(), nullptr);
  }

 private:
  LPCWSTR Begin() const { return m_text.c_str(); }
  LPCWSTR End() const { return m_text.c_str() + m_text.size() - 1; }  // before the blank

  [[noreturn]] void Fail(LPCWSTR at, int nCode, const CQWString& strWhat, int nLine) const {
    int nTextLine = 1, nColumn = 1;
    for (LPCWSTR p = Begin(); p < at && p < End(); ++p) {
      if (*p == _T('\n') || (*p == _T('\r') && (p + 1 >= End() || p[1] != _T('\n')))) {
        ++nTextLine;
        nColumn = 1;
      } else if (*p != _T('\r')) {
        ++nColumn;
      }
    }
    const CQWString description = _T("Line ") + KSignedText(nTextLine) + _T(", column ") + KSignedText(nColumn) +
                                  _T(" of the XML text: ") + strWhat;
    CQException exception(description.c_str(), nCode, QSOURCEFILE, nLine, _T("CKXmlReader::Read"));
    exception.AddValue(_T("Line"), nTextLine);
    exception.AddValue(_T("Column"), nColumn);
    throw exception;
  }

  const CQXmlNode& Parse(bool bItem) {
    CQXmlParseInfo info;
    info.bDecodeEntities = false;  // the reader undoes its own escapes, character references included
    info.pElementStarts = &m_starts;
    const LPCWSTR next = m_root.Load(m_text.c_str(), m_text.size(), &info);
    const LPCWSTR wanted =
        bItem ? _T("an item's XML form is an <item> element") : _T("an enumeration's XML form is an <enum> element");
    if (info.bError) Fail(info.pErrorPosition, KERR_XML_SYNTAX, SyntaxError(info), __LINE__);
    if (m_starts.empty())
      Fail(Begin(), KERR_XML_SYNTAX, CQWString(_T("there is no element; ")) + wanted + _T("."), __LINE__);
    if (!next || next > End()) {
      Fail(
          End(), KERR_XML_SYNTAX,
          _T("the text ends before the XML is complete: an element, a tag, a comment or an instruction is not closed."),
          __LINE__);
    }
    CheckProlog();
    for (LPCWSTR p = next; p < End(); ++p)
      if (!IsXmlSpace(*p)) Fail(p, KERR_XML_SYNTAX, _T("there is text after the root element ends."), __LINE__);
    for (const LPCWSTR start : m_starts) {
      if (start + 1 >= End() || CQWStringView(_T(" />\t\r\n")).find(start[1]) != CQWStringView::npos)
        Fail(start, KERR_XML_SYNTAX, _T("an element has no name."), __LINE__);
    }
    const CQWString& name = m_root.GetName();
    if (name != (bItem ? KXML_ITEM : KXML_ENUM)) {
      const CQWString found = name == KXML_ITEM   ? CQWString(_T("is an item (<item>)"))
                              : name == KXML_ENUM ? CQWString(_T("is an enumeration (<enum>)"))
                                                  : _T("starts with <") + name + _T(">");
      Fail(m_starts[0], KERR_XML_CONTENT, _T("the text ") + found + _T("; ") + wanted + _T("."), __LINE__);
    }
    return m_root;
  }

  static CQWString SyntaxError(const CQXmlParseInfo& info) {
    switch (info.nErrorCode) {
      case QXML_ERROR_NOT_CLOSED: return _T("a \"/\" in a tag is not followed by \">\".");
      case QXML_ERROR_CLOSING_TAG: return _T("an element is not closed (") + info.strErrorText + _T(").");
      case QXML_ERROR_NOT_WELL_FORMED:
        return _T("a closing tag names another element than the open one (") + info.strErrorText + _T(").");
      case QXML_ERROR_ATTRIBUTE: return CQWString(_T("an attribute has no \"=\" and value."));
      case QXML_ERROR_TOO_DEEP:
        return _T("elements are nested deeper than ") + KSignedText(KXML_MAX_DEPTH) +
               _T(" levels, the most the XML form holds.");
      default: return _T("the XML is not well-formed (") + info.strErrorText + _T(").");
    }
  }

  // Before the root element only white space, an XML declaration and comments may stand.
  void CheckProlog() const {
    LPCWSTR p = Begin();
    for (;;) {
      while (p < End() && IsXmlSpace(*p)) ++p;
      const bool bInstruction = StartsWith(p, End(), _T("<?"));
      if (!bInstruction && !StartsWith(p, End(), _T("<!--"))) break;
      const CQWStringView rest(p, static_cast<size_t>(End() - p));
      const size_t close = rest.find(bInstruction ? _T("?>") : _T("-->"), bInstruction ? 2 : 4);
      if (close == CQWStringView::npos) break;
      p += close + (bInstruction ? 2 : 3);
    }
    if (p != m_starts[0]) Fail(p, KERR_XML_SYNTAX, _T("there is text before the root element."), __LINE__);
  }

  // The start of the next element in document order, which the walk reaches in the same order.
  LPCWSTR Next() {
    if (m_nNext >= m_starts.size())
      Fail(End(), KERR_XML_SYNTAX, _T("the elements could not be placed in the text."), __LINE__);
    return m_starts[m_nNext++];
  }

  static CQWString Tag(const CQXmlNode& element, const CQWString* pName) {
    return _T("<") + element.GetName() + (pName ? _T(" name=") + Quoted(*pName) : CQWString()) + _T(">");
  }

  // The attributes of an element: "name" exactly when bNamed, "type" only on an item.
  void Attributes(const CQXmlNode& element, LPCWSTR at, bool bNamed, CQWString& name, CQWString& type) const {
    bool bHasName = false, bHasType = false;
    const bool bItem = element.GetName() == KXML_ITEM;
    for (const CQXmlAttribute* attribute : element.GetAttributes()) {
      const bool bName = bNamed && attribute->strName == KXML_NAME;
      const bool bType = bItem && attribute->strName == KXML_TYPE;
      if (!bName && !bType) {
        Fail(at, KERR_XML_CONTENT,
             _T("the element <") + element.GetName() + _T("> has the attribute ") + Quoted(attribute->strName) +
                 _T(", which it cannot have here") +
                 (attribute->strName == KXML_NAME ? _T(" (entries of an enumeration and the root have no name).")
                                                  : _T(".")),
             __LINE__);
      }
      bool& bSeen = bName ? bHasName : bHasType;
      if (bSeen)
        Fail(at, KERR_XML_CONTENT,
             _T("the element <") + element.GetName() + _T("> has the attribute ") + Quoted(attribute->strName) +
                 _T(" twice."),
             __LINE__);
      bSeen = true;
      Unescape(attribute->strValue, bName ? name : type, element, at);
    }
    if (bNamed && !bHasName)
      Fail(at, KERR_XML_CONTENT, _T("the element <") + element.GetName() + _T("> in an item has no name attribute."),
           __LINE__);
  }

  void Unescape(CQWStringView text, CQWString& out, const CQXmlNode& element, LPCWSTR at) const {
    size_t nBadAt = 0;
    if (!KXmlUnescape(text, out, &nBadAt)) {
      Fail(at, KERR_XML_CONTENT,
           _T("the element <") + element.GetName() +
               _T("> holds a \"&\" that starts no entity or character reference: ") + Quoted(text.substr(nBadAt, 12)) +
               _T("."),
           __LINE__);
    }
  }

  // An object's element holds elements only, and white space between them.
  void CheckContainer(const CQXmlNode& element, LPCWSTR at, const CQWString* pName) const {
    if (!IsBlank(element.GetValue())) {
      Fail(at, KERR_XML_CONTENT,
           Tag(element, pName) + _T(" holds the text ") + Quoted(element.GetValue()) +
               _T(" between its values; only value elements hold text."),
           __LINE__);
    }
    for (const CQXmlNode* child : element.GetChildren()) {
      if (child->GetKind() != QXML_ELEMENT)
        Fail(at, KERR_XML_CONTENT,
             Tag(element, pName) + _T(" holds a comment or a CDATA section; the XML form has none."), __LINE__);
    }
  }

  // An object's element; pName is null for the root, else receives the value's name.
  SKItemContent Item(const CQXmlNode& element, LPCWSTR at, CQWString* pName) {
    SKItemContent content;
    CQWString name;
    Attributes(element, at, pName != nullptr, name, content.strTypeName);
    if (pName) *pName = name;
    CheckContainer(element, at, pName);
    for (const CQXmlNode* child : element.GetChildren()) {
      const LPCWSTR childAt = Next();
      CQWString childName;
      CKValue value = Value(*child, childAt, &childName);
      if (content.values.Find(childName)) {
        Fail(childAt, KERR_XML_CONTENT,
             _T("the name ") + Quoted(childName) +
                 _T(" is given twice in one item (names are matched without regard to case)."),
             __LINE__);
      }
      content.values.Set(childName, value);
    }
    return content;
  }

  std::vector<CKValue> Enum(const CQXmlNode& element, LPCWSTR at, CQWString* pName) {
    CQWString name, ignored;
    Attributes(element, at, pName != nullptr, name, ignored);
    if (pName) *pName = name;
    CheckContainer(element, at, pName);
    std::vector<CKValue> entries;
    entries.reserve(element.GetChildCount());
    for (const CQXmlNode* child : element.GetChildren()) entries.push_back(Value(*child, Next(), nullptr));
    return entries;
  }

  // A value element; pName is null for an enumeration's entry, else receives the value's name.
  CKValue Value(const CQXmlNode& element, LPCWSTR at, CQWString* pName) {
    const CQWString& elementName = element.GetName();
    if (elementName == KXML_ITEM) return KNewItem(Item(element, at, pName));
    if (elementName == KXML_ENUM) return KNewEnum(Enum(element, at, pName));
    VARTYPE vt = VT_EMPTY;
    if (!KScalarType(elementName, vt)) {
      Fail(at, KERR_XML_CONTENT,
           _T("the element <") + elementName + _T("> is not part of the XML form; a value is one of ") +
               kValueElements + _T("."),
           __LINE__);
    }
    CQWString name, ignored;
    Attributes(element, at, pName != nullptr, name, ignored);
    if (element.GetChildCount())
      Fail(at, KERR_XML_CONTENT,
           Tag(element, pName ? &name : nullptr) +
               _T(" holds elements or a comment; a value element holds only its text."),
           __LINE__);
    CQWString text;
    Unescape(element.GetValue(), text, element, at);
    VARIANT var;
    CQWString expected;
    if (!KParseScalar(vt, text, var, expected)) {
      Fail(at, KERR_XML_CONTENT,
           Tag(element, pName ? &name : nullptr) +
               (vt == VT_EMPTY || vt == VT_NULL
                    ? _T(" holds the text ") + Quoted(text) + _T(", but it holds no text.")
                    : _T(" holds ") + Quoted(text) + _T(", which is not ") + expected + _T(".")),
           __LINE__);
    }
    if (pName) *pName = std::move(name);
    return CKValue::FromScalar(var);
  }

  CQWString m_text;
  CQXmlNode m_root;
  std::vector<LPCWSTR> m_starts;  // where each element starts, in document order
  size_t m_nNext = 0;             // the next of m_starts that the walk reaches
};

}  // namespace

SKItemContent KReadItemXml(CQWStringView xml) {
  return QGuard(_T("KReadItemXml"), QSOURCEFILE, __LINE__, [&] { return CKXmlReader(xml).ReadItem(); });
}

std::vector<CKValue> KReadEnumXml(CQWStringView xml) {
  return QGuard(_T("KReadEnumXml"), QSOURCEFILE, __LINE__, [&] { return CKXmlReader(xml).ReadEnum(); });
}
