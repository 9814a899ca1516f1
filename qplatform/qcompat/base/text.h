// Wide text on this platform: the literal macros, code-page conversion, the printf-style wide
// formatter, system message texts and debugger output.
#pragma once

#include <cstdarg>

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

// Wide literals. On the platform these are L"..." (wchar_t is 16-bit there); here WCHAR is
// char16_t, so they are u"...". Code above qcompat writes only the macros.
#define __TEXT(quote) u##quote
#define TEXT(quote) __TEXT(quote)
#define _T(quote) __TEXT(quote)
#define _TEXT(quote) __TEXT(quote)
#define OLESTR(str) __TEXT(str)

// Code pages. The ANSI code page of this platform is UTF-8, so narrow texts of the C++ library
// convert without loss.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

QCOMPAT_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                           int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
QCOMPAT_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                           int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                           LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

// The C run-time's wide formatter, with the platform's meaning of %s in a wide format: a wide
// string. %S and %hs take narrow strings, %c a WCHAR (passed as int).
QCOMPAT_API int __cdecl _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list argptr);
QCOMPAT_API int __cdecl _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
QCOMPAT_API int __cdecl _vscwprintf(const WCHAR* format, va_list argptr);
QCOMPAT_API int __cdecl _scwprintf(const WCHAR* format, ...);

// Language identifiers.
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)
#define SORT_DEFAULT 0x0
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LOCALE_USER_DEFAULT MAKELCID(LANG_USER_DEFAULT, SORT_DEFAULT)
#define LOCALE_SYSTEM_DEFAULT MAKELCID(LANG_SYSTEM_DEFAULT, SORT_DEFAULT)
#define LOCALE_NEUTRAL MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), SORT_DEFAULT)

// System message texts.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

QCOMPAT_API DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                        DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                                        va_list* Arguments);

// Local memory, as far as FormatMessageW's allocated buffers need it.
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
QCOMPAT_API HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
QCOMPAT_API HLOCAL WINAPI LocalFree(HLOCAL hMem);

// Debugger output: written, UTF-8, to the file named by QCOMPAT_DEBUG_OUTPUT ("stderr" for standard
// error); dropped when it is unset, as the platform drops it with no debugger attached.
QCOMPAT_API void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
QCOMPAT_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString);

// Plain wide-string functions of the platform's kernel.
QCOMPAT_API int WINAPI lstrlenW(LPCWSTR lpString);
QCOMPAT_API int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
QCOMPAT_API int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// Results of the string comparisons; 0 means the call failed (GetLastError says why).
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

// Compares by UTF-16 code unit, with bIgnoreCase after mapping each unit to upper case; a count
// of -1 means the string runs to its NUL. ERROR_INVALID_PARAMETER for a null string with a count
// other than 0, or a count below -1.
QCOMPAT_API int WINAPI CompareStringOrdinal(LPCWSTR lpString1, int cchCount1, LPCWSTR lpString2, int cchCount2,
                                            BOOL bIgnoreCase);
