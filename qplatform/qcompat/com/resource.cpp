// Module resources: the lookups over the table a module exports (resourcetable.h).
#include "qcompat/com/resource.h"

#include "qcompat/base/lasterror.h"
#include "qcompat/base/wcs.h"
#include "qcompat/com/internal/resourcetable.h"
#include "qcompat/kernel/internal/library.h"

namespace {

// A type or name as the caller gave it: a number, or a string ("#n" is the number n).
struct ResourceKey {
  bool isNumber = false;
  WORD number = 0;
  const WCHAR* text = nullptr;
};

ResourceKey KeyOf(LPCWSTR value) {
  ResourceKey key;
  if (IS_INTRESOURCE(value)) {
    key.isNumber = true;
    key.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
    return key;
  }
  if (value[0] == u'#' && value[1] != u'\0') {
    unsigned long n = 0;
    const WCHAR* p = value + 1;
    for (; *p >= u'0' && *p <= u'9' && n <= 0xFFFF; ++p) n = n * 10 + static_cast<unsigned long>(*p - u'0');
    if (*p == u'\0' && n <= 0xFFFF) {
      key.isNumber = true;
      key.number = static_cast<WORD>(n);
      return key;
    }
  }
  key.text = value;
  return key;
}

bool Matches(const ResourceKey& key, const WCHAR* entryText, WORD entryNumber) {
  if (key.isNumber) return !entryText && entryNumber == key.number;
  return entryText && _wcsicmp(entryText, key.text) == 0;
}

const QCompatResourceTable* TableOf(HMODULE hModule) {
  auto* table = static_cast<const QCompatResourceTable*>(qcompat::ModuleSymbol(hModule, QCOMPAT_RESOURCE_TABLE_SYMBOL));
  if (!table || table->version != QCOMPAT_RESOURCE_TABLE_VERSION) return nullptr;
  return table;
}

// anyLanguage: FindResourceW's rule, the first resource of that type and name in any language.
HRSRC Find(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage, bool anyLanguage) {
  if (!lpType || !lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const QCompatResourceTable* table = TableOf(hModule);
  if (!table) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const ResourceKey type = KeyOf(lpType);
  const ResourceKey name = KeyOf(lpName);
  bool typeSeen = false, nameSeen = false;
  for (DWORD i = 0; i < table->count; ++i) {
    const QCompatResourceEntry& entry = table->entries[i];
    if (!Matches(type, entry.typeName, entry.typeId)) continue;
    typeSeen = true;
    if (!Matches(name, entry.name, entry.nameId)) continue;
    nameSeen = true;
    if (anyLanguage || wLanguage == 0 || entry.language == wLanguage) {
      return reinterpret_cast<HRSRC>(const_cast<QCompatResourceEntry*>(&entry));
    }
  }
  SetLastError(!typeSeen ? ERROR_RESOURCE_TYPE_NOT_FOUND
                         : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

const QCompatResourceEntry* EntryOf(HRSRC hResInfo) { return reinterpret_cast<const QCompatResourceEntry*>(hResInfo); }

}  // namespace

QCOMPAT_API HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  return Find(hModule, lpType, lpName, 0, true);
}

QCOMPAT_API HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  return Find(hModule, lpType, lpName, wLanguage, false);
}

QCOMPAT_API HGLOBAL WINAPI LoadResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(EntryOf(hResInfo)->data);
}

QCOMPAT_API LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

QCOMPAT_API DWORD WINAPI SizeofResource(HMODULE, HRSRC hResInfo) {
  if (!hResInfo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return EntryOf(hResInfo)->size;
}

QCOMPAT_API BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

QCOMPAT_API int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (!lpBuffer || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const HRSRC block = FindResourceW(hInstance, MAKEINTRESOURCEW((uID >> 4) + 1), RT_STRING);
  const WCHAR* text = nullptr;
  DWORD length = 0;
  if (block) {
    // Walk the block's length-prefixed strings up to this one, never past the block's end.
    const auto* units = static_cast<const WCHAR*>(EntryOf(block)->data);
    const DWORD count = EntryOf(block)->size / sizeof(WCHAR);
    DWORD at = 0;
    for (UINT i = 0; i < (uID & 15) && at < count; ++i) at += 1 + units[at];
    if (at < count && at + 1 + units[at] <= count) {
      length = units[at];
      text = units + at + 1;
    }
  }
  if (cchBufferMax == 0) {
    *reinterpret_cast<const WCHAR**>(lpBuffer) = text;
    return static_cast<int>(length);
  }
  if (!text) {
    lpBuffer[0] = u'\0';
    if (block) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const DWORD copied = length < static_cast<DWORD>(cchBufferMax) ? length : static_cast<DWORD>(cchBufferMax - 1);
  for (DWORD i = 0; i < copied; ++i) lpBuffer[i] = text[i];
  lpBuffer[copied] = u'\0';
  return static_cast<int>(copied);
}
