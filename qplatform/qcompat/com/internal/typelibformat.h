// Our compact binary type library format: what a `.tlb` file (or a module's TYPELIB resource) holds.
// One definition for the writer (the qidl generator) and the reader (LoadTypeLib); the bounds-checked
// parse into plain structs is in typelibformat_reader.h, the writer in typelibformat_writer.h.
//
// Layout, all integers little-endian, no alignment assumed (readers decode byte by byte):
//
//   Header, kHeaderSize bytes at offset 0:
//     0  char[4]  magic "QTLB"
//     4  u16      format version (kFormatVersion); a reader refuses any other
//     6  u16      header size (kHeaderSize)
//     8  u32      total size of the file; a reader refuses data shorter than this
//    12  GUID     LIBID (Data1 u32, Data2 u16, Data3 u16, Data4 8 bytes)
//    28  u16      major version        30  u16  minor version
//    32  u32      LCID                 36  u16  SYSKIND        38  u16  LIBFLAGS
//    40  u32      name (string)        44  u32  help string (string)
//    48  kSectionCount section entries of { u32 offset from the start of the file, u32 count },
//        in the order of enum Section; each section is `count` fixed-size records (the strings
//        section: `count` bytes). A reader checks every section lies inside the file.
//
//   Strings: UTF-8 texts, each NUL-terminated; a string field holds a byte offset into this
//   section; offset 0 is the empty text (the section starts with a NUL).
//   Every index field (type reference, first function...) is checked against its section's count.
//   Member runs (a type's functions, variables and implemented types; a function's parameters)
//   follow one another in record order without gaps or overlaps; a reader refuses any other order.
//
// Values of kinds and flags are the platform's own (TYPEKIND, TYPEFLAGS, FUNCKIND, INVOKEKIND,
// FUNCFLAGS, PARAMFLAGS, IMPLTYPEFLAGS, VARFLAGS, VARTYPE), so the runtime passes them on unchanged.
//
// A dual interface is ONE type record: kind TKIND_DISPATCH with TYPEFLAG_FDUAL; its functions carry
// both their DISPID and their table slot, and the runtime derives the TKIND_INTERFACE view. A
// dispinterface (kind TKIND_DISPATCH without FDUAL) has FUNC_DISPATCH functions and no slots of its
// own. Functions list only the type's own members; the base interface is a type reference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qcompat::tlb {

inline constexpr char kMagic[4] = {'Q', 'T', 'L', 'B'};
inline constexpr std::uint16_t kFormatVersion = 1;
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // "no reference" in an index field

enum Section : std::uint32_t {
  kStrings,     // bytes
  kImports,     // ImportRecord: the libraries this one refers into
  kTypeRefs,    // TypeRefRecord: every type named by a base, an implemented type or a parameter
  kTypes,       // TypeRecord, in the library's order (ITypeLib::GetTypeInfo index)
  kFunctions,   // FuncRecord, each type's run contiguous
  kParams,      // ParamRecord, each function's run contiguous
  kVariables,   // VarRecord (dispinterface properties)
  kImplTypes,   // ImplRecord (a coclass's interfaces; an interface's base is in TypeRecord)
  kSectionCount
};

inline constexpr std::size_t kHeaderSize = 48 + 8 * kSectionCount;

// A type as the platform's TYPEDESC chain: `pointerLevels` VT_PTR wrappers around `vt`; for
// VT_USERDEFINED, `typeRef` indexes the type references (else kNone). 8 bytes:
//   0 u16 vt   2 u8 pointerLevels   3 u8 reserved (0)   4 u32 typeRef
inline constexpr std::size_t kTypeDescSize = 8;

// ImportRecord, 32 bytes:
//   0 GUID LIBID   16 u16 major   18 u16 minor   20 u32 LCID   24 u32 name   28 u32 file name
inline constexpr std::size_t kImportRecordSize = 32;

// TypeRefRecord, 36 bytes:
//   0 u32 import index (kNone: a type of this library)   4 u32 type index in this library (kNone
//   for an imported type, which the runtime finds by GUID in the imported library)
//   8 GUID of the type   24 u32 name   28 u16 TYPEKIND   30 u16 reserved   32 u32 TYPEFLAGS
inline constexpr std::size_t kTypeRefRecordSize = 36;

// TypeRecord, 80 bytes:
//   0 u16 TYPEKIND   2 u16 reserved   4 u32 TYPEFLAGS   8 GUID   24 u32 name   28 u32 help string
//  32 u32 help context   36 u16 major   38 u16 minor   40 u32 base type reference (kNone: none)
//  44 u32 first function   48 u32 function count   52 u32 first variable   56 u32 variable count
//  60 u32 first implemented type   64 u32 implemented type count
//  68 u16 table slots (the interface's whole table, its bases' slots included: cbSizeVft / pointer)
//  70 u16 reserved   72 u32 reserved   76 u32 reserved
inline constexpr std::size_t kTypeRecordSize = 80;

// FuncRecord, 44 bytes:
//   0 u32 name   4 i32 MEMBERID   8 u16 INVOKEKIND   10 u16 FUNCKIND   12 u16 FUNCFLAGS
//  14 u16 table slot (oVft = slot * pointer size; 0xFFFF for a dispinterface member)
//  16 u32 help string   20 TypeDesc declared return type (VT_HRESULT for an HRESULT function)
//  28 u16 flags (kFuncReturnsHresult)   30 u16 parameter count   32 u32 first parameter
//  36 u32 reserved   40 u32 reserved
inline constexpr std::size_t kFuncRecordSize = 44;
inline constexpr std::uint16_t kFuncReturnsHresult = 0x1;
inline constexpr std::uint16_t kNoSlot = 0xFFFF;

// ParamRecord, 32 bytes:
//   0 u32 name   4 TypeDesc   12 u16 PARAMFLAGS   14 u16 the VARTYPE a VARIANTARG for it carries
//   (VT_BYREF set for an [out] pointer; VT_DISPATCH/VT_UNKNOWN for interface pointers)
//  16 u16 VARTYPE of the default value (VT_EMPTY: none)   18 u16 reserved
//  20 u32 default text (string; for VT_BSTR)   24 8 bytes default value: i64 for integer and
//  boolean types, IEEE double bits for VT_R4/VT_R8/VT_DATE
inline constexpr std::size_t kParamRecordSize = 32;

// VarRecord, 28 bytes:
//   0 u32 name   4 i32 MEMBERID   8 TypeDesc   16 u16 VARFLAGS   18 u16 VARIANT VARTYPE
//  20 u32 help string   24 u32 reserved
inline constexpr std::size_t kVarRecordSize = 28;

// ImplRecord, 8 bytes:   0 u32 type reference   4 u16 IMPLTYPEFLAGS   6 u16 reserved
inline constexpr std::size_t kImplRecordSize = 8;

inline constexpr std::size_t kRecordSize[kSectionCount] = {
    1, kImportRecordSize, kTypeRefRecordSize, kTypeRecordSize, kFuncRecordSize,
    kParamRecordSize, kVarRecordSize, kImplRecordSize};

// The platform's values, named here so the format does not depend on the runtime's declarations.
inline constexpr std::uint16_t kTkindEnum = 0, kTkindRecord = 1, kTkindModule = 2, kTkindInterface = 3,
                               kTkindDispatch = 4, kTkindCoclass = 5, kTkindAlias = 6, kTkindUnion = 7;
inline constexpr std::uint32_t kTypeflagAppObject = 0x1, kTypeflagCanCreate = 0x2, kTypeflagHidden = 0x10,
                               kTypeflagDual = 0x40, kTypeflagNonExtensible = 0x80,
                               kTypeflagOleAutomation = 0x100, kTypeflagRestricted = 0x200,
                               kTypeflagAggregatable = 0x400, kTypeflagDispatchable = 0x1000;
inline constexpr std::uint16_t kFuncVirtual = 0, kFuncPureVirtual = 1, kFuncDispatch = 4;
inline constexpr std::uint16_t kInvokeFunc = 1, kInvokePropertyGet = 2, kInvokePropertyPut = 4,
                               kInvokePropertyPutRef = 8;
inline constexpr std::uint16_t kFuncflagRestricted = 0x1, kFuncflagSource = 0x2, kFuncflagHidden = 0x40;
inline constexpr std::uint16_t kParamflagIn = 0x1, kParamflagOut = 0x2, kParamflagLcid = 0x4,
                               kParamflagRetval = 0x8, kParamflagOpt = 0x10, kParamflagHasDefault = 0x20;
inline constexpr std::uint16_t kImplflagDefault = 0x1, kImplflagSource = 0x2, kImplflagRestricted = 0x4;
inline constexpr std::uint16_t kVarflagReadonly = 0x1, kVarflagHidden = 0x40;
inline constexpr std::uint16_t kSyskindWin32 = 1, kSyskindWin64 = 3;
inline constexpr std::uint16_t kLibflagHidden = 0x4;

}  // namespace qcompat::tlb
