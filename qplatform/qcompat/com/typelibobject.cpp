// ITypeLib over a parsed library, and the lookup of the types its type references name.
#include "qcompat/com/internal/typelibobject.h"

#include <cstring>
#include <new>

#include "qcompat/base/debugassert.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/base/wcs.h"
#include "qcompat/com/bstr.h"

QCOMPAT_API const IID IID_ITypeComp = {0x00020403, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace qcompat::typelib {

BSTR MakeBstr(const std::string& utf8) {
  const std::u16string text = FromUtf8(utf8);
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

bool SameName(const OLECHAR* name, const std::string& utf8) {
  if (!name) return false;
  std::size_t i = 0;
  for (; i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80; ++i)
    if (QCompatFoldAscii(name[i]) != QCompatFoldAscii(static_cast<char16_t>(utf8[i]))) return false;
  if (i == utf8.size()) return name[i] == 0;
  // Past the ASCII start the stored text is converted, ill-formed bytes and all, as it is shown.
  const std::u16string rest = FromUtf8(std::string_view(utf8).substr(i));
  return _wcsicmp(name + i, rest.c_str()) == 0;
}

namespace {

bool IsDual(const tlb::TypeInfo& t) {
  return t.kind == tlb::kTkindDispatch && (t.typeFlags & tlb::kTypeflagDual) != 0;
}

// Hands out a BSTR when the caller asked for it.
void Put(BSTR* out, const std::string& text) {
  if (out) *out = MakeBstr(text);
}

}  // namespace

TypeLibObject::TypeLibObject(tlb::Library data, std::u16string path)
    : data_(std::move(data)), path_(std::move(path)) {
  const auto count = static_cast<std::uint32_t>(data_.types.size());
  infos_.resize(2 * static_cast<std::size_t>(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    infos_[2 * i] = std::make_unique<TypeInfoObject>(this, i, false);
    if (IsDual(data_.types[i])) infos_[2 * i + 1] = std::make_unique<TypeInfoObject>(this, i, true);
  }
  imports_.assign(data_.imports.size(), nullptr);
  importTried_.assign(data_.imports.size(), false);
}

TypeLibObject::~TypeLibObject() {
  for (ITypeLib* imported : imports_)
    if (imported) imported->Release();
}

STDMETHODIMP TypeLibObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeLib) {
    *ppvObject = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TypeLibObject::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

STDMETHODIMP_(ULONG) TypeLibObject::Release() {
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  QCOMPAT_DEBUG_ASSERT(left != static_cast<ULONG>(-1));  // the count was above zero
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP_(UINT) TypeLibObject::GetTypeInfoCount() { return static_cast<UINT>(data_.types.size()); }

STDMETHODIMP TypeLibObject::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  TypeInfoObject* info = Info(index, false);
  if (!info) return TYPE_E_ELEMENTNOTFOUND;
  info->AddRef();
  *ppTInfo = info;
  return S_OK;
}

STDMETHODIMP TypeLibObject::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (!pTKind) return E_INVALIDARG;
  if (index >= data_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pTKind = static_cast<TYPEKIND>(data_.types[index].kind);
  return S_OK;
}

STDMETHODIMP TypeLibObject::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  if (!ppTinfo) return E_INVALIDARG;
  *ppTinfo = nullptr;
  for (std::uint32_t i = 0; i < data_.types.size(); ++i)
    if (data_.types[i].guid == guid) return GetTypeInfo(i, ppTinfo);
  return TYPE_E_ELEMENTNOTFOUND;
}

STDMETHODIMP TypeLibObject::GetLibAttr(TLIBATTR** ppTLibAttr) {
  if (!ppTLibAttr) return E_INVALIDARG;
  auto* attr = new (std::nothrow) TLIBATTR{};
  if (!attr) return E_OUTOFMEMORY;
  attr->guid = data_.libid;
  attr->lcid = data_.lcid;
  attr->syskind = static_cast<SYSKIND>(data_.sysKind);
  attr->wMajorVerNum = data_.major;
  attr->wMinorVerNum = data_.minor;
  attr->wLibFlags = data_.libFlags;
  *ppTLibAttr = attr;
  return S_OK;
}

STDMETHODIMP_(void) TypeLibObject::ReleaseTLibAttr(TLIBATTR* pTLibAttr) { delete pTLibAttr; }

STDMETHODIMP TypeLibObject::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TypeLibObject::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                             BSTR* pBstrHelpFile) {
  const std::string* name;
  const std::string* doc;
  DWORD context = 0;
  if (index == -1) {
    name = &data_.name;
    doc = &data_.helpString;
  } else if (index >= 0 && static_cast<std::size_t>(index) < data_.types.size()) {
    const tlb::TypeInfo& t = data_.types[static_cast<std::size_t>(index)];
    name = &t.name;
    doc = &t.helpString;
    context = t.helpContext;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  Put(pBstrName, *name);
  if (pBstrDocString) *pBstrDocString = doc->empty() ? nullptr : MakeBstr(*doc);
  if (pdwHelpContext) *pdwHelpContext = context;
  if (pBstrHelpFile) *pBstrHelpFile = nullptr;  // our libraries carry no help file
  return S_OK;
}

namespace {

// Calls visit(typeIndex, memid, storedName) for every name the library holds: its types (memid
// MEMBERID_NIL), their functions, variables and parameters (the memid of their function), until
// visit answers true.
template <class Visit>
bool ForEachName(const tlb::Library& lib, Visit visit) {
  for (std::uint32_t i = 0; i < lib.types.size(); ++i) {
    const tlb::TypeInfo& t = lib.types[i];
    if (visit(i, MEMBERID_NIL, t.name)) return true;
    for (const tlb::Function& f : t.functions) {
      if (visit(i, f.memid, f.name)) return true;
      for (const tlb::Param& p : f.params)
        if (!p.name.empty() && visit(i, f.memid, p.name)) return true;
    }
    for (const tlb::Variable& v : t.variables)
      if (visit(i, v.memid, v.name)) return true;
  }
  return false;
}

}  // namespace

STDMETHODIMP TypeLibObject::IsName(LPOLESTR szNameBuf, ULONG /*lHashVal*/, BOOL* pfName) {
  if (!szNameBuf || !pfName) return E_INVALIDARG;
  *pfName = ForEachName(data_, [&](std::uint32_t, MEMBERID, const std::string& stored) {
    if (!SameName(szNameBuf, stored)) return false;
    // The platform hands back the name in the case the library stores it.
    const std::u16string text = FromUtf8(stored);
    std::memcpy(szNameBuf, text.data(), text.size() * sizeof(OLECHAR));
    return true;
  });
  return S_OK;
}

STDMETHODIMP TypeLibObject::FindName(LPOLESTR szNameBuf, ULONG /*lHashVal*/, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                                     USHORT* pcFound) {
  if (!szNameBuf || !ppTInfo || !rgMemId || !pcFound) return E_INVALIDARG;
  const USHORT room = *pcFound;
  USHORT found = 0;
  std::uint32_t lastType = tlb::kNone;
  ForEachName(data_, [&](std::uint32_t type, MEMBERID memid, const std::string& stored) {
    if (found >= room) return true;
    // One answer per type: its first matching name.
    if (type == lastType || !SameName(szNameBuf, stored)) return false;
    lastType = type;
    ITypeInfo* info = nullptr;
    GetTypeInfo(type, &info);
    ppTInfo[found] = info;
    rgMemId[found] = memid;
    ++found;
    return false;
  });
  *pcFound = found;
  return S_OK;
}

TypeInfoObject* TypeLibObject::Info(std::uint32_t index, bool interfaceView) const {
  if (index >= data_.types.size()) return nullptr;
  return infos_[2 * static_cast<std::size_t>(index) + (interfaceView ? 1 : 0)].get();
}

ITypeLib* TypeLibObject::Imported(std::uint32_t import) const {
  std::lock_guard<std::mutex> hold(importLock_);
  if (importTried_[import]) return imports_[import];
  importTried_[import] = true;
  const tlb::ImportedLibrary& imp = data_.imports[import];
  ITypeLib* lib = nullptr;
  if (IsStdoleLibid(imp.libid)) {
    lib = BuiltinStdole();
  } else if (FAILED(LoadRegTypeLib(imp.libid, imp.major, imp.minor, imp.lcid, &lib))) {
    lib = nullptr;
    if (!imp.file.empty()) {
      // Not registered: beside the importing library, then as named.
      const std::u16string file = FromUtf8(imp.file);
      const std::size_t cut = path_.find_last_of(u"\\/");
      if (cut != std::u16string::npos) {
        const std::u16string beside = path_.substr(0, cut + 1) + file;
        if (FAILED(LoadTypeLib(beside.c_str(), &lib))) lib = nullptr;
      }
      if (!lib && FAILED(LoadTypeLib(file.c_str(), &lib))) lib = nullptr;
    }
  }
  imports_[import] = lib;
  return lib;
}

TypeInfoObject* TypeLibObject::Resolve(std::uint32_t typeRef) const {
  if (typeRef >= data_.typeRefs.size()) return nullptr;
  const tlb::TypeRef& ref = data_.typeRefs[typeRef];
  if (ref.import == tlb::kNone) return Info(ref.typeIndex, false);
  if (ref.import >= data_.imports.size()) return nullptr;
  // Every ITypeLib the loaders hand out is one of ours.
  auto* lib = static_cast<TypeLibObject*>(Imported(ref.import));
  if (!lib) return nullptr;
  for (std::uint32_t i = 0; i < lib->data_.types.size(); ++i)
    if (lib->data_.types[i].guid == ref.guid) return lib->Info(i, false);
  return nullptr;
}

}  // namespace qcompat::typelib
