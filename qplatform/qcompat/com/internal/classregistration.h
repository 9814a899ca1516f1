// What the registry says about a class and its ProgIDs, read through the Reg* functions. Not
// exported.
#pragma once

#include <string>

#include "qcompat/base/types.h"

namespace qcompat::com {

// A string value (REG_SZ, or REG_EXPAND_SZ expanded) of HKEY_CLASSES_ROOT\<subkey>; a null
// valueName is the default value. ERROR_FILE_NOT_FOUND when the key or the value is missing,
// ERROR_INVALID_DATA for a value of another type.
LONG ReadClassesText(const std::u16string& subkey, LPCWSTR valueName, std::u16string& out);

// "CLSID\{XXXXXXXX-...}" followed by `below` ("\InprocServer32").
std::u16string ClassKey(REFCLSID clsid, std::u16string_view below);

struct InprocRegistration {
  std::u16string module;          // the server's file, environment variables expanded
  std::u16string threadingModel;  // kept for the record: every call is direct here
  bool operator==(const InprocRegistration&) const = default;
};

// The class's InprocServer32 key; REGDB_E_CLASSNOTREG when it or its module value is missing.
HRESULT ReadInprocRegistration(REFCLSID clsid, InprocRegistration& out);

}  // namespace qcompat::com
