// ITypeInfo::Invoke: a late-bound call made early-bound. The member is found by id and invoke
// kind, its arguments are taken from DISPPARAMS (last parameter first), coerced to the declared
// types where they differ, and the interface's table slot is called through the member's call
// description, prepared once (typeinvoke.h). A failed HRESULT becomes DISP_E_EXCEPTION with the
// thread's error information when the caller gave an EXCEPINFO.
// Limitation: named arguments other than a property put's value are refused (DISP_E_NONAMEDARGS).
#include <memory>
#include <new>
#include <vector>

#include "qcompat/base/text.h"
#include "qcompat/com/bstr.h"
#include "qcompat/com/errorinfo.h"
#include "qcompat/com/internal/typeinvoke.h"
#include "qcompat/com/internal/typelibobject.h"
#include "qcompat/com/variant.h"
#include "qcompat/com/internal/varianttype_check.h"

namespace qcompat::typelib {

namespace {

bool IsInterfaceKind(std::uint16_t kind) { return kind == tlb::kTkindInterface || kind == tlb::kTkindDispatch; }

// VariantInit without the call into the exported function.
void Empty(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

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

// One argument as the table slot receives it. `read` is what the call reads: `value`, or the
// caller's own VARIANT when that already holds the declared type; `owned` says `value` holds a
// coerced copy (or a reference) that is ours to clear; `target` is storage a by-reference argument
// can point at. Only the type tags are set up front: clearing an empty VARIANT is a no-op.
struct Argument {
  VARIANTARG value;
  VARIANT target;
  const VARIANTARG* read = &value;
  bool owned = false;
  Argument() {
    value.vt = VT_EMPTY;
    target.vt = VT_EMPTY;
  }
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;
  ~Argument() {
    if (owned) VariantClear(&value);
    if (target.vt != VT_EMPTY) VariantClear(&target);
  }
};

// Room for a call's arguments, on the stack for up to a handful of them.
class Arguments {
 public:
  explicit Arguments(std::size_t count) : count_(count) {
    if (count > kInline) more_ = std::make_unique<Argument[]>(count);
    else
      for (std::size_t i = 0; i < count; ++i) new (&Inline()[i]) Argument();
  }
  ~Arguments() {
    if (!more_)
      for (std::size_t i = 0; i < count_; ++i) Inline()[i].~Argument();
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  Argument& operator[](std::size_t i) { return more_ ? more_[i] : Inline()[i]; }

 private:
  static constexpr std::size_t kInline = PreparedCall::kInlineArguments - 1;  // the instance is one
  Argument* Inline() { return std::launder(reinterpret_cast<Argument*>(storage_)); }

  std::size_t count_;
  alignas(Argument) unsigned char storage_[kInline * sizeof(Argument)];
  std::unique_ptr<Argument[]> more_;
};

// The call being prepared; everything it owns is freed with it.
class Call {
 public:
  // pVarResult: where the result goes, if the caller wants it (already initialised).
  Call(const FuncRef& f, const MemberCall& plan, DISPPARAMS* params, VARIANT* pVarResult, UINT* puArgErr)
      : f_(f), plan_(plan), params_(params), puArgErr_(puArgErr), args_(plan.params.size()),
        out_(pVarResult ? pVarResult : &result_) {}
  ~Call() {
    if (result_.vt != VT_EMPTY) VariantClear(&result_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  HRESULT Prepare(WORD wFlags);
  HRESULT Run(PVOID pvInstance, EXCEPINFO* pExcepInfo);

 private:
  HRESULT Fail(HRESULT hr, const VARIANTARG* source) {
    if (puArgErr_ && source) *puArgErr_ = static_cast<UINT>(source - params_->rgvarg);
    return hr;
  }
  HRESULT Missing(const tlb::Param& p, const MemberCall::Param& how, Argument& arg);
  HRESULT Supplied(const tlb::Param& p, const MemberCall::Param& how, const VARIANTARG* source, Argument& arg);
  HRESULT Interface(const tlb::Param& p, const VARIANTARG* source, Argument& arg);

  const FuncRef& f_;
  const MemberCall& plan_;
  DISPPARAMS* params_;
  UINT* puArgErr_;
  Arguments args_;
  VARIANT result_{};  // the [out, retval] value when the caller does not take it
  // Where the [out, retval] value is written: straight into the caller's VARIANT when there is one.
  VARIANT* out_;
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
  const std::size_t users = plan_.userCount;
  const std::size_t room = namedValue ? (users == 0 ? 0 : users - 1) : users;
  if ((namedValue && users == 0) || positional > room ||
      positional < (namedValue ? std::min(plan_.required, room) : plan_.required))
    return DISP_E_BADPARAMCOUNT;

  for (std::size_t i = 0; i < plan_.params.size(); ++i) {
    const MemberCall::Param& how = plan_.params[i];
    Argument& arg = args_[i];
    if (how.role == MemberCall::Role::Retval) {
      // Typed by Run, just before the call, so that a refused call leaves the result empty.
      arg.value.vt = how.vt;
      arg.value.byref = how.vt == (VT_BYREF | VT_VARIANT) ? static_cast<void*>(out_) : &out_->llVal;
      continue;
    }
    if (how.role == MemberCall::Role::Lcid) {
      arg.value.vt = VT_I4;
      arg.value.lVal = static_cast<LONG>(LOCALE_USER_DEFAULT);
      continue;
    }
    const tlb::Param& p = fn.params[i];
    const std::size_t j = how.user;
    const VARIANTARG* source = nullptr;
    if (namedValue && j == users - 1) source = &params_->rgvarg[0];
    else if (j < positional) source = &params_->rgvarg[cArgs - 1 - j];
    // An omitted argument may also come as the error value DISP_E_PARAMNOTFOUND.
    const bool omitted = source && source->vt == VT_ERROR && source->scode == DISP_E_PARAMNOTFOUND &&
                         p.defaultValue.vt != VT_EMPTY;
    if (source && !omitted && source->vt == how.vt && how.role == MemberCall::Role::Supplied &&
        IsPlainVariantType(how.vt)) {
      arg.read = source;  // the common case: lent as the caller holds it, nothing copied
      continue;
    }
    const HRESULT hr = !source || omitted ? Missing(p, how, arg) : Supplied(p, how, source, arg);
    if (FAILED(hr)) return Fail(hr, source);
  }
  return S_OK;
}

HRESULT Call::Missing(const tlb::Param& p, const MemberCall::Param& how, Argument& arg) {
  const VARTYPE vt = p.variantType;
  if (p.defaultValue.vt != VT_EMPTY) {
    VARIANT value;
    MakeDefaultValue(p.defaultValue, &value);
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
    const HRESULT hr = Supplied(p, how, &value, arg);
    VariantClear(&value);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
  }
  if (!(p.flags & tlb::kParamflagOpt)) return DISP_E_PARAMNOTOPTIONAL;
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
  arg.value.vt = VT_UNKNOWN;
  arg.value.punkVal = nullptr;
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

HRESULT Call::Supplied(const tlb::Param& p, const MemberCall::Param& how, const VARIANTARG* source, Argument& arg) {
  if (how.role == MemberCall::Role::Interface) return Interface(p, source, arg);
  const VARTYPE vt = how.vt;
  if (source->vt == vt && IsPlainVariantType(vt)) {
    // Already of the declared type: lent for the call as the caller holds it, as an [in]
    // argument is, with nothing to copy or free.
    arg.value = *source;
    return S_OK;
  }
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
  if (FAILED(VariantChangeType(&arg.value, source, 0, vt))) return DISP_E_TYPEMISMATCH;
  arg.owned = true;
  return S_OK;
}

// Calls the member's table slot with the arguments at `values` (from values[1]; values[0] is set
// here) and hands out its result: into *out, which the caller clears unless callerTakes.
HRESULT CallSlot(const MemberCall& plan, PVOID pvInstance, void** values, VARIANT* out, bool callerTakes,
                 EXCEPINFO* pExcepInfo) {
  void** table = *static_cast<void***>(pvInstance);
  const auto function = reinterpret_cast<void (*)()>(table[plan.slot]);
  if (!function) return E_INVALIDARG;
  if (FAILED(plan.prepared)) return plan.prepared;
  values[0] = &pvInstance;
  const bool retval = plan.retval != MemberCall::kNoRetval;
  if (retval && plan.retvalType != VT_VARIANT) {
    out->vt = plan.retvalType;
    out->llVal = 0;
  }
  VARIANT returned;
  returned.vt = VT_EMPTY;
  plan.call.Call(function, values, &returned);

  if (plan.returnsHresult && FAILED(returned.lVal)) {
    const HRESULT hr = returned.lVal;
    if (callerTakes) {
      VariantClear(out);
      Empty(out);
    }
    if (!pExcepInfo) return hr;
    FillExcepInfo(hr, pExcepInfo);
    return DISP_E_EXCEPTION;
  }
  // A value the function returns itself (a BSTR, an object) is ours unless the caller takes it.
  const VARTYPE vtReturn = plan.vtReturn;
  const bool valueReturned = !plan.returnsHresult && vtReturn != VT_EMPTY && vtReturn != VT_PTR;
  if (!callerTakes) {
    if (valueReturned) VariantClear(&returned);
    return S_OK;
  }
  if (retval) {
    if (out->vt == VT_PTR) out->vt = VT_EMPTY;  // an untyped pointer has no VARIANT form
    if (valueReturned) VariantClear(&returned);
  } else if (valueReturned) {
    *out = returned;
  }
  return S_OK;
}

HRESULT Call::Run(PVOID pvInstance, EXCEPINFO* pExcepInfo) {
  const std::size_t count = plan_.params.size() + 1;
  void* inlineValues[PreparedCall::kInlineArguments];
  std::unique_ptr<void*[]> moreValues;
  void** values = inlineValues;
  if (count > PreparedCall::kInlineArguments) {
    moreValues = std::make_unique<void*[]>(count);
    values = moreValues.get();
  }
  for (std::size_t i = 0; i < plan_.params.size(); ++i)
    values[i + 1] = PreparedCall::ArgumentAddress(const_cast<VARIANTARG*>(args_[i].read), plan_.params[i].vt);
  return CallSlot(plan_, pvInstance, values, out_, out_ != &result_, pExcepInfo);
}

// The common call: every argument given, in order, each already of its declared plain type, and
// perhaps a result. The arguments are read where the caller holds them and nothing is built or
// freed. False (nothing done) when the call is not of that form.
bool CallLent(const MemberCall& plan, PVOID pvInstance, const DISPPARAMS* params, VARIANT* pVarResult,
              EXCEPINFO* pExcepInfo, HRESULT* hr) {
  if (!plan.lendable || params->cNamedArgs != 0 || params->cArgs != plan.userCount) return false;
  void* values[PreparedCall::kInlineArguments];
  VARIANT result;  // the result when the caller does not take it
  result.vt = VT_EMPTY;
  VARIANT* out = pVarResult ? pVarResult : &result;
  void* retvalAddress = nullptr;
  for (std::size_t i = 0; i < plan.params.size(); ++i) {
    const MemberCall::Param& how = plan.params[i];
    if (how.role == MemberCall::Role::Retval) {
      retvalAddress = how.vt == (VT_BYREF | VT_VARIANT) ? static_cast<void*>(out) : &out->llVal;
      values[i + 1] = &retvalAddress;
      continue;
    }
    VARIANTARG* source = &params->rgvarg[params->cArgs - 1 - how.user];
    if (source->vt != how.vt) return false;
    values[i + 1] = PreparedCall::ArgumentAddress(source, how.vt);
  }
  if (pVarResult) Empty(pVarResult);
  *hr = CallSlot(plan, pvInstance, values, out, pVarResult != nullptr, pExcepInfo);
  if (result.vt != VT_EMPTY) VariantClear(&result);
  return true;
}

VARTYPE ReturnTypeOf(const tlb::Function& fn) {
  if (fn.returnsHresult) return VT_HRESULT;
  if (fn.returnType.pointerLevels || fn.returnType.vt == VT_USERDEFINED) return VT_PTR;
  return fn.returnType.vt == VT_VOID ? static_cast<VARTYPE>(VT_EMPTY) : fn.returnType.vt;
}

// Guards a dispinterface's call forwarded to the object's own IDispatch::Invoke against an
// object whose Invoke comes straight back here.
thread_local const void* t_forwarding = nullptr;

}  // namespace

void MemberCall::Build(const FuncRef& f) {
  const tlb::Function& fn = *f.fn;
  const tlb::Library& lib = f.lib->Data();
  params.resize(fn.params.size());
  std::vector<VARTYPE> types(fn.params.size());
  for (std::size_t i = 0; i < fn.params.size(); ++i) {
    const tlb::Param& p = fn.params[i];
    Param& how = params[i];
    if (p.flags & tlb::kParamflagRetval) {
      retval = i;
      how.role = Role::Retval;
      how.vt = static_cast<VARTYPE>(VT_BYREF | (p.variantType & ~VT_BYREF));
    } else if (p.flags & tlb::kParamflagLcid) {
      how.role = Role::Lcid;
      how.vt = VT_I4;
    } else {
      const VARTYPE vt = p.variantType;
      const bool plainType = vt != VT_VARIANT && !(vt & VT_BYREF) && vt != VT_PTR;
      const bool object = p.type.vt == VT_USERDEFINED && p.type.pointerLevels == 1 &&
                          p.type.typeRef < lib.typeRefs.size() && IsInterfaceKind(lib.typeRefs[p.type.typeRef].kind);
      how.role = plainType && object ? Role::Interface : Role::Supplied;
      how.vt = how.role == Role::Interface ? static_cast<VARTYPE>(VT_UNKNOWN) : vt;
      how.user = static_cast<std::uint16_t>(userCount++);
      if (!(p.flags & tlb::kParamflagOpt)) required = userCount;
    }
    types[i] = how.vt;
  }
  if (retval != kNoRetval) retvalType = static_cast<VARTYPE>(params[retval].vt & ~VT_BYREF);
  // A default value changes what an argument given as "missing" means: such members take the
  // general path.
  lendable = params.size() + 1 <= PreparedCall::kInlineArguments && required == userCount;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& how = params[i];
    if (how.role == Role::Lcid || how.role == Role::Interface ||
        (how.role == Role::Supplied && (!IsPlainVariantType(how.vt) || fn.params[i].defaultValue.vt != VT_EMPTY)))
      lendable = false;
  }
  vtReturn = ReturnTypeOf(fn);
  returnsHresult = fn.returnsHresult;
  slot = fn.slot;
  prepared = call.Prepare(true, vtReturn, static_cast<UINT>(types.size()), types.data());
}

STDMETHODIMP TypeInfoObject::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (!pvInstance || !pDispParams) return E_INVALIDARG;
  if ((pDispParams->cArgs && !pDispParams->rgvarg) || pDispParams->cNamedArgs > pDispParams->cArgs ||
      (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs))
    return E_INVALIDARG;
  if (forwardsToObject_) {
    const tlb::TypeInfo& t = Record();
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
  for (const InvokeTarget& target : Targets()) {
    if (target.memid != memid || !(target.invokeKind & wFlags)) continue;
    HRESULT lent = S_OK;
    if (CallLent(*target.call, pvInstance, pDispParams, pVarResult, pExcepInfo, &lent)) return lent;
    if (pVarResult) Empty(pVarResult);
    Call call(*target.function, *target.call, pDispParams, pVarResult, puArgErr);
    const HRESULT hr = call.Prepare(wFlags);
    if (FAILED(hr)) return hr;
    return call.Run(pvInstance, pExcepInfo);
  }
  return DISP_E_MEMBERNOTFOUND;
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
