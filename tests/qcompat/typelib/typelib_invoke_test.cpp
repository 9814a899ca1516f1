// Late-bound calls through IDispatch::Invoke of an object whose IDispatch is DispInvoke over the
// library's type information: argument order, coercion, counts, optional and default arguments,
// results, properties, references, interface arguments and errors.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "calc_object.h"
#include "qcompat/com/internal/typelibformat_writer.h"
#include "typelib_fixture.h"

namespace calctest {
namespace {

VARIANT Long(LONG v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I4;
  out.lVal = v;
  return out;
}

VARIANT Real(double v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_R8;
  out.dblVal = v;
  return out;
}

// The BSTR belongs to the case table's storage, freed by the test.
VARIANT Text(const char16_t* v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_BSTR;
  out.bstrVal = SysAllocString(v);
  return out;
}

VARIANT Bool(bool v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_BOOL;
  out.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return out;
}

// A result as text, for comparing across types.
std::string Render(const VARIANT& v) {
  if (v.vt == VT_EMPTY) return "(empty)";
  if (v.vt == VT_BOOL) return v.boolVal ? "true" : "false";
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return "(unprintable)";
  std::string out = Narrow(text.bstrVal);
  VariantClear(&text);
  return out;
}

class InvokeTest : public TypeLibTest {
 protected:
  void SetUp() override {
    TypeLibTest::SetUp();
    object_ = std::make_unique<Calculator>(calculator_.Get());
  }
  void TearDown() override {
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(object_->refs, 1) << "a reference taken during a call was not given back";
    object_.reset();
  }

  // Calls member `memid` with args in natural order (the first parameter first).
  HRESULT Call(DISPID memid, WORD flags, std::vector<VARIANT> args, VARIANT* result, UINT* argErr = nullptr,
               EXCEPINFO* excep = nullptr, bool namedValue = false) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), namedValue ? &named : nullptr, static_cast<UINT>(reversed.size()),
                      namedValue ? 1u : 0u};
    IDispatch* disp = object_.get();
    const HRESULT hr = disp->Invoke(memid, IID_NULL, 0, flags, &params, result, excep, argErr);
    for (VARIANT& v : reversed) VariantClear(&v);
    return hr;
  }

  std::unique_ptr<Calculator> object_;
};

TEST_F(InvokeTest, CallsFollowTheDescription) {
  struct Case {
    const char* what;
    DISPID memid;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT hr;
    std::string result;
    UINT argErr;  // index in rgvarg of the argument at fault; 99: not set
  };
  const WORD method = DISPATCH_METHOD;
  std::vector<Case> cases = {
      {"two arguments", DISPID_ICalculator_Add, method, {Long(2), Long(3)}, S_OK, "5", 99},
      {"method or property get", DISPID_ICalculator_Add, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Long(40), Long(2)},
       S_OK, "42", 99},
      {"text coerced to long", DISPID_ICalculator_Add, method, {Text(u"40"), Long(2)}, S_OK, "42", 99},
      {"real coerced to long", DISPID_ICalculator_Add, method, {Real(1.5), Long(0)}, S_OK, "2", 99},
      {"text that is no number", DISPID_ICalculator_Add, method, {Long(1), Text(u"forty")}, DISP_E_TYPEMISMATCH,
       "(empty)", 0},
      {"first argument at fault", DISPID_ICalculator_Add, method, {Text(u"x"), Long(1)}, DISP_E_TYPEMISMATCH,
       "(empty)", 1},
      {"too few arguments", DISPID_ICalculator_Add, method, {Long(1)}, DISP_E_BADPARAMCOUNT, "(empty)", 99},
      {"too many arguments", DISPID_ICalculator_Add, method, {Long(1), Long(2), Long(3)}, DISP_E_BADPARAMCOUNT,
       "(empty)", 99},
      {"unknown member", 99, method, {}, DISP_E_MEMBERNOTFOUND, "(empty)", 99},
      {"method called as property put", DISPID_ICalculator_Add, DISPATCH_PROPERTYPUT, {Long(1), Long(2)},
       DISP_E_MEMBERNOTFOUND, "(empty)", 99},
      {"optional VARIANT omitted", DISPID_ICalculator_Describe, method, {Long(7)}, S_OK, "3/10/80020004", 99},
      {"optional VARIANT given", DISPID_ICalculator_Describe, method, {Long(7), Text(u"x")}, S_OK, "3/8/0", 99},
      {"VARIANT passed as it is", DISPID_ICalculator_Describe, method, {Text(u"7"), Real(1)}, S_OK, "8/5/0", 99},
      {"default value used", DISPID_ICalculator_Scale, method, {Real(2.5)}, S_OK, "25", 99},
      {"default value overridden", DISPID_ICalculator_Scale, method, {Real(2.5), Long(4)}, S_OK, "10", 99},
      {"boolean argument and result", DISPID_ICalculator_Negate, method, {Bool(true)}, S_OK, "false", 99},
      {"long coerced to boolean", DISPID_ICalculator_Negate, method, {Long(0)}, S_OK, "true", 99},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 99;
    EXPECT_EQ(Call(c.memid, c.flags, c.args, &result, &argErr), c.hr);
    EXPECT_EQ(Render(result), c.result);
    EXPECT_EQ(argErr, c.argErr);
    VariantClear(&result);
  }
}

TEST_F(InvokeTest, OmittedArgumentGivenAsMissingErrorTakesTheDefault) {
  VARIANT missing;
  VariantInit(&missing);
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(DISPID_ICalculator_Scale, DISPATCH_METHOD, {Real(3), missing}, &result), S_OK);
  EXPECT_EQ(Render(result), "30");
}

TEST_F(InvokeTest, PropertyPutTakesItsValueAsTheNamedArgument) {
  VARIANT none;
  VariantInit(&none);
  EXPECT_EQ(Call(DISPID_ICalculator_Label, DISPATCH_PROPERTYPUT, {Text(u"abacus")}, &none, nullptr, nullptr, true),
            S_OK);
  EXPECT_EQ(none.vt, VT_EMPTY);
  VARIANT label;
  VariantInit(&label);
  ASSERT_EQ(Call(DISPID_ICalculator_Label, DISPATCH_PROPERTYGET, {}, &label), S_OK);
  EXPECT_EQ(label.vt, VT_BSTR);
  EXPECT_EQ(Render(label), "abacus");
  VariantClear(&label);

  // Named arguments other than the put value are not served.
  EXPECT_EQ(Call(DISPID_ICalculator_Add, DISPATCH_METHOD, {Long(1), Long(2)}, nullptr, nullptr, nullptr, true),
            DISP_E_NONAMEDARGS);
}

TEST_F(InvokeTest, FailureWithErrorInformationBecomesAnException) {
  EXCEPINFO excep{};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(DISPID_ICalculator_Fail, DISPATCH_METHOD, {Text(u"boom")}, &result, nullptr, &excep),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, kFailure);
  EXPECT_EQ(Narrow(excep.bstrDescription), "boom");
  EXPECT_EQ(Narrow(excep.bstrSource), "Calc.Test");
  EXPECT_EQ(result.vt, VT_EMPTY);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE) << "the error information is handed to the caller once";

  // Without an EXCEPINFO the method's own HRESULT comes back.
  EXPECT_EQ(Call(DISPID_ICalculator_Fail, DISPATCH_METHOD, {Text(u"again")}, nullptr), kFailure);
}

TEST_F(InvokeTest, ReferenceArgumentIsChangedInPlace) {
  VARIANT value = Long(21);
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &value;
  ASSERT_EQ(Call(DISPID_ICalculator_Twice, DISPATCH_METHOD, {ref}, nullptr), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 42);
}

TEST_F(InvokeTest, InterfaceArgumentIsAskedForTheDeclaredInterface) {
  Counter counter;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_UNKNOWN;
  arg.punkVal = &counter;
  VARIANT result;
  VariantInit(&result);
  std::vector<VARIANT> args{arg};
  std::vector<VARIANT> reversed(args);
  DISPPARAMS params{reversed.data(), nullptr, 1, 0};
  ASSERT_EQ(object_->Invoke(DISPID_ICalculator_Attach, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                            nullptr),
            S_OK);
  EXPECT_EQ(Render(result), "7");
  EXPECT_EQ(counter.refs, 1) << "the argument's reference was not given back";

  // An object without ICounter does not fit the parameter.
  arg.punkVal = static_cast<ICalculator*>(object_.get());
  reversed = {arg};
  UINT argErr = 99;
  EXPECT_EQ(object_->Invoke(DISPID_ICalculator_Attach, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr,
                            &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
}

TEST_F(InvokeTest, NamesResolveThroughTheObjectsDispatch) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"scale"), const_cast<LPOLESTR>(u"FACTOR")};
  DISPID ids[2] = {};
  ASSERT_EQ(object_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], DISPID_ICalculator_Scale);
  EXPECT_EQ(ids[1], 0);
}

// Each loaded library prepares its members' calls afresh: nothing prepared for one that was
// released may serve the next.
TEST_F(InvokeTest, CallsWorkAfterTheLibraryIsReleasedAndLoadedAgain) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(DISPID_ICalculator_Add, DISPATCH_METHOD, {Long(2), Long(3)}, &result), S_OK);
  EXPECT_EQ(Render(result), "5");
  object_.reset();
  calculator_.Reset();
  lib_.Reset();

  ASSERT_EQ(LoadTypeLib(Wide(CALC_TLB_PATH).c_str(), lib_.Out()), S_OK);
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(IID_ICalculator, calculator_.Out()), S_OK);
  object_ = std::make_unique<Calculator>(calculator_.Get());
  ASSERT_EQ(Call(DISPID_ICalculator_Add, DISPATCH_METHOD, {Long(40), Text(u"2")}, &result), S_OK);
  EXPECT_EQ(Render(result), "42");
  ASSERT_EQ(Call(DISPID_ICalculator_Scale, DISPATCH_METHOD, {Real(2.5)}, &result), S_OK);
  EXPECT_EQ(Render(result), "25");
}

// The result is written straight into the caller's VARIANT; a refused or failed call must still
// leave it empty, whatever the member would have returned.
TEST_F(InvokeTest, RefusedOrFailedCallLeavesTheResultEmpty) {
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_I4;
  result.lVal = 99;
  EXPECT_EQ(Call(DISPID_ICalculator_Add, DISPATCH_METHOD, {Long(1), Text(u"x")}, &result), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(result.vt, VT_EMPTY);
  ASSERT_EQ(Call(DISPID_ICalculator_Label, DISPATCH_PROPERTYPUT, {Text(u"kept")}, nullptr, nullptr, nullptr, true),
            S_OK);
  EXPECT_EQ(Call(DISPID_ICalculator_Fail, DISPATCH_METHOD, {Text(u"no")}, &result), kFailure);
  EXPECT_EQ(result.vt, VT_EMPTY);
  ASSERT_EQ(Call(DISPID_ICalculator_Label, DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(Render(result), "kept");
  VariantClear(&result);
}

// An events sink: the IDispatch a dispinterface's member calls reach.
class Sink : public IDispatch {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppvObject) override {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    ++calls;
    member = dispIdMember;
    args = pDispParams->cArgs;
    return S_OK;
  }
  int calls = 0;
  DISPID member = 0;
  UINT args = 0;
};

TEST_F(TypeLibTest, DispinterfaceCallGoesToTheObjectsOwnInvoke) {
  Ref<ITypeInfo> events;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(DIID_ICalculatorEvents, events.Out()), S_OK);
  Sink sink;
  VARIANT arg = Long(3);
  DISPPARAMS params{&arg, nullptr, 1, 0};
  ASSERT_EQ(events->Invoke(&sink, DISPID_ICalculatorEvents_OnResult, DISPATCH_METHOD, &params, nullptr, nullptr,
                           nullptr),
            S_OK);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.member, DISPID_ICalculatorEvents_OnResult);
  EXPECT_EQ(sink.args, 1u);
  EXPECT_EQ(events->Invoke(&sink, 42, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(sink.calls, 1);
}

// An interface whose member hands back an object as its own return value, not through an
// [out, retval] parameter.
struct IParent : public IUnknown {
  STDMETHOD_(IUnknown*, Child)() PURE;
};

class Parent : public IParent {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppvObject) override {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP_(IUnknown*) Child() override {
    child.AddRef();
    return &child;
  }

  Counter child;
};

TEST_F(TypeLibTest, ObjectReturnedByValueIsReleasedUnlessTheCallerTakesIt) {
  namespace tlb = qcompat::tlb;
  tlb::Library library;
  library.libid = {0x6B0C8E52, 0x2F4A, 0x4D7B, {0x9E, 0x13, 0x5A, 0x8C, 0x0D, 0x1F, 0x2E, 0x00}};
  library.name = "ParentLib";
  tlb::TypeInfo parentType;
  parentType.kind = tlb::kTkindInterface;
  parentType.typeFlags = tlb::kTypeflagOleAutomation;
  parentType.guid = {0x6B0C8E52, 0x2F4A, 0x4D7B, {0x9E, 0x13, 0x5A, 0x8C, 0x0D, 0x1F, 0x2E, 0x01}};
  parentType.name = "IParent";
  parentType.tableSlots = 4;
  tlb::Function child;
  child.name = "Child";
  child.memid = 1;
  child.slot = 3;
  child.returnType = {VT_UNKNOWN, 0, tlb::kNone};
  parentType.functions.push_back(child);
  library.types.push_back(parentType);
  std::string why;
  const std::vector<unsigned char> bytes = tlb::WriteTypeLibrary(library, &why);
  ASSERT_FALSE(bytes.empty()) << why;
  const std::string file = (root().path() / "parent.tlb").string();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  Ref<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLib(Wide(file).c_str(), lib.Out()), S_OK);
  Ref<ITypeInfo> info;
  ASSERT_EQ(lib->GetTypeInfo(0, info.Out()), S_OK);

  Parent parent;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(info->Invoke(static_cast<IParent*>(&parent), 1, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(parent.child.refs, 1) << "the returned object was dropped without its Release";

  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(info->Invoke(static_cast<IParent*>(&parent), 1, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_UNKNOWN);
  EXPECT_EQ(result.punkVal, static_cast<IUnknown*>(&parent.child));
  EXPECT_EQ(parent.child.refs, 2);
  VariantClear(&result);
  EXPECT_EQ(parent.child.refs, 1);
}

}  // namespace
}  // namespace calctest
