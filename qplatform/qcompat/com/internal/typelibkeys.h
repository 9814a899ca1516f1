// The registry keys of registered type libraries, shared by loading and registration:
//   HKEY_CLASSES_ROOT\TypeLib\{LIBID}\<major>.<minor>\<lcid>\win32|win64   (numbers in hex)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qcompat/base/base.h"
#include "qcompat/registry/registry.h"

namespace qcompat::typelib {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::u16string GuidText(REFGUID guid);
std::u16string Hex(DWORD value);
std::u16string VersionName(WORD major, WORD minor);
// "TypeLib\{LIBID}"
std::u16string TypeLibKeyPath(REFGUID libid);
// The names of a key's subkeys (empty when it cannot be read).
std::vector<std::u16string> SubkeyNames(HKEY key);
// A key's REG_SZ value (default value for a null name), if it has one.
std::optional<std::u16string> ReadString(HKEY key, const WCHAR* subkey, const WCHAR* name);

}  // namespace qcompat::typelib
