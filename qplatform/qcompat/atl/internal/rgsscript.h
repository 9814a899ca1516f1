// Registration scripts (.rgs) as a tree: the parser that reads one, after %VARIABLE% replacement,
// and the runner that writes or removes what it names. Internal to the registrar (CRegObject).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qcompat/atl/atldef.h"

namespace qcompat::rgs {

using ATL::_AtlString;

struct Value {
  DWORD type = 0;            // REG_SZ, REG_DWORD or REG_BINARY
  std::vector<BYTE> bytes;   // exactly as RegSetValueExW takes them (strings with their NUL)
};

struct NamedValue {
  _AtlString name;
  Value value;
  int line = 0;
};

enum class KeyFlag { None, ForceRemove, NoRemove, Delete };

struct Key {
  _AtlString name;
  KeyFlag flag = KeyFlag::None;
  bool hasDefault = false;
  Value defaultValue;
  std::vector<NamedValue> values;
  std::vector<Key> subkeys;
  int line = 0;
};

struct Root {
  HKEY hive = nullptr;
  std::vector<Key> keys;
};

struct Script {
  std::vector<Root> roots;
};

// A failure with the line it concerns (0: none), for the debugger-output line.
struct Error {
  int line = 0;
  std::string message;
};

// Replacement of %NAME% (names case-insensitive) by the pairs given; %% is a percent sign. A name
// without a pair is an error.
bool Replace(const _AtlString& text, const std::vector<std::pair<_AtlString, _AtlString>>& map,
             _AtlString& out, Error& error);

// The tree of a script whose variables are replaced; false with the error on malformed text
// (blocks nested deeper than 256 levels included).
bool Parse(const _AtlString& text, Script& out, Error& error);

// Register mode writes every key and value (ForceRemove keys are deleted with their trees first,
// Delete keys only deleted); unregister mode removes what the script names: named values, then a
// key once nothing it holds is left, never a NoRemove key (whose subkeys are still visited), a
// ForceRemove key with its whole tree. The first failing registry call stops the run.
HRESULT Run(const Script& script, bool bRegister, Error& error);

}  // namespace qcompat::rgs
