// A key's whole tree, walked in the order the reg tool lists it: the key, then the tree of each
// subkey in name order.
#pragma once

#include <functional>

#include "keyaccess.h"
#include "keyname.h"

namespace qreg {

// Called for every key of the tree; a non-zero answer stops the walk.
using KeyVisitor = std::function<LONG(const KeyName& name, HKEY key)>;

// Visits `key` (named `name`) and every key below it; subkeys that go away meanwhile are
// skipped. Returns ERROR_SUCCESS, the first failure of the registry or of `visit`, or
// kErrorTreeTooDeep, without visiting it, for a key more levels below its hive's root than the
// registry allows. That bound is also what keeps the walk's recursion shallow.
LONG WalkTree(const KeyName& name, HKEY key, const KeyVisitor& visit);

}  // namespace qreg
