// DispCallFunc against an object whose table slots are known, and against plain functions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qcompat/com/com.h"

namespace {

// Slots 3 and up, in declaration order. Each Echo returns its argument unchanged, so a value that
// comes back intact went in and out in the right register and width.
struct ICalls : public IUnknown {
  STDMETHOD_(CHAR, EchoI1)(CHAR v) PURE;                     // 3
  STDMETHOD_(BYTE, EchoUI1)(BYTE v) PURE;                    // 4
  STDMETHOD_(SHORT, EchoI2)(SHORT v) PURE;                   // 5
  STDMETHOD_(USHORT, EchoUI2)(USHORT v) PURE;                // 6
  STDMETHOD_(LONG, EchoI4)(LONG v) PURE;                     // 7
  STDMETHOD_(ULONG, EchoUI4)(ULONG v) PURE;                  // 8
  STDMETHOD_(LONGLONG, EchoI8)(LONGLONG v) PURE;             // 9
  STDMETHOD_(ULONGLONG, EchoUI8)(ULONGLONG v) PURE;          // 10
  STDMETHOD_(FLOAT, EchoR4)(FLOAT v) PURE;                   // 11
  STDMETHOD_(DOUBLE, EchoR8)(DOUBLE v) PURE;                 // 12
  STDMETHOD_(VARIANT_BOOL, EchoBool)(VARIANT_BOOL v) PURE;   // 13
  STDMETHOD_(BSTR, EchoBstr)(BSTR v) PURE;                   // 14
  STDMETHOD_(IUnknown*, EchoUnknown)(IUnknown* v) PURE;      // 15
  STDMETHOD_(CY, EchoCy)(CY v) PURE;                         // 16
  STDMETHOD_(INT, EchoInt)(INT v) PURE;                      // 17
  STDMETHOD_(UINT, EchoUint)(UINT v) PURE;                   // 18
  STDMETHOD_(SCODE, EchoError)(SCODE v) PURE;                // 19
  STDMETHOD_(DATE, EchoDate)(DATE v) PURE;                   // 20
  STDMETHOD_(VARIANT, EchoVariant)(VARIANT v) PURE;          // 21
  // Ten arguments of both kinds: more than the registers hold, so the last go on the stack.
  STDMETHOD_(DOUBLE, Mixed)(LONG a, DOUBLE b, CHAR c, FLOAT d, LONGLONG e, DOUBLE f, VARIANT g, SHORT h,
                            DOUBLE i, LONG j) PURE;          // 22
  STDMETHOD(Increment)(LONG* value) PURE;                    // 23
  STDMETHOD_(void, Touch)() PURE;                            // 24
  STDMETHOD(Fail)() PURE;                                    // 25
  STDMETHOD_(DECIMAL, EchoDecimal)(DECIMAL v) PURE;          // 26
};

class Calls : public ICalls {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppvObject) override {
    *ppvObject = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP_(CHAR) EchoI1(CHAR v) override { return v; }
  STDMETHODIMP_(BYTE) EchoUI1(BYTE v) override { return v; }
  STDMETHODIMP_(SHORT) EchoI2(SHORT v) override { return v; }
  STDMETHODIMP_(USHORT) EchoUI2(USHORT v) override { return v; }
  STDMETHODIMP_(LONG) EchoI4(LONG v) override { return v; }
  STDMETHODIMP_(ULONG) EchoUI4(ULONG v) override { return v; }
  STDMETHODIMP_(LONGLONG) EchoI8(LONGLONG v) override { return v; }
  STDMETHODIMP_(ULONGLONG) EchoUI8(ULONGLONG v) override { return v; }
  STDMETHODIMP_(FLOAT) EchoR4(FLOAT v) override { return v; }
  STDMETHODIMP_(DOUBLE) EchoR8(DOUBLE v) override { return v; }
  STDMETHODIMP_(VARIANT_BOOL) EchoBool(VARIANT_BOOL v) override { return v; }
  STDMETHODIMP_(BSTR) EchoBstr(BSTR v) override { return v; }
  STDMETHODIMP_(IUnknown*) EchoUnknown(IUnknown* v) override { return v; }
  STDMETHODIMP_(CY) EchoCy(CY v) override { return v; }
  STDMETHODIMP_(INT) EchoInt(INT v) override { return v; }
  STDMETHODIMP_(UINT) EchoUint(UINT v) override { return v; }
  STDMETHODIMP_(SCODE) EchoError(SCODE v) override { return v; }
  STDMETHODIMP_(DATE) EchoDate(DATE v) override { return v; }
  STDMETHODIMP_(VARIANT) EchoVariant(VARIANT v) override { return v; }
  STDMETHODIMP_(DOUBLE) Mixed(LONG a, DOUBLE b, CHAR c, FLOAT d, LONGLONG e, DOUBLE f, VARIANT g, SHORT h, DOUBLE i,
                              LONG j) override {
    // Distinct weights: any argument in the wrong place changes the sum.
    return a * 1.0 + b * 10 + c * 100.0 + d * 1000 + static_cast<double>(e) * 1e4 + f * 1e5 + g.lVal * 1e6 + h * 1e7 +
           i * 1e8 + j * 1e9;
  }
  STDMETHODIMP Increment(LONG* value) override {
    ++*value;
    return S_FALSE;
  }
  STDMETHODIMP_(void) Touch() override { ++touched; }
  STDMETHODIMP Fail() override { return DISP_E_EXCEPTION; }
  STDMETHODIMP_(DECIMAL) EchoDecimal(DECIMAL v) override { return v; }

  int touched = 0;
};

constexpr ULONG_PTR Slot(int n) { return static_cast<ULONG_PTR>(n) * sizeof(void*); }

VARIANT Make(VARTYPE vt, const void* value, size_t size) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  std::memcpy(&v.llVal, value, size);
  return v;
}

template <class T>
VARIANT Make(VARTYPE vt, T value) {
  return Make(vt, &value, sizeof value);
}

struct EchoCase {
  const char* name;
  int slot;
  VARIANT arg;
  size_t width;  // bytes of the value that must come back
};

// By name: the bytes of the VARIANT hold addresses that differ from run to run.
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

Calls g_calls;
int g_anything;  // an address to pass as a pointer

class DispCallEcho : public ::testing::TestWithParam<EchoCase> {};

TEST_P(DispCallEcho, ValueComesBackIntact) {
  const EchoCase& c = GetParam();
  VARIANT arg = c.arg;
  VARIANTARG* args[] = {&arg};
  VARTYPE types[] = {arg.vt};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(DispCallFunc(static_cast<ICalls*>(&g_calls), Slot(c.slot), CC_STDCALL, arg.vt, 1, types, args, &result),
            S_OK);
  EXPECT_EQ(result.vt, arg.vt);
  EXPECT_EQ(std::memcmp(&result.llVal, &arg.llVal, c.width), 0);
}

CY MakeCy(LONGLONG v) {
  CY cy;
  cy.int64 = v;
  return cy;
}

INSTANTIATE_TEST_SUITE_P(
    Types, DispCallEcho,
    ::testing::Values(EchoCase{"I1", 3, Make<CHAR>(VT_I1, -100), 1}, EchoCase{"UI1", 4, Make<BYTE>(VT_UI1, 200), 1},
                      EchoCase{"I2", 5, Make<SHORT>(VT_I2, -30000), 2},
                      EchoCase{"UI2", 6, Make<USHORT>(VT_UI2, 60000), 2},
                      EchoCase{"I4", 7, Make<LONG>(VT_I4, -2000000000), 4},
                      EchoCase{"UI4", 8, Make<ULONG>(VT_UI4, 4000000000u), 4},
                      EchoCase{"I8", 9, Make<LONGLONG>(VT_I8, -0x123456789ABCLL), 8},
                      EchoCase{"UI8", 10, Make<ULONGLONG>(VT_UI8, 0xFEDCBA9876543210ULL), 8},
                      EchoCase{"R4", 11, Make<FLOAT>(VT_R4, 3.25f), 4}, EchoCase{"R8", 12, Make<DOUBLE>(VT_R8, -1e300), 8},
                      EchoCase{"Bool", 13, Make<VARIANT_BOOL>(VT_BOOL, VARIANT_TRUE), 2},
                      EchoCase{"Bstr", 14, Make<void*>(VT_BSTR, &g_anything), 8},
                      EchoCase{"Unknown", 15, Make<void*>(VT_UNKNOWN, &g_calls), 8},
                      EchoCase{"Cy", 16, Make<CY>(VT_CY, MakeCy(-123456789012345LL)), 8},
                      EchoCase{"Int", 17, Make<INT>(VT_INT, -7), 4}, EchoCase{"Uint", 18, Make<UINT>(VT_UINT, 7), 4},
                      EchoCase{"Error", 19, Make<SCODE>(VT_ERROR, E_FAIL), 4},
                      EchoCase{"Date", 20, Make<DATE>(VT_DATE, 45000.75), 8}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

TEST(DispCallFunc, PassesAndReturnsAVariantByValue) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 42;
  arg.pRecInfo = reinterpret_cast<IRecordInfo*>(&g_anything);  // the last 8 bytes travel too
  VARIANTARG* args[] = {&arg};
  VARTYPE types[] = {VT_VARIANT};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(DispCallFunc(static_cast<ICalls*>(&g_calls), Slot(21), CC_STDCALL, VT_VARIANT, 1, types, args, &result),
            S_OK);
  EXPECT_EQ(std::memcmp(&result, &arg, sizeof(VARIANT)), 0);
}

TEST(DispCallFunc, PassesAndReturnsADecimalByValue) {
  VARIANT arg;
  VariantInit(&arg);
  arg.decVal.scale = 4;
  arg.decVal.sign = DECIMAL_NEG;
  arg.decVal.Hi32 = 0x12345678;
  arg.decVal.Lo64 = 0x0123456789ABCDEFULL;
  arg.vt = VT_DECIMAL;  // shares its place with the decimal's reserved word
  VARIANTARG* args[] = {&arg};
  VARTYPE types[] = {VT_DECIMAL};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(DispCallFunc(static_cast<ICalls*>(&g_calls), Slot(26), CC_STDCALL, VT_DECIMAL, 1, types, args, &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_DECIMAL);
  EXPECT_EQ(result.decVal.scale, 4);
  EXPECT_EQ(result.decVal.sign, DECIMAL_NEG);
  EXPECT_EQ(result.decVal.Hi32, 0x12345678u);
  EXPECT_EQ(result.decVal.Lo64, 0x0123456789ABCDEFULL);
}

TEST(DispCallFunc, SpreadsManyMixedArgumentsOverRegistersAndStack) {
  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_I4;
  inner.lVal = 6;
  std::vector<VARIANT> values = {Make<LONG>(VT_I4, 1),    Make<DOUBLE>(VT_R8, 2), Make<CHAR>(VT_I1, 3),
                                 Make<FLOAT>(VT_R4, 4),   Make<LONGLONG>(VT_I8, 5), Make<DOUBLE>(VT_R8, 5.5),
                                 inner,                   Make<SHORT>(VT_I2, 7),  Make<DOUBLE>(VT_R8, 8),
                                 Make<LONG>(VT_I4, 9)};
  std::vector<VARTYPE> types;
  std::vector<VARIANTARG*> args;
  for (VARIANT& v : values) {
    types.push_back(v.vt);
    args.push_back(&v);
  }
  types[6] = VT_VARIANT;
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(DispCallFunc(static_cast<ICalls*>(&g_calls), Slot(22), CC_CDECL, VT_R8, 10, types.data(), args.data(),
                         &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_DOUBLE_EQ(result.dblVal, 1 + 20 + 300 + 4000 + 5e4 + 5.5e5 + 6e6 + 7e7 + 8e8 + 9e9);
}

TEST(DispCallFunc, ByReferenceArgumentIsThePointerAndHresultComesBack) {
  LONG value = 41;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4 | VT_BYREF;
  arg.plVal = &value;
  VARIANTARG* args[] = {&arg};
  VARTYPE types[] = {static_cast<VARTYPE>(VT_I4 | VT_BYREF)};
  for (VARTYPE vtReturn : {VARTYPE(VT_HRESULT), VARTYPE(VT_ERROR), VARTYPE(VT_I4)}) {
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(DispCallFunc(static_cast<ICalls*>(&g_calls), Slot(23), CC_STDCALL, vtReturn, 1, types, args, &result),
              S_OK);
    EXPECT_EQ(result.vt, vtReturn);
    EXPECT_EQ(result.lVal, S_FALSE);
  }
  EXPECT_EQ(value, 44);
}

TEST(DispCallFunc, VoidAndFailingCallsStillSucceedAsCalls) {
  g_calls.touched = 0;
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_I4;
  ASSERT_EQ(DispCallFunc(static_cast<ICalls*>(&g_calls), Slot(24), CC_STDCALL, VT_EMPTY, 0, nullptr, nullptr, &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  ASSERT_EQ(DispCallFunc(static_cast<ICalls*>(&g_calls), Slot(24), CC_STDCALL, VT_VOID, 0, nullptr, nullptr, &result),
            S_OK);
  EXPECT_EQ(g_calls.touched, 2);
  ASSERT_EQ(DispCallFunc(static_cast<ICalls*>(&g_calls), Slot(25), CC_STDCALL, VT_ERROR, 0, nullptr, nullptr, &result),
            S_OK);
  EXPECT_EQ(result.scode, DISP_E_EXCEPTION);
}

extern "C" LONGLONG Scale(LONG a, DOUBLE factor) { return static_cast<LONGLONG>(a * factor); }

TEST(DispCallFunc, CallsAPlainFunctionWithoutInstance) {
  VARIANT a = Make<LONG>(VT_I4, 21);
  VARIANT factor = Make<DOUBLE>(VT_R8, 2.0);
  VARIANTARG* args[] = {&a, &factor};
  VARTYPE types[] = {VT_I4, VT_R8};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(DispCallFunc(nullptr, reinterpret_cast<ULONG_PTR>(&Scale), CC_CDECL, VT_I8, 2, types, args, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I8);
  EXPECT_EQ(result.llVal, 42);
}

TEST(DispCallFunc, RefusesWhatItCannotCall) {
  VARIANT arg = Make<LONG>(VT_I4, 1);
  VARIANTARG* args[] = {&arg};
  VARIANT result;
  VariantInit(&result);
  ICalls* calls = &g_calls;
  VARTYPE i4[] = {VT_I4};
  VARTYPE record[] = {VT_RECORD};
  EXPECT_EQ(DispCallFunc(calls, Slot(7), CC_FASTCALL, VT_I4, 1, i4, args, &result), E_INVALIDARG);
  EXPECT_EQ(DispCallFunc(calls, Slot(7), CC_STDCALL, VT_I4, 1, record, args, &result), DISP_E_BADVARTYPE);
  EXPECT_EQ(DispCallFunc(calls, Slot(7), CC_STDCALL, VT_RECORD, 1, i4, args, &result), DISP_E_BADVARTYPE);
  EXPECT_EQ(DispCallFunc(calls, Slot(7), CC_STDCALL, VT_I4, 1, i4, args, nullptr), E_INVALIDARG);
  EXPECT_EQ(DispCallFunc(calls, Slot(7) + 1, CC_STDCALL, VT_I4, 1, i4, args, &result), E_INVALIDARG);
  EXPECT_EQ(DispCallFunc(calls, Slot(7), CC_STDCALL, VT_I4, 1, nullptr, args, &result), E_INVALIDARG);
  EXPECT_EQ(result.vt, VT_EMPTY) << "nothing was called";
}

}  // namespace
