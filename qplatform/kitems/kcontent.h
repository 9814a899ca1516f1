// What an item and an enumeration hold, in the forms the XML reader builds and the XML writer and
// the text form read, and the making of new objects around such a content.
#pragma once

#include <vector>

#include "knamedvalues.h"
#include "kvalue.h"
#include "qlib/qutilitylib/qwstring.h"

struct SKItemContent {
  CQWString strTypeName;
  CKNamedValues values;
};

// An object's content at one moment, copied under its lock (IKObjectInternal::TakeSnapshot).
struct SKSnapshot {
  bool bItem = true;
  CQWString strTypeName;              // an item's only
  std::vector<SKNamedValue> entries;  // an enumeration's names are empty
};

// A new KItem or KEnum holding the content, as a value; raises CQException when the object cannot
// be made.
CKValue KNewItem(SKItemContent&& content);
CKValue KNewEnum(std::vector<CKValue>&& entries);
