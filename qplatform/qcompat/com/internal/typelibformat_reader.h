// A type library of our format (typelibformat.h) as plain structs, and the bounds-checked parse of
// its bytes into them. The runtime's ITypeLib/ITypeInfo are built on this; the qidl generator fills
// the same structs and writes them with typelibformat_writer.h.
// Contract: ParseTypeLibrary never reads outside [data, data + size), accepts only data that is a
// complete, consistent library (every offset, index and string checked) and, on refusal, returns
// false with a short reason and leaves *out unspecified. Thread-safe (no shared state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"
#include "qcompat/com/internal/typelibformat.h"

namespace qcompat::tlb {

struct TypeDesc {
  VARTYPE vt = 0;                  // innermost type
  std::uint8_t pointerLevels = 0;  // VT_PTR wrappers around it
  std::uint32_t typeRef = kNone;   // for VT_USERDEFINED: index into Library::typeRefs
  bool operator==(const TypeDesc&) const = default;
};

struct DefaultValue {
  VARTYPE vt = 0;  // VT_EMPTY: the parameter has none
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
  bool operator==(const DefaultValue&) const = default;
};

struct Param {
  std::string name;  // empty for an unnamed parameter
  TypeDesc type;
  std::uint16_t flags = 0;  // PARAMFLAGS
  VARTYPE variantType = 0;  // the VARIANTARG form of the argument
  DefaultValue defaultValue;
  bool operator==(const Param&) const = default;
};

struct Function {
  std::string name;
  std::int32_t memid = 0;
  std::uint16_t invokeKind = kInvokeFunc;
  std::uint16_t funcKind = kFuncPureVirtual;
  std::uint16_t funcFlags = 0;
  std::uint16_t slot = kNoSlot;
  std::string helpString;
  TypeDesc returnType;
  bool returnsHresult = false;
  std::vector<Param> params;
  bool operator==(const Function&) const = default;
};

struct Variable {
  std::string name;
  std::int32_t memid = 0;
  TypeDesc type;
  std::uint16_t varFlags = 0;
  VARTYPE variantType = 0;
  std::string helpString;
  bool operator==(const Variable&) const = default;
};

struct ImplType {
  std::uint32_t typeRef = kNone;
  std::uint16_t flags = 0;  // IMPLTYPEFLAGS
  bool operator==(const ImplType&) const = default;
};

struct TypeInfo {
  std::uint16_t kind = kTkindInterface;
  std::uint32_t typeFlags = 0;
  GUID guid{};
  std::string name;
  std::string helpString;
  std::uint32_t helpContext = 0;
  std::uint16_t major = 0, minor = 0;
  std::uint32_t baseRef = kNone;
  std::uint16_t tableSlots = 0;
  std::vector<Function> functions;
  std::vector<Variable> variables;
  std::vector<ImplType> implTypes;
  bool operator==(const TypeInfo&) const = default;
};

struct ImportedLibrary {
  GUID libid{};
  std::uint16_t major = 0, minor = 0;
  LCID lcid = 0;
  std::string name;
  std::string file;
  bool operator==(const ImportedLibrary&) const = default;
};

struct TypeRef {
  std::uint32_t import = kNone;     // index into Library::imports, kNone for this library's types
  std::uint32_t typeIndex = kNone;  // index into Library::types for this library's types
  GUID guid{};
  std::string name;
  std::uint16_t kind = kTkindInterface;
  std::uint32_t typeFlags = 0;
  bool operator==(const TypeRef&) const = default;
};

struct Library {
  GUID libid{};
  std::uint16_t major = 0, minor = 0;
  LCID lcid = 0;
  std::uint16_t sysKind = kSyskindWin64;
  std::uint16_t libFlags = 0;
  std::string name;
  std::string helpString;
  std::vector<ImportedLibrary> imports;
  std::vector<TypeRef> typeRefs;
  std::vector<TypeInfo> types;
  bool operator==(const Library&) const = default;
};

bool ParseTypeLibrary(const void* data, std::size_t size, Library* out, std::string* error);

}  // namespace qcompat::tlb
