// Linkage and calling-convention macros of the platform's functions and interfaces.
#pragma once

// Every platform function is exported from libqcompat.so with C linkage under its platform name.
#ifdef __cplusplus
#define QCOMPAT_EXTERN_C extern "C"
#else
#define QCOMPAT_EXTERN_C
#endif
#define QCOMPAT_API QCOMPAT_EXTERN_C __attribute__((visibility("default")))
// A function that never returns (the platform's spelling).
#define DECLSPEC_NORETURN __attribute__((noreturn))
// C++ entities that libqcompat.so exports (the compiler COM support, the WCHAR overloads of
// wcharclass.h), and exception types that cross modules (CAtlException).
#define QCOMPAT_CXX_API __attribute__((visibility("default")))

// On this platform there is one calling convention; the platform's names stay for readability.
#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define __stdcall
#define __cdecl

#define STDAPI QCOMPAT_API HRESULT STDAPICALLTYPE
#define STDAPI_(type) QCOMPAT_API type STDAPICALLTYPE
