// ITypeInfo over one type of a parsed library: names, member ids, implemented types and the
// types its references name. Descriptions are in typelibdescs.cpp, Invoke in typeinvoke.cpp.
#include "qcompat/com/internal/typelibobject.h"

#include "qcompat/base/internal/utf.h"
#include "qcompat/base/wcs.h"
#include "qcompat/com/bstr.h"
#include "qcompat/com/cocreate.h"
#include "qcompat/com/internal/typeinvoke.h"

namespace qcompat::typelib {

namespace {

// A malformed library could chain bases in a circle; no real interface is this deep.
constexpr int kMaxBaseDepth = 64;

}  // namespace

TypeInfoObject::TypeInfoObject(TypeLibObject* lib, std::uint32_t index, bool interfaceView)
    : lib_(lib),
      index_(index),
      interfaceView_(interfaceView),
      forwardsToObject_(!interfaceView && Record().kind == tlb::kTkindDispatch &&
                        !(Record().typeFlags & tlb::kTypeflagDual)) {}

TypeInfoObject::~TypeInfoObject() = default;


STDMETHODIMP TypeInfoObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
    *ppvObject = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

// The library owns its type infos: their references are the library's.
STDMETHODIMP_(ULONG) TypeInfoObject::AddRef() { return lib_->AddRef(); }
STDMETHODIMP_(ULONG) TypeInfoObject::Release() { return lib_->Release(); }

const tlb::TypeInfo& TypeInfoObject::Record() const { return lib_->Data().types[index_]; }

TYPEKIND TypeInfoObject::Kind() const {
  return interfaceView_ ? TKIND_INTERFACE : static_cast<TYPEKIND>(Record().kind);
}

bool TypeInfoObject::IsDualDispatchView() const {
  const tlb::TypeInfo& t = Record();
  return !interfaceView_ && t.kind == tlb::kTkindDispatch && (t.typeFlags & tlb::kTypeflagDual) != 0;
}

void TypeInfoObject::EnsureChains() {
  if (chainsBuilt_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> hold(chainsLock_);
  if (chainsBuilt_.load(std::memory_order_relaxed)) return;
  BuildChains();
  chainsBuilt_.store(true, std::memory_order_release);
}

void TypeInfoObject::BuildChains() {
  // Afresh: an earlier attempt may have run out of memory half-way.
  callable_.clear();
  listed_.clear();
  targets_.clear();
  memberNames_.clear();
  const tlb::TypeInfo& own = Record();
  // Stored names as a caller's UTF-16 compares with them, folded; the first of a name stays, so
  // functions go in before variables.
  const auto addName = [this](const std::string& name, MEMBERID memid) {
    std::u16string folded = FromUtf8(name);
    for (char16_t& c : folded) c = QCompatFoldAscii(c);
    for (const MemberName& known : memberNames_)
      if (known.folded == folded) return;
    const char16_t first = folded.empty() ? u'\0' : folded[0];
    memberNames_.push_back({folded.size(), first, memid, std::move(folded)});
  };
  if (own.kind != tlb::kTkindCoclass) {
    BuildCallable(own);
    for (const FuncRef& f : callable_) addName(f.fn->name, f.fn->memid);
  }
  for (const tlb::Variable& v : own.variables) addName(v.name, v.memid);
}

void TypeInfoObject::BuildCallable(const tlb::TypeInfo& own) {
  const bool pureDispatch = own.kind == tlb::kTkindDispatch && (own.typeFlags & tlb::kTypeflagDual) == 0;
  // A dispinterface's members are reached through IDispatch::Invoke: its bases add nothing.
  std::vector<std::pair<const TypeLibObject*, const tlb::TypeInfo*>> chain{{lib_, &own}};
  if (!pureDispatch) {
    const TypeLibObject* lib = lib_;
    const tlb::TypeInfo* record = &own;
    for (int depth = 0; depth < kMaxBaseDepth && record->baseRef != tlb::kNone; ++depth) {
      TypeInfoObject* base = lib->Resolve(record->baseRef);
      if (!base) break;  // an import that cannot be loaded: its members stay unknown
      lib = &base->Lib();
      record = &base->Record();
      chain.emplace_back(lib, record);
    }
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const tlb::Function& f : it->second->functions) callable_.push_back({it->first, &f, it->second != &own});
  if (IsDualDispatchView()) {
    listed_ = callable_;
  } else {
    for (const tlb::Function& f : own.functions) listed_.push_back({lib_, &f, false});
  }
  calls_ = std::make_unique<MemberCall[]>(callable_.size());
  for (std::size_t i = 0; i < callable_.size(); ++i) {
    const tlb::Function& f = *callable_[i].fn;
    if ((f.funcFlags & tlb::kFuncflagRestricted) || f.slot == tlb::kNoSlot) continue;
    calls_[i].Build(callable_[i]);
    targets_.push_back({f.memid, f.invokeKind, &callable_[i], &calls_[i]});
  }
}

bool TypeInfoObject::FindMemberId(const OLECHAR* name, MEMBERID* memid) {
  EnsureChains();
  const std::size_t length = wcslen(name);
  const char16_t first = QCompatFoldAscii(name[0]);
  for (const MemberName& known : memberNames_) {
    if (known.length != length || known.first != first) continue;
    std::size_t i = 1;
    while (i < length && QCompatFoldAscii(name[i]) == known.folded[i]) ++i;
    if (i < length) continue;
    *memid = known.memid;
    return true;
  }
  return false;
}

const std::vector<FuncRef>& TypeInfoObject::Listed() {
  EnsureChains();
  return listed_;
}

const std::vector<FuncRef>& TypeInfoObject::Callable() {
  EnsureChains();
  return callable_;
}

STDMETHODIMP TypeInfoObject::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TypeInfoObject::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (!rgBstrNames || !pcNames) return E_INVALIDARG;
  *pcNames = 0;
  std::vector<const std::string*> names;
  for (const FuncRef& f : Callable()) {
    if (f.fn->memid != memid) continue;
    names.push_back(&f.fn->name);
    for (const tlb::Param& p : f.fn->params) {
      // The dispatch view of a dual interface shows the result as the function's value.
      if (IsDualDispatchView() && (p.flags & tlb::kParamflagRetval)) break;
      if (p.name.empty()) break;  // a property's unnamed value
      names.push_back(&p.name);
    }
    break;
  }
  if (names.empty()) {
    for (const tlb::Variable& v : Record().variables)
      if (v.memid == memid) {
        names.push_back(&v.name);
        break;
      }
  }
  if (names.empty()) return TYPE_E_ELEMENTNOTFOUND;
  UINT count = 0;
  for (; count < cMaxNames && count < names.size(); ++count) rgBstrNames[count] = MakeBstr(*names[count]);
  *pcNames = count;
  return S_OK;
}

STDMETHODIMP TypeInfoObject::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (!pRefType) return E_INVALIDARG;
  const tlb::TypeInfo& t = Record();
  if (index == static_cast<UINT>(-1)) {
    if (!IsDualDispatchView()) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = RefOfInterfaceView(index_);
    return S_OK;
  }
  if (t.kind == tlb::kTkindCoclass) {
    if (index >= t.implTypes.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = RefOfTypeRef(t.implTypes[index].typeRef);
    return S_OK;
  }
  if (index != 0 || t.baseRef == tlb::kNone) return TYPE_E_ELEMENTNOTFOUND;
  *pRefType = RefOfTypeRef(t.baseRef);
  return S_OK;
}

STDMETHODIMP TypeInfoObject::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (!pImplTypeFlags) return E_INVALIDARG;
  const tlb::TypeInfo& t = Record();
  if (t.kind == tlb::kTkindCoclass) {
    if (index >= t.implTypes.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = t.implTypes[index].flags;
    return S_OK;
  }
  if (index != 0 || t.baseRef == tlb::kNone) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = 0;
  return S_OK;
}

STDMETHODIMP TypeInfoObject::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (!rgszNames || !pMemId || cNames == 0) return E_INVALIDARG;
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  const std::vector<FuncRef>& functions = Callable();
  MEMBERID memid = MEMBERID_NIL;
  if (!rgszNames[0] || !FindMemberId(rgszNames[0], &memid)) return DISP_E_UNKNOWNNAME;
  pMemId[0] = memid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    // A parameter's id is its position; the get and put forms of a property share the member id.
    for (const FuncRef& f : functions) {
      if (f.fn->memid != memid) continue;
      for (std::size_t p = 0; p < f.fn->params.size(); ++p)
        if (!f.fn->params[p].name.empty() && SameName(rgszNames[i], f.fn->params[p].name)) {
          pMemId[i] = static_cast<MEMBERID>(p);
          break;
        }
      if (pMemId[i] != MEMBERID_NIL) break;
    }
    if (pMemId[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

STDMETHODIMP TypeInfoObject::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                              DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const tlb::TypeInfo& t = Record();
  const std::string* name = nullptr;
  const std::string* doc = nullptr;
  DWORD context = 0;
  if (memid == MEMBERID_NIL) {
    name = &t.name;
    doc = &t.helpString;
    context = t.helpContext;
  } else {
    for (const FuncRef& f : Callable())
      if (f.fn->memid == memid) {
        name = &f.fn->name;
        doc = &f.fn->helpString;
        break;
      }
    if (!name) {
      for (const tlb::Variable& v : t.variables)
        if (v.memid == memid) {
          name = &v.name;
          doc = &v.helpString;
          break;
        }
    }
    if (!name) return TYPE_E_ELEMENTNOTFOUND;
  }
  if (pBstrName) *pBstrName = MakeBstr(*name);
  if (pBstrDocString) *pBstrDocString = doc->empty() ? nullptr : MakeBstr(*doc);
  if (pdwHelpContext) *pdwHelpContext = context;
  if (pBstrHelpFile) *pBstrHelpFile = nullptr;
  return S_OK;
}

STDMETHODIMP TypeInfoObject::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) {
  if (pBstrDllName) *pBstrDllName = nullptr;
  if (pBstrName) *pBstrName = nullptr;
  if (pwOrdinal) *pwOrdinal = 0;
  return E_NOTIMPL;
}

STDMETHODIMP TypeInfoObject::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  const std::uint32_t index = hRefType >> 1;
  TypeInfoObject* info = nullptr;
  if (hRefType & 1) {
    info = lib_->Info(index, true);
  } else {
    info = lib_->Resolve(index);
    if (!info && index < lib_->Data().typeRefs.size() && lib_->Data().typeRefs[index].import != tlb::kNone)
      return TYPE_E_CANTLOADLIBRARY;
  }
  if (!info) return TYPE_E_ELEMENTNOTFOUND;
  info->AddRef();
  *ppTInfo = info;
  return S_OK;
}

STDMETHODIMP TypeInfoObject::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TypeInfoObject::CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) {
  if (!ppvObj) return E_INVALIDARG;
  *ppvObj = nullptr;
  if (Record().kind != tlb::kTkindCoclass) return TYPE_E_WRONGTYPEKIND;
  return CoCreateInstance(Record().guid, pUnkOuter, CLSCTX_INPROC_SERVER, riid, ppvObj);
}

STDMETHODIMP TypeInfoObject::GetMops(MEMBERID, BSTR* pBstrMops) {
  if (!pBstrMops) return E_INVALIDARG;
  *pBstrMops = nullptr;
  return S_OK;
}

STDMETHODIMP TypeInfoObject::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (pIndex) *pIndex = index_;
  if (ppTLib) {
    lib_->AddRef();
    *ppTLib = lib_;
  }
  return S_OK;
}

}  // namespace qcompat::typelib
