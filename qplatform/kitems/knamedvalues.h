// CKNamedValues: an item's values, in the order their names were first set. A name is matched
// without regard to case (the platform's ordinal comparison after upper-casing each unit) and
// keeps the spelling it was first set with. Lookups take O(log n); removing a value O(n).
//
// No lock of its own: its owner guards it. Operations that take a value out (Set replacing one,
// Remove, TakeAll) hand it back to the caller, who releases it after giving up the lock.
#pragma once

#include <map>
#include <vector>

#include "kvalue.h"
#include "qlib/qutilitylib/qwstring.h"

struct SKNamedValue {
  CQWString strName;
  CKValue value;
};

class CKNamedValues {
 public:
  const std::vector<SKNamedValue>& Entries() const noexcept { return m_entries; }
  size_t Count() const noexcept { return m_entries.size(); }

  // The value of a name, or null.
  const CKValue* Find(CQWStringView name) const;
  // Sets the value of a name: a new name goes last, a known one keeps its place and its first
  // spelling. value receives what it replaces (VT_EMPTY for a new name).
  void Set(CQWStringView name, CKValue& value);
  // Removes the value of a name into removed; false when there was none.
  bool Remove(CQWStringView name, CKValue& removed);
  void Swap(CKNamedValues& other) noexcept;

 private:
  struct SKNameLess {
    using is_transparent = void;
    bool operator()(CQWStringView a, CQWStringView b) const noexcept;
  };

  std::vector<SKNamedValue> m_entries;
  std::map<CQWString, size_t, SKNameLess> m_index;  // name -> position in m_entries
};
