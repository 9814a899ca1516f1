// What this library's own objects answer beyond their automation interfaces, so that one object
// can look inside another of its kind (to refuse a cycle, to write a nested object's XML) without
// trusting a cast of a foreign pointer: only objects of this library answer IID_IKObjectInternal,
// and the interface gives their implementation. It never leaves the library (it is in no type
// library); change the IID whenever these members change, so that objects of another build loaded
// beside this one count as foreign.
#pragma once

#include <vector>

#include "qcompat/atl/atl.h"
#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qwstring.h"

struct SKSnapshot;

// {9F0C2B7E-5D3A-4E61-A8C4-1B7D2E90F35C}
inline constexpr IID IID_IKObjectInternal = {
    0x9F0C2B7E, 0x5D3A, 0x4E61, {0xA8, 0xC4, 0x1B, 0x7D, 0x2E, 0x90, 0xF3, 0x5C}};

// What an object holds at one moment, in a line: an item's type name and number of values, or an
// enumeration's number of entries.
struct SKSummary {
  bool bItem = true;
  CQWString strTypeName;
  size_t nCount = 0;
};

// Each member takes the object's own lock for as long as it copies, and no other: a caller may
// hold no lock of its own while it calls them.
struct IKObjectInternal : public IUnknown {
  // The object's content as it is now (copies that hold their own references).
  virtual void TakeSnapshot(SKSnapshot& snapshot) = 0;
  // This library's objects that the object holds now, each with a reference.
  virtual void NestedObjects(std::vector<ATL::CComPtr<IKObjectInternal>>& nested) = 0;
  virtual SKSummary Summary() = 0;
};
