#include "dispatcher_fixture.h"

#include "kevent/_keventdispatcher.h"
#include "qlib/qutilitylib/qregistry.h"

namespace keventtest {

namespace {

CQWString BracedGUID(REFGUID rguid) {
  WCHAR sz[39] = {};
  StringFromGUID2(rguid, sz, 39);
  return sz;
}

}  // namespace

HRESULT RegisterTypeLibrary(const std::string& path) {
  const CQWString strPath = loggingtest::Widen(path);
  CQComPtr<ITypeLib> pLib;
  HRESULT hr = LoadTypeLib(strPath.c_str(), pLib.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return RegisterTypeLib(pLib.Get(), const_cast<LPOLESTR>(strPath.c_str()), nullptr);
}

void RegisterServer(REFCLSID rclsid, const std::string& path) {
  const CQWString strKey = _T("HKEY_CLASSES_ROOT\\CLSID\\") + BracedGUID(rclsid) + _T("\\InprocServer32");
  CQRegistry::SetValue(strKey.c_str(), nullptr, loggingtest::Widen(path).c_str());
  CQRegistry::SetValue(strKey.c_str(), _T("ThreadingModel"), _T("Both"));
}

bool RegisterItemsLibrary() {
#ifdef KITEMS_MODULE_PATH
  const HMODULE hModule = LoadLibraryW(loggingtest::Widen(KITEMS_MODULE_PATH).c_str());
  if (!hModule) {
    ADD_FAILURE() << "cannot load " << KITEMS_MODULE_PATH;
    return false;
  }
  using RegisterFn = HRESULT(STDAPICALLTYPE*)();
  // Through void(*)(), the type that converts to any function type without a warning.
  const auto pfnRegister =
      reinterpret_cast<RegisterFn>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, "DllRegisterServer")));
  const HRESULT hr = pfnRegister ? pfnRegister() : E_NOTIMPL;
  FreeLibrary(hModule);
  EXPECT_EQ(hr, S_OK) << "DllRegisterServer of " << KITEMS_MODULE_PATH;
  return SUCCEEDED(hr);
#else
  return false;
#endif
}

CQComPtr<_IKEventDispatcher> NewDispatcher() {
  CQComPtr<_IKEventDispatcher> pDispatcher;
  const HRESULT hr = _CKEventDispatcher::CreateInstance(pDispatcher.ReleaseAndGetAddressOf());
  EXPECT_EQ(hr, S_OK);
  return pDispatcher;
}

CQException ErrorOf(HRESULT hr) {
  CQComPtr<IErrorInfo> pInfo;
  GetErrorInfo(0, pInfo.ReleaseAndGetAddressOf());
  return CQException(hr, pInfo.Get());
}

HRESULT InvokeByName(IDispatch* pDispatch, LPCWSTR pszName, WORD wFlags, std::vector<CComVariant> args,
                     VARIANT* pResult, EXCEPINFO* pExcepInfo) {
  DISPID dispid = DISPID_UNKNOWN;
  LPOLESTR pszNames[] = {const_cast<LPOLESTR>(pszName)};
  const HRESULT hr = pDispatch->GetIDsOfNames(IID_NULL, pszNames, 1, 0, &dispid);
  if (FAILED(hr)) return hr;
  // IDispatch takes its arguments last first.
  std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
  DISPID dispidNamed = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  if (wFlags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &dispidNamed;
    params.cNamedArgs = 1;
  }
  EXCEPINFO excepInfo = {};
  UINT uArgErr = 0;
  const HRESULT hrInvoke = pDispatch->Invoke(dispid, IID_NULL, 0, wFlags, &params, pResult,
                                             pExcepInfo ? pExcepInfo : &excepInfo, &uArgErr);
  if (!pExcepInfo) {
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    SysFreeString(excepInfo.bstrHelpFile);
  }
  return hrInvoke;
}

CComVariant Omitted() {
  CComVariant omitted;
  omitted.vt = VT_ERROR;
  omitted.scode = DISP_E_PARAMNOTFOUND;
  return omitted;
}

void DispatcherTest::SetUp() {
  LoggingTest::SetUp();
  ASSERT_EQ(apartment.hr, S_OK);
  ASSERT_EQ(RegisterTypeLibrary(KITEMS_TLB_PATH), S_OK);
  ASSERT_EQ(RegisterTypeLibrary(KEVENT_TLB_PATH), S_OK);
  dispatcher = NewDispatcher();
  ASSERT_TRUE(dispatcher);
}

void DispatcherTest::TearDown() {
  gate.Open();
  dispatcher.Reset();
  LoggingTest::TearDown();
}

CQComPtr<TestListener> DispatcherTest::AddListener(ULONG dwCookie, TestListener::Options options,
                                                   TestListener::Hook hook) {
  CQComPtr<TestListener> pListener = TestListener::Create(options, std::move(hook));
  EXPECT_EQ(dispatcher->AddListener(pListener->Unknown(), dwCookie), S_OK);
  return pListener;
}

bool DispatcherTest::Flush(LONG nSeconds) {
  VARIANT_BOOL bDone = VARIANT_FALSE;
  EXPECT_EQ(dispatcher->FlushEvents(CComVariant(nSeconds), &bDone), S_OK);
  return bDone == VARIANT_TRUE;
}

LONG DispatcherTest::EventCount() {
  LONG nCount = -1;
  EXPECT_EQ(dispatcher->GetEventCount(&nCount), S_OK);
  return nCount;
}

bool DispatcherTest::Changed() {
  VARIANT_BOOL bChanged = VARIANT_FALSE;
  EXPECT_EQ(dispatcher->HasListenerListChanged(&bChanged), S_OK);
  return bChanged == VARIANT_TRUE;
}

std::vector<CQWString> DispatcherTest::Lines(int nLevel) const {
  std::vector<CQWString> lines;
  for (const loggingtest::Line& line : event.Lines()) {
    if (line.level == nLevel) lines.push_back(line.message);
  }
  return lines;
}

}  // namespace keventtest
