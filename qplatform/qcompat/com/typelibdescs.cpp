// The descriptions an ITypeInfo hands out: TYPEATTR, FUNCDESC and VARDESC. A FUNCDESC or VARDESC
// is one block with its parameter and type chains behind it, so its Release frees one pointer
// (after clearing the default values it carries).
#include <cstdlib>
#include <new>

#include "qcompat/com/bstr.h"
#include "qcompat/com/internal/typelibobject.h"
#include "qcompat/com/variant.h"

namespace qcompat::typelib {

namespace {

constexpr WORD kPointerSize = sizeof(void*);
constexpr WORD kDispatchSlots = 7;

// Fills top (and pool entries for the VT_PTR levels) with the TYPEDESC chain of d, dropping
// `dropLevels` pointer levels (a retval shown as the function's value).
void FillTypeDesc(const tlb::TypeDesc& d, int dropLevels, TYPEDESC* top, TYPEDESC*& pool) {
  TYPEDESC* at = top;
  for (int level = dropLevels; level < d.pointerLevels; ++level) {
    at->vt = VT_PTR;
    at->lptdesc = pool++;
    at = at->lptdesc;
  }
  at->vt = d.vt;
  at->lptdesc = nullptr;
  if (d.vt == VT_USERDEFINED) at->hreftype = RefOfTypeRef(d.typeRef);
}

// A function as a view shows it: the dispatch view of a dual interface shows an HRESULT method's
// [out, retval] parameter as its value and drops the HRESULT.
struct Shape {
  std::size_t params;       // parameters shown
  const tlb::Param* value;  // the retval shown as the value, or null
  bool voidValue;           // an HRESULT method without a retval
};

Shape ShapeOf(const tlb::Function& f, bool dispatchView) {
  Shape s{f.params.size(), nullptr, false};
  if (!dispatchView || !f.returnsHresult) return s;
  if (!f.params.empty() && (f.params.back().flags & tlb::kParamflagRetval)) {
    s.value = &f.params.back();
    --s.params;
  } else {
    s.voidValue = true;
  }
  return s;
}

template <class T>
T* Carve(unsigned char*& at, std::size_t count) {
  T* first = reinterpret_cast<T*>(at);
  at += sizeof(T) * count;
  return first;
}

}  // namespace

void MakeDefaultValue(const tlb::DefaultValue& value, VARIANT* out) {
  VariantInit(out);
  switch (value.vt) {
    case VT_EMPTY: return;
    case VT_BSTR:
      out->vt = VT_BSTR;
      out->bstrVal = MakeBstr(value.text);
      return;
    case VT_R4:
      out->vt = VT_R4;
      out->fltVal = static_cast<FLOAT>(value.real);
      return;
    case VT_R8:
    case VT_DATE:
      out->vt = value.vt;
      out->dblVal = value.real;
      return;
    default: {
      VARIANT whole;
      VariantInit(&whole);
      whole.vt = VT_I8;
      whole.llVal = value.integer;
      if (FAILED(VariantChangeType(out, &whole, 0, value.vt))) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(value.integer);
      }
    }
  }
}

STDMETHODIMP TypeInfoObject::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_INVALIDARG;
  *ppTypeAttr = nullptr;
  auto* attr = new (std::nothrow) TYPEATTR{};
  if (!attr) return E_OUTOFMEMORY;
  const tlb::TypeInfo& t = Record();
  const TYPEKIND kind = Kind();
  attr->guid = t.guid;
  attr->lcid = Lib().Data().lcid;
  attr->memidConstructor = MEMBERID_NIL;
  attr->memidDestructor = MEMBERID_NIL;
  attr->typekind = kind;
  attr->cFuncs = static_cast<WORD>(Listed().size());
  attr->cVars = static_cast<WORD>(IsDualDispatchView() || interfaceView_ ? 0 : t.variables.size());
  if (t.kind == tlb::kTkindCoclass) attr->cImplTypes = static_cast<WORD>(t.implTypes.size());
  else attr->cImplTypes = t.baseRef != tlb::kNone ? 1 : 0;
  if (kind == TKIND_INTERFACE) attr->cbSizeVft = static_cast<WORD>(t.tableSlots * kPointerSize);
  else if (kind == TKIND_DISPATCH) attr->cbSizeVft = kDispatchSlots * kPointerSize;
  attr->cbSizeInstance = kPointerSize;
  attr->cbAlignment = kPointerSize;
  attr->wTypeFlags = static_cast<WORD>(t.typeFlags);
  attr->wMajorVerNum = t.major;
  attr->wMinorVerNum = t.minor;
  attr->tdescAlias.vt = VT_EMPTY;
  *ppTypeAttr = attr;
  return S_OK;
}

STDMETHODIMP_(void) TypeInfoObject::ReleaseTypeAttr(TYPEATTR* pTypeAttr) { delete pTypeAttr; }

STDMETHODIMP TypeInfoObject::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (!ppFuncDesc) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  const std::vector<FuncRef>& listed = Listed();
  if (index >= listed.size()) return TYPE_E_ELEMENTNOTFOUND;
  const tlb::Function& f = *listed[index].fn;
  const bool dispatchView = IsDualDispatchView();
  const Shape shape = ShapeOf(f, dispatchView);

  std::size_t chainCount = shape.value ? shape.value->type.pointerLevels : f.returnType.pointerLevels;
  std::size_t defaults = 0;
  for (std::size_t i = 0; i < shape.params; ++i) {
    chainCount += f.params[i].type.pointerLevels;
    if (f.params[i].defaultValue.vt != VT_EMPTY) ++defaults;
  }
  const std::size_t bytes = sizeof(FUNCDESC) + sizeof(ELEMDESC) * shape.params + sizeof(TYPEDESC) * chainCount +
                            sizeof(PARAMDESCEX) * defaults;
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (!block) return E_OUTOFMEMORY;
  unsigned char* at = block;
  auto* desc = Carve<FUNCDESC>(at, 1);
  ELEMDESC* params = Carve<ELEMDESC>(at, shape.params);
  TYPEDESC* pool = Carve<TYPEDESC>(at, chainCount);
  PARAMDESCEX* defaultPool = Carve<PARAMDESCEX>(at, defaults);

  desc->memid = f.memid;
  desc->lprgelemdescParam = shape.params ? params : nullptr;
  desc->funckind = dispatchView ? FUNC_DISPATCH : static_cast<FUNCKIND>(f.funcKind);
  desc->invkind = static_cast<INVOKEKIND>(f.invokeKind);
  desc->callconv = CC_STDCALL;
  desc->cParams = static_cast<SHORT>(shape.params);
  desc->oVft = f.slot == tlb::kNoSlot ? 0 : static_cast<SHORT>(f.slot * kPointerSize);
  desc->wFuncFlags = f.funcFlags;
  for (std::size_t i = 0; i < shape.params; ++i) {
    const tlb::Param& p = f.params[i];
    FillTypeDesc(p.type, 0, &params[i].tdesc, pool);
    params[i].paramdesc.wParamFlags = p.flags;
    if ((p.flags & tlb::kParamflagOpt) && p.defaultValue.vt == VT_EMPTY) ++desc->cParamsOpt;
    if (p.defaultValue.vt != VT_EMPTY) {
      PARAMDESCEX* ex = defaultPool++;
      ex->cBytes = sizeof(PARAMDESCEX);
      MakeDefaultValue(p.defaultValue, &ex->varDefaultValue);
      params[i].paramdesc.pparamdescex = ex;
      params[i].paramdesc.wParamFlags |= PARAMFLAG_FHASDEFAULT;
    }
  }
  if (shape.value) FillTypeDesc(shape.value->type, 1, &desc->elemdescFunc.tdesc, pool);
  else if (shape.voidValue) desc->elemdescFunc.tdesc.vt = VT_VOID;
  else FillTypeDesc(f.returnType, 0, &desc->elemdescFunc.tdesc, pool);
  *ppFuncDesc = desc;
  return S_OK;
}

STDMETHODIMP_(void) TypeInfoObject::ReleaseFuncDesc(FUNCDESC* pFuncDesc) {
  if (!pFuncDesc) return;
  for (SHORT i = 0; i < pFuncDesc->cParams; ++i) {
    PARAMDESC& p = pFuncDesc->lprgelemdescParam[i].paramdesc;
    if ((p.wParamFlags & PARAMFLAG_FHASDEFAULT) && p.pparamdescex) VariantClear(&p.pparamdescex->varDefaultValue);
  }
  std::free(pFuncDesc);
}

STDMETHODIMP TypeInfoObject::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
  if (!ppVarDesc) return E_INVALIDARG;
  *ppVarDesc = nullptr;
  const tlb::TypeInfo& t = Record();
  if (interfaceView_ || IsDualDispatchView() || index >= t.variables.size()) return TYPE_E_ELEMENTNOTFOUND;
  const tlb::Variable& v = t.variables[index];
  const std::size_t bytes = sizeof(VARDESC) + sizeof(TYPEDESC) * v.type.pointerLevels;
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (!block) return E_OUTOFMEMORY;
  unsigned char* at = block;
  auto* desc = Carve<VARDESC>(at, 1);
  TYPEDESC* pool = Carve<TYPEDESC>(at, v.type.pointerLevels);
  desc->memid = v.memid;
  FillTypeDesc(v.type, 0, &desc->elemdescVar.tdesc, pool);
  desc->wVarFlags = v.varFlags;
  desc->varkind = t.kind == tlb::kTkindDispatch ? VAR_DISPATCH : VAR_PERINSTANCE;
  *ppVarDesc = desc;
  return S_OK;
}

STDMETHODIMP_(void) TypeInfoObject::ReleaseVarDesc(VARDESC* pVarDesc) { std::free(pVarDesc); }

}  // namespace qcompat::typelib
