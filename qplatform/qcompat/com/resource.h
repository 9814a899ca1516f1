// Module resources: typed, named blocks of bytes that a module carries with it (registration
// scripts, its type library, its string table), found with FindResourceW and read in place.
//
// A module built here carries them in a table that qcompat_embed_resources (cmake/QResources.cmake)
// generates and exports under one C symbol (resourcetable.h); the functions below look that symbol
// up in the module itself, never in the modules it depends on. Resource data is read-only and lives
// as long as the module stays loaded; LoadResource and LockResource only hand out its address.
#pragma once

#include "qcompat/base/base.h"

typedef struct HRSRC__* HRSRC;

// A resource name or type is either a string or a 16-bit number carried in the pointer itself.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(_r) ((((ULONG_PTR)(_r)) >> 16) == 0)

// The predefined resource types.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_VERSION MAKEINTRESOURCEW(16)

// hModule null: the main program. A string name "#123" means the number 123, as on the platform;
// string names and types compare case-insensitively. Failures (null, last error):
// ERROR_RESOURCE_DATA_NOT_FOUND (the module carries no resources), ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_RESOURCE_LANG_NOT_FOUND (FindResourceExW only),
// ERROR_MOD_NOT_FOUND (no module is mapped at hModule).
QCOMPAT_API HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// wLanguage 0 (neutral) takes the resource in any language.
QCOMPAT_API HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
QCOMPAT_API HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
QCOMPAT_API LPVOID WINAPI LockResource(HGLOBAL hResData);
QCOMPAT_API DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
// Resources need no freeing; kept for code written for the platform's older form.
QCOMPAT_API BOOL WINAPI FreeResource(HGLOBAL hResData);

// String uID of the module's string table (RT_STRING block uID / 16 + 1, entry uID % 16). Copies at
// most cchBufferMax - 1 characters and a NUL, answering the count copied; with cchBufferMax 0,
// lpBuffer receives a read-only pointer to the text itself (not NUL-terminated) and the answer is its
// length. 0 when the string is missing or empty.
QCOMPAT_API int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
