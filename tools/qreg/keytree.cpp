#include "keytree.h"

#include <vector>

#include "registrylimits.h"

namespace qreg {
namespace {

LONG WalkBelow(const KeyName& name, HKEY key, std::size_t levels, const KeyVisitor& visit) {
  if (const LONG error = visit(name, key)) return error;
  std::vector<CQWString> subkeys;
  if (const LONG error = ListSubkeys(key, subkeys)) return error;
  for (const CQWString& sub : subkeys) {
    CQRegKey child;
    if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, child.ResetAndGetAddressOf()) != ERROR_SUCCESS)
      continue;  // gone meanwhile
    if (levels + 1 > kMaxKeyLevels) return kErrorTreeTooDeep;
    if (const LONG error = WalkBelow(name.Child(sub), child.Get(), levels + 1, visit)) return error;
  }
  return ERROR_SUCCESS;
}

}  // namespace

LONG WalkTree(const KeyName& name, HKEY key, const KeyVisitor& visit) {
  return WalkBelow(name, key, name.Levels(), visit);
}

}  // namespace qreg
