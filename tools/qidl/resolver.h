// Checks a parsed Module and completes it: every type named is found (in this file, an imported
// definition file, an imported type library or the built-in IUnknown/IDispatch), identifiers are
// read, member ids and table slots assigned, and the library's type library is built.
// Semantic faults throw IdlError at the line of the definition at fault.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ast.h"
#include "qcompat/com/internal/typelibformat_reader.h"

namespace qidl {

struct MemberInfo {
  std::int32_t memid = 0;
  std::uint16_t slot = 0;  // table slot; for dispinterface members unused
};

// What the header and the type library need of one interface, dispinterface or coclass.
struct TypeFacts {
  GUID guid{};
  std::uint16_t tableSlots = 0;  // the whole table, bases included
  int depth = 0;                 // interfaces between it and IUnknown, itself counted
  bool dispatchable = false;     // derives from IDispatch (or is a dispinterface)
  std::vector<MemberInfo> methods;    // parallel to TypeDef::methods
  std::vector<std::int32_t> properties;  // memids, parallel to TypeDef::properties
};

struct Resolved {
  std::map<std::string, TypeFacts> facts;  // every type defined in the file or its imports
  bool hasLibrary = false;
  GUID libid{};
  qcompat::tlb::Library library;
};

Resolved Resolve(const Module& module, const std::vector<std::string>& importDirs,
                 std::vector<std::string>* readFiles);

// The C++ spelling of an IDL type; throws IdlError for a type the generator does not know.
std::string CppType(const Resolved& resolved, const TypeName& type, const std::string& file);

// "get_X"/"put_X"/"putref_X" for property accessors, the plain name otherwise.
std::string CppMethodName(const MethodDef& method);

// GUID text "xxxxxxxx-xxxx-..." of a uuid attribute; throws IdlError when missing or malformed.
GUID GuidAttribute(const Attributes& attrs, const std::string& file, int line, const std::string& owner);

}  // namespace qidl
