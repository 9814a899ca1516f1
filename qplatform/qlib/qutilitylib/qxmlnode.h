// CQXmlNode: a small XML tree with a lenient parser and an indenting writer, made to write the
// system's own XML (the error stack of CQException) and read it back. No namespaces, no DTD, no
// numeric character references; names are not validated.
//
// Contract: a node owns its children and attributes and deletes them when cleared or destroyed;
// parent and document pointers are not owned. A tree belongs to one thread at a time; the default
// entity table and write options are shared read-only. Load never reads outside the text it is
// given and never nests deeper than QXML_MAX_DEPTH; a parse error is recorded in the parse info,
// ends the parse and leaves in the tree whatever was built before it. Nothing here throws except
// the platform's out-of-memory exception.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "qlib/qutilitylib/qwstring.h"
#include "qlib/qutilitylib/qxmlattribute.h"
#include "qlib/qutilitylib/qxmlentity.h"
#include "qlib/qutilitylib/qxmlentitycoder.h"
#include "qlib/qutilitylib/qxmloptions.h"

enum QXmlNodeKind {
  QXML_ELEMENT = 0,
  QXML_PROCESSING_INSTRUCTION = 1,
  QXML_COMMENT = 2,
  QXML_CDATA = 3,
  QXML_DOCUMENT = 4,
};

class CQXmlNode {
 public:
  CQXmlNode();
  ~CQXmlNode();
  CQXmlNode(const CQXmlNode&) = delete;             // deep copies go through CopyFrom
  CQXmlNode& operator=(const CQXmlNode&) = delete;

  // A new element node, owned by the caller until appended.
  static std::unique_ptr<CQXmlNode> CreateElement(CQWStringView name, CQWStringView value);

  // The node becomes the last child; its parent is set to this node and its document to this
  // node's document. Returns the appended node.
  CQXmlNode* AppendChild(std::unique_ptr<CQXmlNode> node);
  // Appends a deep copy of node (CopyFrom) as AppendChild does.
  CQXmlNode* AppendChildCopy(const CQXmlNode& node);

  // Direct children, in document order; not owned. FindChildren compares names exactly.
  std::vector<CQXmlNode*> FindChildren(CQWStringView name);
  std::vector<const CQXmlNode*> FindChildren(CQWStringView name) const;
  std::vector<CQXmlNode*> GetChildren();
  std::vector<const CQXmlNode*> GetChildren() const;
  size_t GetChildCount() const { return m_children.size(); }

  // This node becomes a deep copy of node: name, value, kind, parent and document pointers,
  // attributes and children (their parent set to the copy). node may be this node's own
  // descendant.
  void CopyFrom(const CQXmlNode& node);
  // Deletes all children and attributes; name and value stay.
  void Clear();

  // Parses one node from text into this node and returns the position just after it, or null.
  // The counted form reads exactly cchText characters (a NUL among them is an ordinary
  // character); the other reads up to the terminating NUL. A null info parses with the defaults.
  LPCWSTR Load(LPCWSTR pszText, size_t cchText, CQXmlParseInfo* pInfo);
  LPCWSTR Load(LPCWSTR pszText, CQXmlParseInfo* pInfo);

  CQWString GetXML(const CQXmlWriteOptions& options = g_xmlDefaultWriteOptions) const;

  // Every entity character replaced by its reference; already encoded text is encoded again.
  static CQWString EncodeEntities(const CQXmlEntity* pEntities, CQWStringView text);
  // Every reference replaced by its character; the first matching table row wins.
  static CQWString DecodeEntities(const CQXmlEntity* pEntities, CQWStringView text);

  const CQWString& GetName() const { return m_strName; }
  void SetName(CQWStringView name) { m_strName.assign(name); }
  const CQWString& GetValue() const { return m_strValue; }
  void SetValue(CQWStringView value) { m_strValue.assign(value); }
  int GetKind() const { return m_nKind; }
  void SetKind(int nKind) { m_nKind = nKind; }
  CQXmlNode* GetParent() const { return m_pParent; }
  CQXmlNode* GetDocument() const { return m_pDocument; }
  void SetDocument(CQXmlNode* pDocument) { m_pDocument = pDocument; }

  std::vector<CQXmlAttribute*> GetAttributes() const;
  // Appends an attribute owned by this node and returns it.
  CQXmlAttribute* AddAttribute(CQWStringView name, CQWStringView value);

 private:
  // coder: the info's entity table when it decodes, else none.
  LPCWSTR LoadAt(LPCWSTR p, LPCWSTR end, CQXmlParseInfo& info, const CQXmlEntityCoder& coder, int nDepth);
  LPCWSTR LoadInstruction(LPCWSTR p, LPCWSTR end, CQXmlParseInfo& info, const CQXmlEntityCoder& coder);
  // About the characters WriteXML writes for this node, entities not counted.
  size_t EstimateXML(const CQXmlWriteOptions& options, int nLevel) const;
  void WriteXML(CQWString& out, const CQXmlWriteOptions& options, const CQXmlEntityCoder& coder, int nLevel) const;

  CQWString m_strName;
  CQWString m_strValue;
  CQXmlNode* m_pParent = nullptr;
  std::vector<std::unique_ptr<CQXmlNode>> m_children;
  std::vector<std::unique_ptr<CQXmlAttribute>> m_attributes;
  int m_nKind = QXML_ELEMENT;
  CQXmlNode* m_pDocument = nullptr;
};
