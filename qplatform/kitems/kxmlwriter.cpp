// The XML writer: the element tree of an object, then CQXmlNode's indented text. Every text is
// escaped here (kxmlescape.h), so the node writer's own entity encoding is off.
#include "kxmlwriter.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "kitemserrors.h"
#include "knumbertext.h"
#include "kvaluetext.h"
#include "kxmlescape.h"
#include "kxmlformat.h"
#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qguard.h"
#include "qlib/qutilitylib/qxmlnode.h"

#define QSOURCEFILE _T("qplatform\\kitems\\kxmlwriter")

namespace {

class CKXmlWriter {
 public:
  explicit CKXmlWriter(IKObjectInternal* self) : m_path{self} {}

  std::unique_ptr<CQXmlNode> Root(const SKSnapshot& snapshot) {
    auto root = CQXmlNode::CreateElement(snapshot.bItem ? KXML_ITEM : KXML_ENUM, CQWStringView());
    Fill(*root, snapshot, 1);
    return root;
  }

 private:
  // The attributes and children of an object's element at nDepth (the root at 1).
  void Fill(CQXmlNode& element, const SKSnapshot& snapshot, int nDepth) {
    if (snapshot.bItem && !snapshot.strTypeName.empty())
      element.AddAttribute(KXML_TYPE, KXmlEscape(snapshot.strTypeName, true));
    if (!snapshot.entries.empty() && nDepth >= KXML_MAX_DEPTH) {
      throw CQException((_T("Objects are nested too deep for the XML form: an object at depth ") + KSignedText(nDepth) +
                         _T(" holds values, and the XML reader accepts ") + KSignedText(KXML_MAX_DEPTH) +
                         _T(" levels of elements. Keep nesting within that."))
                            .c_str(),
                        KERR_TOO_DEEP, QSOURCEFILE, __LINE__, _T("CKXmlWriter::Fill"));
    }
    for (size_t i = 0; i < snapshot.entries.size(); ++i) element.AppendChild(Entry(snapshot, i, nDepth + 1));
  }

  std::unique_ptr<CQXmlNode> Entry(const SKSnapshot& parent, size_t nIndex, int nDepth) {
    const CKValue& value = parent.entries[nIndex].value;
    IKObjectInternal* pObject = value.Object();
    std::unique_ptr<CQXmlNode> element;
    SKSnapshot nested;
    if (pObject) {
      if (std::find(m_path.begin(), m_path.end(), pObject) != m_path.end())
        Raise(parent, nIndex, _T(" holds an object that holds it: an object cannot contain itself."), KERR_CYCLE,
              __LINE__);
      pObject->TakeSnapshot(nested);
      element = CQXmlNode::CreateElement(nested.bItem ? KXML_ITEM : KXML_ENUM, CQWStringView());
    } else {
      const LPCWSTR pszElement = KScalarElement(value.Type());
      if (!pszElement) {
        Raise(parent, nIndex,
              _T(" is an object of another component (") + KVarTypeName(value.Type()) +
                  _T("), which has no XML form; the XML form holds plain values and KItemsLib objects."),
              KERR_NOT_SAVABLE, __LINE__);
      }
      const CQWString text = KScalarText(value.Get());
      element = CQXmlNode::CreateElement(pszElement, value.Type() == VT_BSTR ? KXmlEscape(text, false) : text);
    }
    if (parent.bItem) element->AddAttribute(KXML_NAME, KXmlEscape(parent.entries[nIndex].strName, true));
    if (pObject) {
      m_path.push_back(pObject);
      Fill(*element, nested, nDepth);
      m_path.pop_back();
    }
    return element;
  }

  [[noreturn]] void Raise(const SKSnapshot& parent, size_t nIndex, const CQWString& strWhat, int nCode, int nLine) {
    const CQWString where = parent.bItem ? _T("The value \"") + parent.entries[nIndex].strName + _T("\"")
                                         : _T("Entry ") + KUnsignedText(nIndex) + _T(" of an enumeration");
    throw CQException((where + strWhat).c_str(), nCode, QSOURCEFILE, nLine, _T("CKXmlWriter::Entry"));
  }

  std::vector<IKObjectInternal*> m_path;  // the objects being written, outermost first
};

}  // namespace

CQWString KWriteXml(const SKSnapshot& snapshot, IKObjectInternal* self) {
  return QGuard(_T("KWriteXml"), QSOURCEFILE, __LINE__, [&] {
    CKXmlWriter writer(self);
    const std::unique_ptr<CQXmlNode> root = writer.Root(snapshot);
    CQXmlWriteOptions options;
    options.bEncodeEntities = false;
    return root->GetXML(options);
  });
}
