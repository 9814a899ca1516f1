// The tree operations, entity coding and the writer of CQXmlNode; the parser is in qxmlparser.cpp.
#include "qlib/qutilitylib/qxmlnode.h"

#include <algorithm>
#include <utility>

CQXmlNode::CQXmlNode() = default;
CQXmlNode::~CQXmlNode() = default;

std::unique_ptr<CQXmlNode> CQXmlNode::CreateElement(CQWStringView name, CQWStringView value) {
  auto node = std::make_unique<CQXmlNode>();
  node->m_strName.assign(name);
  node->m_strValue.assign(value);
  return node;
}

CQXmlNode* CQXmlNode::AppendChild(std::unique_ptr<CQXmlNode> node) {
  if (!node) return nullptr;
  node->m_pParent = this;
  node->m_pDocument = m_pDocument;
  m_children.push_back(std::move(node));
  return m_children.back().get();
}

CQXmlNode* CQXmlNode::AppendChildCopy(const CQXmlNode& node) {
  auto copy = std::make_unique<CQXmlNode>();
  copy->CopyFrom(node);
  return AppendChild(std::move(copy));
}

std::vector<CQXmlNode*> CQXmlNode::FindChildren(CQWStringView name) {
  std::vector<CQXmlNode*> found;
  for (const auto& child : m_children)
    if (child->m_strName == name) found.push_back(child.get());
  return found;
}

std::vector<const CQXmlNode*> CQXmlNode::FindChildren(CQWStringView name) const {
  std::vector<const CQXmlNode*> found;
  for (const auto& child : m_children)
    if (child->m_strName == name) found.push_back(child.get());
  return found;
}

std::vector<CQXmlNode*> CQXmlNode::GetChildren() {
  std::vector<CQXmlNode*> all;
  all.reserve(m_children.size());
  for (const auto& child : m_children) all.push_back(child.get());
  return all;
}

std::vector<const CQXmlNode*> CQXmlNode::GetChildren() const {
  std::vector<const CQXmlNode*> all;
  all.reserve(m_children.size());
  for (const auto& child : m_children) all.push_back(child.get());
  return all;
}

void CQXmlNode::CopyFrom(const CQXmlNode& node) {
  if (&node == this) return;
  // Everything is copied before anything of this node is replaced, since node may live below it.
  std::vector<std::unique_ptr<CQXmlAttribute>> attributes;
  attributes.reserve(node.m_attributes.size());
  for (const auto& attribute : node.m_attributes) {
    auto copy = std::make_unique<CQXmlAttribute>(*attribute);
    copy->pOwner = this;
    attributes.push_back(std::move(copy));
  }
  std::vector<std::unique_ptr<CQXmlNode>> children;
  children.reserve(node.m_children.size());
  for (const auto& child : node.m_children) {
    auto copy = std::make_unique<CQXmlNode>();
    copy->CopyFrom(*child);
    copy->m_pParent = this;
    children.push_back(std::move(copy));
  }
  CQWString name = node.m_strName;
  CQWString value = node.m_strValue;
  const int nKind = node.m_nKind;
  CQXmlNode* const pParent = node.m_pParent;
  CQXmlNode* const pDocument = node.m_pDocument;

  m_strName = std::move(name);
  m_strValue = std::move(value);
  m_nKind = nKind;
  m_pParent = pParent;
  m_pDocument = pDocument;
  m_attributes = std::move(attributes);
  m_children = std::move(children);
}

void CQXmlNode::Clear() {
  m_children.clear();
  m_attributes.clear();
}

std::vector<CQXmlAttribute*> CQXmlNode::GetAttributes() const {
  std::vector<CQXmlAttribute*> all;
  all.reserve(m_attributes.size());
  for (const auto& attribute : m_attributes) all.push_back(attribute.get());
  return all;
}

CQXmlAttribute* CQXmlNode::AddAttribute(CQWStringView name, CQWStringView value) {
  auto attribute = std::make_unique<CQXmlAttribute>();
  attribute->strName.assign(name);
  attribute->strValue.assign(value);
  attribute->pOwner = this;
  m_attributes.push_back(std::move(attribute));
  return m_attributes.back().get();
}

CQWString CQXmlNode::EncodeEntities(const CQXmlEntity* pEntities, CQWStringView text) {
  if (!pEntities) return CQWString(text);
  CQWString out;
  out.reserve(text.size());
  CQXmlEntityCoder(pEntities).AppendEncoded(out, text);
  return out;
}

CQWString CQXmlNode::DecodeEntities(const CQXmlEntity* pEntities, CQWStringView text) {
  if (!pEntities) return CQWString(text);
  CQWString out;
  out.reserve(text.size());
  CQXmlEntityCoder(pEntities).AppendDecoded(out, text);
  return out;
}

CQWString CQXmlNode::GetXML(const CQXmlWriteOptions& options) const {
  CQWString out;
  // Room for the text before entities are expanded, so that a large document is not copied
  // again and again as it grows.
  out.reserve(EstimateXML(options, options.nIndentBase));
  const CQXmlEntityCoder coder(options.bEncodeEntities ? options.pEntities : nullptr);
  WriteXML(out, options, coder, options.nIndentBase);
  return out;
}

size_t CQXmlNode::EstimateXML(const CQXmlWriteOptions& options, int nLevel) const {
  const size_t lineBreak = options.bLineBreaks ? 2 + static_cast<size_t>(std::max(nLevel, 0)) : 0;
  size_t size = lineBreak + 2 * m_strName.size() + m_strValue.size() + 12;
  for (const auto& attribute : m_attributes) size += attribute->strName.size() + attribute->strValue.size() + 4;
  for (const auto& child : m_children) size += child->EstimateXML(options, nLevel + 1);
  if (!m_children.empty()) size += 2 * lineBreak;
  return size;
}

void CQXmlNode::WriteXML(CQWString& out, const CQXmlWriteOptions& options, const CQXmlEntityCoder& coder,
                         int nLevel) const {
  const auto newLine = [&](int level) {
    out.append(_T("\r\n"));
    out.append(static_cast<size_t>(std::max(level, 0)), _T('\t'));
  };
  const auto encoded = [&](const CQWString& text) { coder.AppendEncoded(out, text); };
  const auto attributes = [&] {
    for (const auto& attribute : m_attributes) {
      out.append(attribute->strName);
      out.push_back(_T('='));
      out.push_back(options.chQuote);
      encoded(attribute->strValue);
      out.push_back(options.chQuote);
      out.push_back(_T(' '));
    }
  };

  if (options.bLineBreaks) newLine(nLevel);
  switch (m_nKind) {
    case QXML_DOCUMENT:
      for (const auto& child : m_children) child->WriteXML(out, options, coder, nLevel);
      return;
    case QXML_PROCESSING_INSTRUCTION:
      out.append(_T("<?")).append(m_strName);
      if (!m_attributes.empty()) out.push_back(_T(' '));
      attributes();
      out.append(_T("?>"));
      return;
    case QXML_COMMENT:
      out.append(_T("<!--")).append(m_strValue).append(_T("-->"));
      return;
    case QXML_CDATA:
      out.append(_T("<![CDATA[")).append(m_strValue).append(_T("]]>"));
      return;
    default:
      break;
  }

  out.push_back(_T('<'));
  out.append(m_strName);
  if (!m_attributes.empty()) out.push_back(_T(' '));
  attributes();
  if (m_children.empty() && m_strValue.empty()) {
    out.append(_T("/>"));
    return;
  }
  out.push_back(_T('>'));
  const bool bBlock = options.bLineBreaks && !m_children.empty();
  const int nInner = bBlock ? nLevel + 1 : nLevel;
  for (const auto& child : m_children) child->WriteXML(out, options, coder, nInner);
  if (!m_strValue.empty()) {
    if (bBlock) newLine(nInner);
    encoded(m_strValue);
  }
  if (bBlock) newLine(nInner - 1);
  out.append(_T("</")).append(m_strName).push_back(_T('>'));
}
