// The method guard: nearly every method runs its whole body inside one. The guard turns whatever
// the body throws into a CQException that names the method (its inner handlers), and at the
// method's edge decides what becomes of it (its outer handler, one variant per method):
//
//   QGuard              propagating: the CQException goes on to the caller
//   QComGuard           COM boundary: stored as the thread's error information, E_QEXCEPTION
//   QLogGuard           logging: written to the log, the method goes on; declared with the
//                       logging facade (qlogging.h), built on QGuardConvertCurrent like the others
//   QDefaultGuard       defaulting: dropped, the method goes on with its default result
//   QDebugOutputGuard   debugger output: for the logging subsystem itself, which must not log
//                       its own failures; no inner handlers
//
// A guarded method reads like the method; the guard is its first line:
//
//   CQWString CQStringHelper::IntToString(int n) {
//     return QGuard(_T("CQStringHelper::IntToString"), QSOURCEFILE, __LINE__, [&] {
//       ...
//       return text;
//     });
//   }
//
// where QSOURCEFILE is the source file's own constant (_T("qplatform\\qlib\\qutilitylib\\qstring")).
// A return inside the body gives the method's result; a block may nest another guarded block.
//
// Only thrown objects are caught: a processor fault (access violation, division by zero) is not
// turned into an exception, so a crash stays a crash and no corrupted state is carried on.
// A guard keeps no state and runs on the calling thread.
#pragma once

#include <type_traits>
#include <utility>

#include "qlib/qutilitylib/qerrorcodes.h"
#include "qlib/qutilitylib/qexception.h"

// Inner handlers. Call only inside a catch block: the exception being handled, as a CQException
// whose newest entry names this method. A COM error (_com_error) is rebuilt and gets a frame
// entry with an empty description; a CQException gets a frame entry "Stacktrace."; a standard
// library exception, a narrow or wide C string and anything else become a new CQException with
// codes 1002, 1003, 1004 and 1001.
CQException QGuardConvertCurrent(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine);

// Outer handler of the COM boundary for the exception being handled: error information with the
// XML form as description, riid as GUID and the ProgID of rclsid as source, set on the calling
// thread. Failures while building it are ignored. Always E_QEXCEPTION.
HRESULT QComGuardFailed(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine, REFIID riid,
                        REFCLSID rclsid) noexcept;

// Outer handler of the debugger-output variant for the exception being handled.
void QDebugOutputCurrent(LPCWSTR pszMethod) noexcept;

// Propagating: the body's result, or a CQException thrown to the caller.
template <class Body>
auto QGuard(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine, Body&& body)
    -> decltype(std::forward<Body>(body)()) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    throw QGuardConvertCurrent(pszMethod, pszSourceFile, nLine);
  }
}

// COM boundary: the body's HRESULT (S_OK for a body without result), or E_QEXCEPTION with the
// exception as the thread's error information. riid is the interface the object reports errors
// for, rclsid its class, whose ProgID becomes the error's source. Nothing escapes.
template <class Body>
HRESULT QComGuard(LPCWSTR pszMethod, LPCWSTR pszSourceFile, int nLine, REFIID riid,
                  REFCLSID rclsid, Body&& body) noexcept {
  using Result = decltype(std::forward<Body>(body)());
  static_assert(std::is_void_v<Result> || std::is_same_v<Result, HRESULT>,
                "a COM-boundary body returns nothing or an HRESULT");
  try {
    if constexpr (std::is_void_v<Result>) {
      std::forward<Body>(body)();
      return S_OK;
    } else {
      return std::forward<Body>(body)();
    }
  } catch (...) {
    return QComGuardFailed(pszMethod, pszSourceFile, nLine, riid, rclsid);
  }
}

// Defaulting, for a block without result: whatever it throws is dropped and the method goes on.
// The method's constants are kept at the call site like every guard's, though nothing is
// reported.
template <class Body>
void QDefaultGuard(LPCWSTR /*pszMethod*/, LPCWSTR /*pszSourceFile*/, int /*nLine*/, Body&& body) {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

// Defaulting with a result: the body's result, or defaultResult when it throws.
template <class T, class Body>
T QDefaultGuard(LPCWSTR /*pszMethod*/, LPCWSTR /*pszSourceFile*/, int /*nLine*/, T defaultResult,
                Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return defaultResult;
  }
}

// Debugger output: the body's result, or, when it throws, a text on the debugger output
// ("Error in logging function <method> : \n" and the text form of a CQException, "Access
// violation in logging function <method>" for anything else) and a value-initialised result
// (false for a query). Nothing escapes and nothing goes through the log.
template <class Body>
auto QDebugOutputGuard(LPCWSTR pszMethod, Body&& body) noexcept
    -> decltype(std::forward<Body>(body)()) {
  using Result = decltype(std::forward<Body>(body)());
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    QDebugOutputCurrent(pszMethod);
  }
  if constexpr (!std::is_void_v<Result>) return Result{};
}
