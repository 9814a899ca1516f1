#include "qlib/qutilitylib/qvariant.h"

#include "qlib/qutilitylib/qguard.h"

#define QSOURCEFILE _T("qplatform\\qlib\\qutilitylib\\qvariant")

bool CQVariant::IsInteger(const VARIANT& var) noexcept {
  switch (var.vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool CQVariant::IsObject(const VARIANT& var) noexcept {
  // punkVal and pdispVal share the slot; the type only says which interface it is.
  return (var.vt == VT_DISPATCH || var.vt == VT_UNKNOWN) && var.punkVal != nullptr;
}

LONGLONG CQVariant::ToInt(const VARIANT& var) {
  static const WCHAR kMethod[] = _T("CQVariant::ToInt");
  return QGuard(kMethod, QSOURCEFILE, __LINE__, [&]() -> LONGLONG {
    switch (var.vt) {
      case VT_I1:
        // CHAR's signedness is the compiler's choice; the type says signed.
        return static_cast<signed char>(var.cVal);
      case VT_I2:
        return var.iVal;
      case VT_I4:
        return var.lVal;
      case VT_INT:
        return var.intVal;
      case VT_UI1:
        return var.bVal;
      case VT_UI2:
        return var.uiVal;
      case VT_UI4:
        return var.ulVal;
      case VT_UINT:
        return var.uintVal;
      case VT_I8:
        return var.llVal;
      case VT_UI8:
        return static_cast<LONGLONG>(var.ullVal);
      default:
        throw CQException(QERR_INVALID_PARAMETER_TEXT, QERR_INVALID_PARAMETER, QSOURCEFILE,
                          __LINE__, kMethod);
    }
  });
}
