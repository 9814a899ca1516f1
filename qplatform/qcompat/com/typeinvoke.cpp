// ITypeInfo::Invoke: a late-bound call made early-bound. The member is found by id and invoke
// kind, its arguments are taken from DISPPARAMS (last parameter first), coerced to the declared
// types, and the interface's table slot is called through DispCallFunc. A failed HRESULT becomes
// DISP_E_EXCEPTION with the thread's error information when the caller gave an EXCEPINFO.
// Limitation: named arguments other than a property put's value are refused (DISP_E_NONAMEDARGS).
#include <vector>

#include "qcompat/base/text.h"
#include "qcompat/com/bstr.h"
#include "qcompat/com/errorinfo.h"
#include "qcompat/com/internal/typelibobject.h"
#include "qcompat/com/variant.h"

namespace qcompat::typelib {

namespace {

bool IsInterfaceKind(std::uint16_t kind) { return kind == tlb::kTkindInterface || kind == tlb::kTkindDispatch; }

void FillExcepInfo(HRESULT hr, EXCEPINFO* info) {
  *info = EXCEPINFO{};
  info->scode = hr;
  IErrorInfo* error = nullptr;
  if (GetErrorInfo(0, &error) == S_OK && error) {
    error->GetSource(&info->bstrSource);
    error->GetDescription(&info->bstrDescription);
    error->GetHelpFile(&info->bstrHelpFile);
    error->GetHelpContext(&info->dwHelpContext);
    error->Release();
  }
}

// One argument as the table slot receives it. `value` is what DispCallFunc reads; `owned` says it
// holds a coerced copy (or a reference) that is ours to clear; `target` is storage a by-reference
// argument can point at.
struct Argument {
  VARIANTARG value;
  VARIANT target;
  bool owned = false;
  VARTYPE vt = VT_EMPTY;
  Argument() {
    VariantInit(&value);
    VariantInit(&target);
  }
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;
  ~Argument() {
    if (owned) VariantClear(&value);
    VariantClear(&target);
  }
};

// The call being prepared; everything it owns is freed with it.
class Call {
 public:
  Call(const FuncRef& f, DISPPARAMS* params, UINT* puArgErr) : f_(f), params_(params), puArgErr_(puArgErr) {}

  HRESULT Prepare(WORD wFlags);
  HRESULT Run(PVOID pvInstance, VARIANT* pVarResult, EXCEPINFO* pExcepInfo);

 private:
  HRESULT Fail(HRESULT hr, const VARIANTARG* source) {
    if (puArgErr_ && source) *puArgErr_ = static_cast<UINT>(source - params_->rgvarg);
    return hr;
  }
  HRESULT Missing(const tlb::Param& p, Argument& arg);
  HRESULT Supplied(const tlb::Param& p, const VARIANTARG* source, Argument& arg);
  HRESULT Interface(const tlb::Param& p, const VARIANTARG* source, Argument& arg);

  const FuncRef& f_;
  DISPPARAMS* params_;
  UINT* puArgErr_;
  std::vector<Argument> args_;
  VARIANT result_{};  // the [out, retval] value
  std::size_t retval_ = static_cast<std::size_t>(-1);
};

HRESULT Call::Prepare(WORD wFlags) {
  const tlb::Function& fn = *f_.fn;
  const UINT cArgs = params_->cArgs;
  const UINT named = params_->cNamedArgs;
  bool namedValue = false;
  if (named) {
    const bool put = (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (!put || named != 1 || params_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_NONAMEDARGS;
    namedValue = true;
  }
  const UINT positional = cArgs - named;

  std::vector<std::size_t> user;  // the parameters the caller supplies
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    const std::uint16_t flags = fn.params[i].flags;
    if (flags & tlb::kParamflagRetval) retval_ = i;
    else if (!(flags & tlb::kParamflagLcid)) user.push_back(i);
  }
  std::size_t required = 0;
  for (std::size_t j = 0; j < user.size(); ++j)
    if (!(fn.params[user[j]].flags & tlb::kParamflagOpt)) required = j + 1;
  const std::size_t room = namedValue ? (user.empty() ? 0 : user.size() - 1) : user.size();
  if ((namedValue && user.empty()) || positional > room ||
      positional < (namedValue ? std::min(required, room) : required))
    return DISP_E_BADPARAMCOUNT;

  args_ = std::vector<Argument>(fn.params.size());
  VariantInit(&result_);
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    const tlb::Param& p = fn.params[i];
    Argument& arg = args_[i];
    if (i == retval_) {
      const VARTYPE base = static_cast<VARTYPE>(p.variantType & ~VT_BYREF);
      arg.vt = VT_BYREF | base;
      arg.value.vt = arg.vt;
      if (base == VT_VARIANT) {
        arg.value.byref = &result_;
      } else {
        result_.vt = base;
        arg.value.byref = &result_.llVal;
      }
      continue;
    }
    if (p.flags & tlb::kParamflagLcid) {
      arg.vt = VT_I4;
      arg.value.vt = VT_I4;
      arg.value.lVal = static_cast<LONG>(LOCALE_USER_DEFAULT);
      continue;
    }
    std::size_t j = 0;
    while (user[j] != i) ++j;
    const VARIANTARG* source = nullptr;
    if (namedValue && j == user.size() - 1) source = &params_->rgvarg[0];
    else if (j < positional) source = &params_->rgvarg[cArgs - 1 - j];
    // An omitted argument may also come as the error value DISP_E_PARAMNOTFOUND.
    const bool omitted = source && source->vt == VT_ERROR && source->scode == DISP_E_PARAMNOTFOUND &&
                         p.defaultValue.vt != VT_EMPTY;
    const HRESULT hr = !source || omitted ? Missing(p, arg) : Supplied(p, source, arg);
    if (FAILED(hr)) return Fail(hr, source);
  }
  return S_OK;
}

HRESULT Call::Missing(const tlb::Param& p, Argument& arg) {
  const VARTYPE vt = p.variantType;
  if (p.defaultValue.vt != VT_EMPTY) {
    VARIANT value;
    MakeDefaultValue(p.defaultValue, &value);
    arg.vt = vt;
    if (vt == VT_VARIANT) {
      arg.value = value;  // handed over: the argument clears it
      arg.owned = true;
      return S_OK;
    }
    if (vt == (VT_VARIANT | VT_BYREF)) {
      arg.target = value;
      arg.value.vt = vt;
      arg.value.byref = &arg.target;
      return S_OK;
    }
    const HRESULT hr = Supplied(p, &value, arg);
    VariantClear(&value);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
  }
  if (!(p.flags & tlb::kParamflagOpt)) return DISP_E_PARAMNOTOPTIONAL;
  arg.vt = vt;
  if (vt == VT_VARIANT) {
    arg.value.vt = VT_ERROR;
    arg.value.scode = DISP_E_PARAMNOTFOUND;
    return S_OK;
  }
  if (vt == (VT_VARIANT | VT_BYREF)) {
    arg.target.vt = VT_ERROR;
    arg.target.scode = DISP_E_PARAMNOTFOUND;
    arg.value.vt = vt;
    arg.value.byref = &arg.target;
    return S_OK;
  }
  return DISP_E_PARAMNOTOPTIONAL;
}

HRESULT Call::Interface(const tlb::Param& p, const VARIANTARG* source, Argument& arg) {
  const tlb::TypeRef& ref = f_.lib->Data().typeRefs[p.type.typeRef];
  VARIANT plain;
  VariantInit(&plain);
  if (FAILED(VariantChangeType(&plain, source, 0, VT_UNKNOWN))) return DISP_E_TYPEMISMATCH;
  arg.vt = VT_UNKNOWN;
  arg.value.vt = VT_UNKNOWN;
  arg.owned = true;
  HRESULT hr = S_OK;
  if (plain.punkVal) {
    void* typed = nullptr;
    hr = plain.punkVal->QueryInterface(ref.guid, &typed);
    arg.value.punkVal = SUCCEEDED(hr) ? static_cast<IUnknown*>(typed) : nullptr;
  }
  VariantClear(&plain);
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT Call::Supplied(const tlb::Param& p, const VARIANTARG* source, Argument& arg) {
  const VARTYPE vt = p.variantType;
  arg.vt = vt;
  if (vt == VT_VARIANT) {
    // By value, as the caller holds it; a reference to a VARIANT is passed as that VARIANT.
    arg.value = source->vt == (VT_VARIANT | VT_BYREF) ? *source->pvarVal : *source;
    return S_OK;
  }
  if (vt == (VT_VARIANT | VT_BYREF)) {
    arg.value.vt = vt;
    arg.value.byref = source->vt == vt ? source->pvarVal : const_cast<VARIANTARG*>(source);
    return S_OK;
  }
  if (vt & VT_BYREF) {
    const VARIANTARG* inner = source->vt == (VT_VARIANT | VT_BYREF) ? source->pvarVal : source;
    if (!inner || inner->vt != vt) return DISP_E_TYPEMISMATCH;
    arg.value.vt = vt;
    arg.value.byref = inner->byref;
    return S_OK;
  }
  if (vt == VT_PTR) {
    // An untyped pointer: any reference, or an integer that carries an address.
    const VARTYPE from = source->vt;
    if (!(from & VT_BYREF) && from != VT_PTR && from != VT_INT_PTR && from != VT_UINT_PTR && from != VT_I8 &&
        from != VT_UI8)
      return DISP_E_TYPEMISMATCH;
    arg.value.vt = VT_PTR;
    arg.value.byref = source->byref;
    return S_OK;
  }
  if (p.type.vt == VT_USERDEFINED && p.type.pointerLevels == 1 && p.type.typeRef < f_.lib->Data().typeRefs.size() &&
      IsInterfaceKind(f_.lib->Data().typeRefs[p.type.typeRef].kind))
    return Interface(p, source, arg);
  if (FAILED(VariantChangeType(&arg.value, source, 0, vt))) return DISP_E_TYPEMISMATCH;
  arg.owned = true;
  return S_OK;
}

VARTYPE ReturnTypeOf(const tlb::Function& fn) {
  if (fn.returnsHresult) return VT_HRESULT;
  if (fn.returnType.pointerLevels || fn.returnType.vt == VT_USERDEFINED) return VT_PTR;
  return fn.returnType.vt == VT_VOID ? static_cast<VARTYPE>(VT_EMPTY) : fn.returnType.vt;
}

HRESULT Call::Run(PVOID pvInstance, VARIANT* pVarResult, EXCEPINFO* pExcepInfo) {
  const tlb::Function& fn = *f_.fn;
  std::vector<VARTYPE> types(args_.size());
  std::vector<VARIANTARG*> values(args_.size());
  for (std::size_t i = 0; i < args_.size(); ++i) {
    types[i] = args_[i].vt;
    values[i] = &args_[i].value;
  }
  const VARTYPE vtReturn = ReturnTypeOf(fn);
  VARIANT returned;
  VariantInit(&returned);
  const HRESULT called = DispCallFunc(pvInstance, static_cast<ULONG_PTR>(fn.slot) * sizeof(void*), CC_STDCALL,
                                      vtReturn, static_cast<UINT>(args_.size()), types.data(), values.data(), &returned);
  if (FAILED(called)) {
    VariantClear(&result_);
    return called;
  }
  if (fn.returnsHresult && FAILED(returned.lVal)) {
    const HRESULT hr = returned.lVal;
    VariantClear(&result_);
    if (!pExcepInfo) return hr;
    FillExcepInfo(hr, pExcepInfo);
    return DISP_E_EXCEPTION;
  }
  // A value the function returns itself (a BSTR, an object) is ours unless the caller takes it.
  const bool valueReturned = !fn.returnsHresult && vtReturn != VT_EMPTY && vtReturn != VT_PTR;
  if (!pVarResult) {
    VariantClear(&result_);
    if (valueReturned) VariantClear(&returned);
    return S_OK;
  }
  if (retval_ != static_cast<std::size_t>(-1)) {
    if (result_.vt == VT_PTR) result_.vt = VT_EMPTY;  // an untyped pointer has no VARIANT form
    *pVarResult = result_;
    VariantInit(&result_);
    if (valueReturned) VariantClear(&returned);
  } else if (valueReturned) {
    *pVarResult = returned;
  }
  return S_OK;
}

// Guards a dispinterface's call forwarded to the object's own IDispatch::Invoke against an
// object whose Invoke comes straight back here.
thread_local const void* t_forwarding = nullptr;

}  // namespace

STDMETHODIMP TypeInfoObject::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (!pvInstance || !pDispParams) return E_INVALIDARG;
  if ((pDispParams->cArgs && !pDispParams->rgvarg) || pDispParams->cNamedArgs > pDispParams->cArgs ||
      (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs))
    return E_INVALIDARG;
  const tlb::TypeInfo& t = Record();
  const bool pureDispatch = !interfaceView_ && t.kind == tlb::kTkindDispatch && !(t.typeFlags & tlb::kTypeflagDual);
  if (pureDispatch) {
    bool known = false;
    for (const tlb::Function& f : t.functions) known |= f.memid == memid && (f.invokeKind & wFlags);
    for (const tlb::Variable& v : t.variables) known |= v.memid == memid;
    if (!known || t_forwarding == pvInstance) return DISP_E_MEMBERNOTFOUND;
    t_forwarding = pvInstance;
    const HRESULT hr = static_cast<IDispatch*>(pvInstance)->Invoke(memid, IID_NULL, LOCALE_USER_DEFAULT, wFlags,
                                                                    pDispParams, pVarResult, pExcepInfo, puArgErr);
    t_forwarding = nullptr;
    return hr;
  }
  const FuncRef* target = nullptr;
  for (const FuncRef& f : Callable())
    if (f.fn->memid == memid && (f.fn->invokeKind & wFlags) && !(f.fn->funcFlags & tlb::kFuncflagRestricted) &&
        f.fn->slot != tlb::kNoSlot) {
      target = &f;
      break;
    }
  if (!target) return DISP_E_MEMBERNOTFOUND;
  if (pVarResult) VariantInit(pVarResult);
  Call call(*target, pDispParams, puArgErr);
  const HRESULT hr = call.Prepare(wFlags);
  if (FAILED(hr)) return hr;
  return call.Run(pvInstance, pVarResult, pExcepInfo);
}

}  // namespace qcompat::typelib

STDAPI DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid) {
  if (!ptinfo) return E_INVALIDARG;
  return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

STDAPI DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                  VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
  if (!ptinfo) return E_INVALIDARG;
  return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}
