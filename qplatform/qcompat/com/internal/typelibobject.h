// The runtime's ITypeLib and ITypeInfo over a parsed library (typelibformat_reader.h).
//
// Contract: a TypeLibObject owns its parsed data and every TypeInfoObject of it; the type infos
// forward their reference counts to the library, so the whole family lives while any member is
// referenced and goes at once. Everything is immutable after creation except the lazily filled
// caches (type infos, imported libraries, function chains), which are guarded, so every member
// may be called from any thread. Imported libraries are loaded on first need and kept until the
// importing library goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qcompat/com/typelib.h"
#include "qcompat/com/internal/typelibformat_reader.h"

namespace qcompat::typelib {

class TypeLibObject;
struct MemberCall;

// A reference type: ((type reference index) << 1), or ((type index) << 1 | 1) for the interface
// view of one of the library's own dual interfaces.
inline HREFTYPE RefOfTypeRef(std::uint32_t typeRef) { return static_cast<HREFTYPE>(typeRef << 1); }
inline HREFTYPE RefOfInterfaceView(std::uint32_t typeIndex) { return static_cast<HREFTYPE>(typeIndex << 1 | 1); }

// One member function, with the library whose type references its types use.
struct FuncRef {
  const TypeLibObject* lib = nullptr;
  const tlb::Function* fn = nullptr;
  bool inherited = false;  // declared by a base interface
};

class TypeInfoObject final : public ITypeInfo {
 public:
  TypeInfoObject(TypeLibObject* lib, std::uint32_t index, bool interfaceView);
  ~TypeInfoObject();
  TypeInfoObject(const TypeInfoObject&) = delete;
  TypeInfoObject& operator=(const TypeInfoObject&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) override;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) override;
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) override;
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) override;
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) override;
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) override;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  STDMETHOD(Invoke)(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                    EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  STDMETHOD(GetDocumentation)(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) override;
  STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                         WORD* pwOrdinal) override;
  STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) override;
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override;
  STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) override;
  STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) override;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) override;
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) override;
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) override;

  const tlb::TypeInfo& Record() const;
  const TypeLibObject& Lib() const { return *lib_; }
  std::uint32_t Index() const { return index_; }
  // The kind this view shows: a dual interface is TKIND_DISPATCH, its interface view TKIND_INTERFACE.
  TYPEKIND Kind() const;
  bool IsDualDispatchView() const;
  // The functions GetFuncDesc lists: the type's own, and for a dual interface's dispatch view
  // those of its bases first.
  const std::vector<FuncRef>& Listed();
  // Every function of the interface and its bases, which Invoke and GetIDsOfNames search.
  const std::vector<FuncRef>& Callable();
  // A function Invoke may call (not restricted, with a table slot), with how it is called:
  // prepared with the chains, once.
  struct InvokeTarget {
    MEMBERID memid;
    std::uint16_t invokeKind;
    const FuncRef* function;
    const MemberCall* call;
  };
  const std::vector<InvokeTarget>& Targets() {
    EnsureChains();
    return targets_;
  }

 private:
  // A function's or variable's name as GetIDsOfNames matches it: converted once, ASCII letters
  // folded; its length and first unit come first, so most entries are passed over after one
  // comparison and a lookup copies nothing.
  struct MemberName {
    std::size_t length;
    char16_t first;
    MEMBERID memid;
    std::u16string folded;
  };

  // Builds what follows on first use. std::call_once would touch thread-local state on every
  // call; once built, this costs one acquire load.
  void EnsureChains();
  void BuildChains();
  void BuildCallable(const tlb::TypeInfo& own);
  // The member id of a function or variable name, the first function in Callable() order, then
  // the variables; false for none.
  bool FindMemberId(const OLECHAR* name, MEMBERID* memid);

  // Constant after construction.
  TypeLibObject* lib_;
  std::uint32_t index_;
  bool interfaceView_;
  bool forwardsToObject_;  // a pure dispinterface: Invoke goes to the object's own IDispatch

  // Built once by BuildChains under chainsLock_, then published by chainsBuilt_ (release; read
  // with acquire) and read-only.
  std::mutex chainsLock_;
  std::atomic<bool> chainsBuilt_{false};
  std::vector<FuncRef> callable_;
  std::vector<FuncRef> listed_;
  std::unique_ptr<MemberCall[]> calls_;  // one per callable_ entry
  std::vector<InvokeTarget> targets_;
  std::vector<MemberName> memberNames_;  // in lookup order, each name once
};

class TypeLibObject final : public ITypeLib {
 public:
  // path: where the library was loaded from (imports are looked for beside it); may be empty.
  TypeLibObject(tlb::Library data, std::u16string path);
  ~TypeLibObject();
  TypeLibObject(const TypeLibObject&) = delete;
  TypeLibObject& operator=(const TypeLibObject&) = delete;

  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override;
  STDMETHOD_(ULONG, AddRef)() override;
  STDMETHOD_(ULONG, Release)() override;

  STDMETHOD_(UINT, GetTypeInfoCount)() override;
  STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* pTKind) override;
  STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTinfo) override;
  STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) override;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) override;
  STDMETHOD(GetDocumentation)(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                              BSTR* pBstrHelpFile) override;
  STDMETHOD(IsName)(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) override;
  STDMETHOD(FindName)(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                      USHORT* pcFound) override;
  STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) override;

  const tlb::Library& Data() const { return data_; }
  const std::u16string& Path() const { return path_; }
  // A view of one of the library's types, no reference added; null for a bad index or a view the
  // type does not have (only dual interfaces have an interface view).
  TypeInfoObject* Info(std::uint32_t index, bool interfaceView) const;
  // The default view of the type a type reference names, loading its library when imported; no
  // reference added; null when it cannot be found.
  TypeInfoObject* Resolve(std::uint32_t typeRef) const;

 private:
  ITypeLib* Imported(std::uint32_t import) const;

  tlb::Library data_;
  std::u16string path_;
  std::atomic<ULONG> refs_{1};
  std::vector<std::unique_ptr<TypeInfoObject>> infos_;      // two per type: default and interface view
  mutable std::mutex importLock_;
  mutable std::vector<ITypeLib*> imports_;                  // owned references, null until loaded
  mutable std::vector<bool> importTried_;
};

// The standard OLE Automation library (IUnknown and IDispatch), built in: libraries of our format
// import it for their bases. A process-wide object; the reference added is the caller's.
ITypeLib* BuiltinStdole();
bool IsStdoleLibid(REFGUID libid);

// A parameter's default value as a VARIANT the caller clears.
void MakeDefaultValue(const tlb::DefaultValue& value, VARIANT* out);

// A library's UTF-8 text as a BSTR.
BSTR MakeBstr(const std::string& utf8);
// Case-insensitive comparison of a caller's name with a library's UTF-8 name, ASCII letters
// folded; an ASCII name is compared as it is stored, without conversion.
bool SameName(const OLECHAR* name, const std::string& utf8);

}  // namespace qcompat::typelib
