// typelib_slots FILE.tlb: the platform's LoadTypeLibEx reads a type library (widl's) and this lists
// each interface's table slots and DISPIDs (typelibslots/slotlisting.h) as tools/typelibslots
// lists ours, for the win32 stage to compare. A dual interface is listed from its table view,
// whose members carry both.
#include <cstdio>
#include <string>
#include <vector>

#include "qcompat/com/com.h"
#include "typelibslots/slotlisting.h"

namespace {

std::string Narrow(BSTR text) {
  const int cch = static_cast<int>(SysStringLen(text));
  if (cch == 0) return std::string();
  const int cb = WideCharToMultiByte(CP_UTF8, 0, text, cch, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(cb > 0 ? cb : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, cch, narrow.data(), cb, nullptr, nullptr);
  return narrow;
}

std::string NameOf(ITypeInfo* pInfo, MEMBERID memid) {
  BSTR name = nullptr;
  if (FAILED(pInfo->GetDocumentation(memid, &name, nullptr, nullptr, nullptr))) return "?";
  std::string text = Narrow(name);
  SysFreeString(name);
  return text;
}

// Lists one interface; `pView` is the type whose members are listed (a dual's table view).
bool Print(ITypeInfo* pType, ITypeInfo* pView, const char* kind) {
  TYPEATTR* pAttr = nullptr;
  if (FAILED(pView->GetTypeAttr(&pAttr))) return false;
  const bool dispatchOnly = pAttr->typekind == TKIND_DISPATCH;
  // A dispinterface's table is IDispatch's.
  const unsigned slots = dispatchOnly ? 7u : static_cast<unsigned>(pAttr->cbSizeVft / sizeof(void*));
  std::vector<typelibslots::Member> members;
  for (UINT i = 0; i < pAttr->cFuncs; ++i) {
    FUNCDESC* pFunc = nullptr;
    if (FAILED(pView->GetFuncDesc(i, &pFunc))) continue;
    const int slot = pFunc->funckind == FUNC_DISPATCH ? -1 : pFunc->oVft / static_cast<int>(sizeof(void*));
    members.push_back({slot, static_cast<long>(pFunc->memid), static_cast<unsigned>(pFunc->invkind),
                       NameOf(pView, pFunc->memid)});
    pView->ReleaseFuncDesc(pFunc);
  }
  for (UINT i = 0; i < pAttr->cVars; ++i) {
    VARDESC* pVar = nullptr;
    if (FAILED(pView->GetVarDesc(i, &pVar))) continue;
    members.push_back({-1, static_cast<long>(pVar->memid), 0, NameOf(pView, pVar->memid)});
    pView->ReleaseVarDesc(pVar);
  }
  pView->ReleaseTypeAttr(pAttr);
  typelibslots::PrintInterface(kind, NameOf(pType, MEMBERID_NIL), slots, members);
  return true;
}

bool PrintType(ITypeInfo* pType) {
  TYPEATTR* pAttr = nullptr;
  if (FAILED(pType->GetTypeAttr(&pAttr))) return false;
  const TYPEKIND kind = pAttr->typekind;
  const bool dual = (pAttr->wTypeFlags & TYPEFLAG_FDUAL) != 0;
  pType->ReleaseTypeAttr(pAttr);
  if (kind == TKIND_INTERFACE) return Print(pType, pType, "interface");
  if (kind != TKIND_DISPATCH) return true;
  if (!dual) return Print(pType, pType, "dispinterface");
  HREFTYPE hTable = 0;
  ITypeInfo* pTable = nullptr;
  if (FAILED(pType->GetRefTypeOfImplType(static_cast<UINT>(-1), &hTable)) ||
      FAILED(pType->GetRefTypeInfo(hTable, &pTable))) {
    return false;
  }
  const bool printed = Print(pType, pTable, "dual");
  pTable->Release();
  return printed;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  if (argc != 2) {
    std::fputs("usage: typelib_slots FILE.tlb\n", stderr);
    return 2;
  }
  ITypeLib* pLib = nullptr;
  const HRESULT hr = LoadTypeLibEx(argv[1], REGKIND_NONE, &pLib);
  if (FAILED(hr)) {
    std::fprintf(stderr, "typelib_slots: LoadTypeLibEx failed with 0x%08lX\n", static_cast<unsigned long>(hr));
    return 1;
  }
  bool ok = true;
  const UINT count = pLib->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    ITypeInfo* pType = nullptr;
    if (FAILED(pLib->GetTypeInfo(i, &pType))) {
      ok = false;
      continue;
    }
    ok = PrintType(pType) && ok;
    pType->Release();
  }
  pLib->Release();
  return ok ? 0 : 1;
}
