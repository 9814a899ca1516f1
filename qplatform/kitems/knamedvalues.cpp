// CKNamedValues: the ordered values and their index by name.
#include "knamedvalues.h"

#include <utility>

#include "qcompat/base/base.h"

bool CKNamedValues::SKNameLess::operator()(CQWStringView a, CQWStringView b) const noexcept {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_LESS_THAN;
}

const CKValue* CKNamedValues::Find(CQWStringView name) const {
  const auto found = m_index.find(name);
  return found == m_index.end() ? nullptr : &m_entries[found->second].value;
}

void CKNamedValues::Set(CQWStringView name, CKValue& value) {
  const auto found = m_index.find(name);
  if (found != m_index.end()) {
    m_entries[found->second].value.Swap(value);
    return;
  }
  // The entry first, so that a failure while indexing it leaves both as they were.
  m_entries.push_back(SKNamedValue{CQWString(name), CKValue()});
  try {
    m_index.emplace(CQWString(name), m_entries.size() - 1);
  } catch (...) {
    m_entries.pop_back();
    throw;
  }
  m_entries.back().value.Swap(value);
}

bool CKNamedValues::Remove(CQWStringView name, CKValue& removed) {
  const auto found = m_index.find(name);
  if (found == m_index.end()) return false;
  const size_t at = found->second;
  m_index.erase(found);
  m_entries[at].value.Swap(removed);
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto& [key, position] : m_index) {
    if (position > at) --position;
  }
  return true;
}

void CKNamedValues::Swap(CKNamedValues& other) noexcept {
  m_entries.swap(other.m_entries);
  m_index.swap(other.m_index);
}
