// Value types by name, value data shown as the platform's reg tool shows it, and data given on
// the command line turned into the bytes to store.
#pragma once

#include <string>

#include "console.h"
#include "qcompat/registry/registry.h"

namespace qreg {

// "REG_SZ" ...; "REG_UNKNOWN" for a type without a name.
CQWString TypeName(DWORD type);
// The names /t accepts, in any case; false for others.
bool TypeFromName(const CQWString& name, DWORD& type);

// Strings up to their first NUL, lists joined by "\0", numbers as 0x2a, the rest as hex digits.
CQWString DisplayData(DWORD type, const std::string& bytes);

// The bytes to store for /d data of a type; false (with the reason) for data the type cannot
// hold. A list is cut at `separator` ("\0", the two characters, unless /s gave another).
bool EncodeData(DWORD type, const CQWString& data, const CQWString& separator, std::string& bytes, CQWString& reason);

// Text as it is stored in a string value: UTF-16LE code units, then one NUL.
std::string StringBytes(const CQWString& text);

}  // namespace qreg
