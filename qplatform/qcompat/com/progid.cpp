// ProgIDs: HKEY_CLASSES_ROOT\CLSID\{...}\ProgID and HKEY_CLASSES_ROOT\<ProgID>\CLSID.
#include <string>

#include "qcompat/com/internal/classregistration.h"
#include "qcompat/com/cocreate.h"
#include "qcompat/com/guidstring.h"
#include "qcompat/com/taskmem.h"

STDAPI ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::u16string progId;
  if (qcompat::com::ReadClassesText(qcompat::com::ClassKey(clsid, u"\\ProgID"), nullptr, progId) != ERROR_SUCCESS ||
      progId.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((progId.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return E_OUTOFMEMORY;
  progId.copy(copy, progId.size());
  copy[progId.size()] = u'\0';
  *lplpszProgID = copy;
  return S_OK;
}

STDAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  const std::u16string progId(lpszProgID);
  // A ProgID is one key name: a separator would reach into other keys.
  if (progId.empty() || progId.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;
  std::u16string text;
  if (qcompat::com::ReadClassesText(progId + u"\\CLSID", nullptr, text) != ERROR_SUCCESS) return CO_E_CLASSSTRING;
  CLSID clsid;
  if (FAILED(IIDFromString(text.c_str(), &clsid))) return CO_E_CLASSSTRING;  // the braced form only
  *lpclsid = clsid;
  return S_OK;
}
