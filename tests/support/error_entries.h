// A CQException's entries as its XML form holds them, read back for the tests of QLib: each
// entry's children, name and value, in order. Header only, for the test programs that link QLib.
// Usage:
//   const std::vector<testsupport::ErrorEntry> entries = testsupport::ErrorEntriesOf(e);
//   EXPECT_EQ(entries.at(0).Value(_T("errorcode")), _T("1010"));
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "qlib/qutilitylib/qexception.h"
#include "qlib/qutilitylib/qxmlnode.h"

namespace testsupport {

struct ErrorEntry {
  std::vector<std::pair<CQWString, CQWString>> children;

  // The value of the first child of that name; empty when there is none.
  CQWString Value(const CQWString& name) const {
    for (const auto& [childName, value] : children) {
      if (childName == name) return value;
    }
    return CQWString();
  }
  bool operator==(const ErrorEntry&) const = default;
};

inline void PrintTo(const ErrorEntry& entry, std::ostream* os) {
  for (const auto& [name, value] : entry.children) {
    *os << ::testing::PrintToString(name) << "=" << ::testing::PrintToString(value) << " ";
  }
}

inline std::vector<ErrorEntry> ErrorEntriesOf(const CQException& e) {
  CQWString xml;
  e.GetXML(xml);
  CQXmlNode root;
  CQXmlParseInfo info;
  root.Load(xml.c_str(), &info);
  std::vector<ErrorEntry> entries;
  for (const CQXmlNode* node : root.FindChildren(_T("errorentry"))) {
    ErrorEntry entry;
    for (const CQXmlNode* child : node->GetChildren()) entry.children.emplace_back(child->GetName(), child->GetValue());
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace testsupport
