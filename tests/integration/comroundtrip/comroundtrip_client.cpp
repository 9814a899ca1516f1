// The round-trip server's client, run by the test as a process of its own:
//   comroundtrip_client MODULE
// finds the class by its ProgID in the registry, creates the object, calls it late-bound through
// IDispatch (names and arguments resolved by the registered type library) and early-bound through
// its dual interface, rebuilds the server's exception from the error information, releases
// everything and expects CoFreeUnusedLibrariesEx(0, 0) to unload MODULE at once. Exits 0 when everything held;
// otherwise 1, with one line per failed check on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "comroundtrip.h"
#include "qcompat/com/com.h"
#include "qcompat/comsupport/comsupport.h"
#include "qcompat/kernel/kernel.h"
#include "qlib/qutilitylib/qcomptr.h"
#include "qlib/qutilitylib/qexception.h"

namespace {

// The reason given to Fail: entity characters and text beyond ASCII, which must survive the XML
// form and both ways across the call.
const WCHAR kWhy[] = _T("no <way> & \"never\" gr\u00fc\u00df");

CQWString Number(long n) {
  WCHAR sz[32] = {};
  _snwprintf(sz, 32, _T("%ld"), n);
  return sz;
}

CQWString Hex(HRESULT hr) {
  WCHAR sz[16] = {};
  _snwprintf(sz, 16, _T("0x%08X"), static_cast<unsigned>(hr));
  return sz;
}

CQWString Text(BSTR bstr) { return bstr ? CQWString(bstr, SysStringLen(bstr)) : CQWString(); }

// The arguments of the Linux entry point (below).
[[maybe_unused]] CQWString Widen(const char* psz) {
  const int cch = MultiByteToWideChar(CP_UTF8, 0, psz, -1, nullptr, 0);
  if (cch <= 1) return CQWString();
  CQWString text(static_cast<size_t>(cch), 0);
  MultiByteToWideChar(CP_UTF8, 0, psz, -1, text.data(), cch);
  text.resize(static_cast<size_t>(cch - 1));
  return text;
}

// A BSTR owned until the holder goes.
class CBstr {
 public:
  explicit CBstr(LPCWSTR psz) : m_bstr(SysAllocString(psz)) {}
  ~CBstr() { SysFreeString(m_bstr); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;
  BSTR Get() const { return m_bstr; }

 private:
  BSTR m_bstr;
};

// The VARIANTs of one call, cleared when the holder goes.
class CVariants {
 public:
  explicit CVariants(size_t count) : m_values(count) {
    for (VARIANT& v : m_values) VariantInit(&v);
  }
  ~CVariants() {
    for (VARIANT& v : m_values) VariantClear(&v);
  }
  CVariants(const CVariants&) = delete;
  CVariants& operator=(const CVariants&) = delete;
  VARIANT* Data() { return m_values.data(); }
  VARIANT& operator[](size_t i) { return m_values[i]; }

 private:
  std::vector<VARIANT> m_values;
};

// What EXCEPINFO holds, given back when the holder goes.
struct CExcepInfo : EXCEPINFO {
  CExcepInfo() : EXCEPINFO{} {}
  ~CExcepInfo() {
    SysFreeString(bstrSource);
    SysFreeString(bstrDescription);
    SysFreeString(bstrHelpFile);
  }
  CExcepInfo(const CExcepInfo&) = delete;
  CExcepInfo& operator=(const CExcepInfo&) = delete;
};

// The failed checks, in order.
class CChecks {
 public:
  bool Expect(bool bHeld, const CQWString& what) {
    if (!bHeld) m_failures.push_back(what);
    return bHeld;
  }
  bool ExpectHr(HRESULT hr, HRESULT expected, const CQWString& what) {
    return Expect(hr == expected, what + _T(": ") + Hex(hr) + _T(", expected ") + Hex(expected));
  }
  bool ExpectText(const CQWString& actual, const CQWString& expected, const CQWString& what) {
    return Expect(actual == expected, what + _T(": \"") + actual + _T("\", expected \"") + expected + _T("\""));
  }
  int Report() const {
    for (const CQWString& failure : m_failures) {
      const int cb = WideCharToMultiByte(CP_UTF8, 0, failure.c_str(), -1, nullptr, 0, nullptr, nullptr);
      std::string line(static_cast<size_t>(cb > 0 ? cb : 1), '\0');
      WideCharToMultiByte(CP_UTF8, 0, failure.c_str(), -1, line.data(), cb, nullptr, nullptr);
      line.resize(line.size() - 1);
      std::fprintf(stderr, "FAILED: %s\n", line.c_str());
    }
    return m_failures.empty() ? 0 : 1;
  }

 private:
  std::vector<CQWString> m_failures;
};

// An entry's child's text, "<missing>" when it has none.
CQWString Child(const CQXmlNode* entry, LPCWSTR pszName) {
  const auto found = entry->FindChildren(pszName);
  return found.empty() ? CQWString(_T("<missing>")) : found[0]->GetValue();
}

// A source line's text as a number; 0 when it is not a positive decimal number.
int LineNumber(const CQWString& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of(_T("0123456789")) != CQWString::npos) return 0;
  int n = 0;
  for (WCHAR ch : text) n = n * 10 + (ch - _T('0'));
  return n;
}

// The server's exception as rebuilt by the caller: the throw site's entry in Fail, with its named
// value, then the frame entry of Fail's boundary guard. `via` names the way it came.
void CheckRebuilt(CChecks& checks, const CQException& exception, const CQWString& via) {
  CQWString xml;
  exception.GetXML(xml);
  CQXmlNode root;
  CQXmlParseInfo info;
  root.Load(xml.c_str(), &info);
  const auto entries = root.FindChildren(_T("errorentry"));
  if (!checks.ExpectText(Number(static_cast<long>(entries.size())), _T("2"), via + _T(", number of entries"))) return;

  const CQXmlNode* site = entries[0];
  checks.ExpectText(Child(site, _T("description")), kWhy, via + _T(", throw site's description"));
  checks.ExpectText(Child(site, _T("errorcode")), Number(QERR_INVALID_PARAMETER), via + _T(", throw site's code"));
  checks.ExpectText(Child(site, _T("sourcefile")), ROUNDTRIP_SOURCEFILE, via + _T(", throw site's file"));
  checks.ExpectText(Child(site, _T("sourcefunction")), ROUNDTRIP_FAIL_METHOD, via + _T(", throw site's function"));
  checks.Expect(LineNumber(Child(site, _T("sourceline"))) > 0,
                via + _T(", throw site's line: \"") + Child(site, _T("sourceline")) + _T("\""));
  checks.ExpectText(Child(site, ROUNDTRIP_LENGTH_VALUE), Number(static_cast<long>(CQWString(kWhy).size())),
                    via + _T(", throw site's named value"));

  const CQXmlNode* frame = entries[1];
  checks.ExpectText(Child(frame, _T("description")), _T("Stacktrace."), via + _T(", frame's description"));
  checks.ExpectText(Child(frame, _T("errorcode")), Number(QERR_STACKTRACE), via + _T(", frame's code"));
  checks.ExpectText(Child(frame, _T("sourcefile")), ROUNDTRIP_SOURCEFILE, via + _T(", frame's file"));
  checks.ExpectText(Child(frame, _T("sourcefunction")), ROUNDTRIP_FAIL_METHOD, via + _T(", frame's function"));
  checks.Expect(LineNumber(Child(frame, _T("sourceline"))) > 0,
                via + _T(", frame's line: \"") + Child(frame, _T("sourceline")) + _T("\""));

  checks.ExpectHr(exception.GetHResult(), E_FAIL, via + _T(", result of an entry whose code is no HRESULT"));
}

// The error information's description is exactly the XML form of the server's exception: the
// same text an exception with those entries writes, lines taken from what arrived.
void CheckDescription(CChecks& checks, const CQWString& description, const CQWString& via) {
  CQException arrived;
  arrived.SetXML(description);
  CheckRebuilt(checks, arrived, via);

  CQXmlNode root;
  CQXmlParseInfo info;
  root.Load(description.c_str(), &info);
  const auto entries = root.FindChildren(_T("errorentry"));
  if (entries.size() != 2) return;
  CQException expected(kWhy, QERR_INVALID_PARAMETER, ROUNDTRIP_SOURCEFILE,
                       LineNumber(Child(entries[0], _T("sourceline"))), ROUNDTRIP_FAIL_METHOD);
  expected.AddValue(ROUNDTRIP_LENGTH_VALUE, static_cast<int>(CQWString(kWhy).size()));
  expected.AddEntry(_T("Stacktrace."), QERR_STACKTRACE, ROUNDTRIP_SOURCEFILE,
                    LineNumber(Child(entries[1], _T("sourceline"))), ROUNDTRIP_FAIL_METHOD);
  CQWString xml;
  expected.GetXML(xml);
  checks.ExpectText(description, xml, via + _T(", description as the XML form"));
}

// Late-bound: the members by name, Add with arguments the type library coerces, Fail reported as
// DISP_E_EXCEPTION with the server's error information in EXCEPINFO.
void CallThroughIDispatch(CChecks& checks, IDispatch* pDispatch) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(_T("Add")), const_cast<LPOLESTR>(_T("fail"))};
  DISPID dispids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
  for (int i = 0; i < 2; ++i) {
    checks.ExpectHr(pDispatch->GetIDsOfNames(IID_NULL, &names[i], 1, LOCALE_USER_DEFAULT, &dispids[i]), S_OK,
                    CQWString(_T("GetIDsOfNames(")) + names[i] + _T(")"));
  }
  checks.ExpectText(Number(dispids[0]), Number(DISPID_IRoundTrip_Add), _T("DISPID of Add"));
  checks.ExpectText(Number(dispids[1]), Number(DISPID_IRoundTrip_Fail), _T("DISPID of fail"));

  {
    // Arguments last first: b is a short, a a text the type library turns into a long.
    CVariants args(2);
    args[0].vt = VT_I2;
    args[0].iVal = 2;
    args[1].vt = VT_BSTR;
    args[1].bstrVal = SysAllocString(_T("40"));
    DISPPARAMS params = {args.Data(), nullptr, 2, 0};
    CVariants result(1);
    CExcepInfo excep;
    UINT argErr = 0;
    if (checks.ExpectHr(pDispatch->Invoke(DISPID_IRoundTrip_Add, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                          &params, &result[0], &excep, &argErr),
                        S_OK, _T("Invoke(Add)"))) {
      checks.Expect(result[0].vt == VT_I4 && result[0].lVal == 42,
                    _T("Add(\"40\", 2) gave type ") + Number(result[0].vt) + _T(" value ") + Number(result[0].lVal));
    }
  }

  CVariants args(1);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(kWhy);
  DISPPARAMS params = {args.Data(), nullptr, 1, 0};
  CVariants result(1);
  CExcepInfo excep;
  UINT argErr = 0;
  if (!checks.ExpectHr(pDispatch->Invoke(DISPID_IRoundTrip_Fail, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                         &params, &result[0], &excep, &argErr),
                       DISP_E_EXCEPTION, _T("Invoke(Fail)"))) {
    return;
  }
  checks.ExpectHr(excep.scode, E_QEXCEPTION, _T("EXCEPINFO scode"));
  checks.ExpectText(Text(excep.bstrSource), ROUNDTRIP_PROGID, _T("EXCEPINFO source"));
  CheckDescription(checks, Text(excep.bstrDescription), _T("EXCEPINFO"));
}

// Early-bound: Fail through the dual interface answers E_QEXCEPTION and leaves the error
// information on this thread, from which the caller rebuilds the exception.
void CallThroughDualInterface(CChecks& checks, IDispatch* pDispatch) {
  CQComPtr<IRoundTrip> pRoundTrip;
  HRESULT hr = pDispatch->QueryInterface(IID_IRoundTrip, reinterpret_cast<void**>(pRoundTrip.ReleaseAndGetAddressOf()));
  if (!checks.ExpectHr(hr, S_OK, _T("QueryInterface(IRoundTrip)"))) {
    return;
  }
  CQComPtr<ISupportErrorInfo> pSupport;
  hr = pDispatch->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(pSupport.ReleaseAndGetAddressOf()));
  if (checks.ExpectHr(hr, S_OK, _T("QueryInterface(ISupportErrorInfo)"))) {
    checks.ExpectHr(pSupport->InterfaceSupportsErrorInfo(IID_IRoundTrip), S_OK, _T("InterfaceSupportsErrorInfo"));
  }

  const CBstr why(kWhy);
  hr = pRoundTrip->Fail(why.Get());
  if (!checks.ExpectHr(hr, E_QEXCEPTION, _T("IRoundTrip::Fail"))) return;
  IErrorInfo* pInfoRaw = nullptr;
  if (!checks.ExpectHr(GetErrorInfo(0, &pInfoRaw), S_OK, _T("GetErrorInfo")) || !pInfoRaw) return;
  const CQComPtr<IErrorInfo> pInfo = CQComPtr<IErrorInfo>::Attach(pInfoRaw);

  IErrorInfo* pAgain = nullptr;
  checks.ExpectHr(GetErrorInfo(0, &pAgain), S_FALSE, _T("second GetErrorInfo"));
  if (pAgain) pAgain->Release();

  GUID guid = GUID_NULL;
  pInfo->GetGUID(&guid);
  checks.Expect(IsEqualGUID(guid, IID_IRoundTrip), _T("error information's GUID is not IID_IRoundTrip"));
  BSTR source = nullptr;
  pInfo->GetSource(&source);
  checks.ExpectText(Text(source), ROUNDTRIP_PROGID, _T("error information's source"));
  SysFreeString(source);
  BSTR description = nullptr;
  pInfo->GetDescription(&description);
  CheckDescription(checks, Text(description), _T("GetErrorInfo"));
  SysFreeString(description);

  CheckRebuilt(checks, CQException(_com_error(hr, pInfo.Get(), true)), _T("_com_error"));
}

void Run(CChecks& checks, const CQWString& modulePath) {
  if (!checks.ExpectHr(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK, _T("CoInitializeEx"))) return;
  // Whether the module is loaded is asked by its path; it must not be before the creation, or
  // the last check would prove nothing.
  checks.Expect(GetModuleHandleW(modulePath.c_str()) == nullptr, _T("the module is loaded before any creation"));
  {
    CLSID clsid = GUID_NULL;
    if (checks.ExpectHr(CLSIDFromProgID(ROUNDTRIP_VERSIONLESS_PROGID, &clsid), S_OK, _T("CLSIDFromProgID")) &&
        checks.Expect(IsEqualGUID(clsid, CLSID_RoundTrip), _T("CLSIDFromProgID gave another class"))) {
      CQComPtr<IDispatch> pDispatch;
      if (checks.ExpectHr(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                           reinterpret_cast<void**>(pDispatch.ReleaseAndGetAddressOf())),
                          S_OK, _T("CoCreateInstance"))) {
        checks.Expect(GetModuleHandleW(modulePath.c_str()) != nullptr,
                      _T("the module is not loaded after the creation"));
        CallThroughIDispatch(checks, pDispatch.Get());
        CallThroughDualInterface(checks, pDispatch.Get());
      }
    }
  }
  CoFreeUnusedLibrariesEx(0, 0);
  checks.Expect(GetModuleHandleW(modulePath.c_str()) == nullptr,
                _T("the module is still loaded after CoFreeUnusedLibrariesEx(0, 0)"));
  CoUninitialize();
}

int RunClient(int argc, const CQWString& modulePath) {
  if (argc != 2) {
    std::fputs("usage: comroundtrip_client MODULE\n", stderr);
    return 2;
  }
  CChecks checks;
  Run(checks, modulePath);
  return checks.Report();
}

}  // namespace

// The entry point is the platform's: wide arguments on Windows (the build enters at wmain), UTF-8
// ones here.
#ifdef _WIN32
int wmain(int argc, WCHAR** argv) { return RunClient(argc, argc == 2 ? CQWString(argv[1]) : CQWString()); }
#else
int main(int argc, char** argv) { return RunClient(argc, argc == 2 ? Widen(argv[1]) : CQWString()); }
#endif
