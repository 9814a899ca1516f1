// The platform's macros for declaring and defining interface methods, so that interface and class
// declarations read as they do on the platform.
#pragma once

#include "qcompat/base/exports.h"
#include "qcompat/base/types.h"

#define PURE = 0
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define DECLSPEC_NOVTABLE
#define EXTERN_C QCOMPAT_EXTERN_C
