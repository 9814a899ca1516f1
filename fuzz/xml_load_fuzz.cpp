// Arbitrary bytes into the XML loader and into CQException::SetXML, the two readers of text that
// other components send back. The first byte picks the parse and write settings; the rest is
// UTF-16 text in a buffer of exactly its size, so that any read past its end is reported.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qxmlnode.h"

namespace {

void LoadNode(const std::vector<WCHAR>& text, std::uint8_t settings) {
  CQXmlParseInfo info;
  info.bTrimValues = settings & 1;
  info.bDecodeEntities = settings & 2;
  info.chEscape = (settings & 4) ? _T('\\') : 0;
  info.bForceParse = settings & 8;
  const LPCWSTR begin = text.empty() ? nullptr : text.data();
  const LPCWSTR end = begin + text.size();

  CQXmlNode doc;
  doc.SetKind(QXML_DOCUMENT);
  doc.SetDocument(&doc);
  CQXmlNode* root = doc.AppendChild(std::make_unique<CQXmlNode>());
  const LPCWSTR next = root->Load(begin, text.size(), &info);
  if (next && (next < begin || next > end)) __builtin_trap();
  if (info.bError && (info.pErrorPosition < begin || info.pErrorPosition > end)) __builtin_trap();

  CQXmlWriteOptions options;
  options.bLineBreaks = settings & 16;
  options.bEncodeEntities = settings & 32;
  options.chQuote = (settings & 64) ? _T('\'') : _T('"');
  const CQWString xml = doc.GetXML(options);

  CQXmlNode copy;
  copy.CopyFrom(*root);
  if (copy.GetXML(options) != root->GetXML(options)) __builtin_trap();
}

void SetExceptionXml(const std::vector<WCHAR>& text) {
  CQException e;
  e.SetXML(CQWString(text.begin(), text.end()));
  CQWString xml, description;
  e.GetXML(xml);
  e.GetDescription(description);
  e.GetHResult();
  e.AddValue(_T("Name"), _T("value"));
  CQException copy(e);
  copy.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, _T("fuzz"), 1, _T("Fuzz"));
  copy.GetDescription(description);
}

// Texts of any characters survive the XML form of an exception built through its operations.
void RoundTripTexts(const std::vector<WCHAR>& text) {
  const CQWString value(text.begin(), text.end());
  CQException e(value.c_str(), 1, value.c_str(), 2, value.c_str());
  e.AddValue(_T("Value"), value.c_str());
  e.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, value.c_str(), 3, _T("F"));
  CQWString xml, before, after;
  e.GetXML(xml);
  e.GetDescription(before);
  CQException back;
  back.SetXML(xml);
  back.GetDescription(after);
  if (before != after) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t settings = data[0];
  std::vector<WCHAR> text((size - 1) / sizeof(WCHAR));
  if (!text.empty()) std::memcpy(text.data(), data + 1, text.size() * sizeof(WCHAR));

  LoadNode(text, settings);
  SetExceptionXml(text);
  // Texts with a NUL stop at it in the operations that take NUL-terminated text.
  if (std::find(text.begin(), text.end(), 0) == text.end()) RoundTripTexts(text);
  return 0;
}
