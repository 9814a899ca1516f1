// The compiler's COM support raises every failure as a _com_error through these.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/com/errorinfo.h"

// Throws _com_error(hr, perrinfo), taking over the caller's reference to perrinfo.
[[noreturn]] QCOMPAT_CXX_API void __stdcall _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = nullptr);
// Throws _com_error(hr) without error information.
[[noreturn]] QCOMPAT_CXX_API void __stdcall _com_issue_error(HRESULT hr);
// Throws _com_error(hr) with the thread's error information when punk reports errors for riid
// through ISupportErrorInfo, the wrappers of imported interfaces' way of failing.
[[noreturn]] QCOMPAT_CXX_API void __stdcall _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);
