// CKValue: one value as the library stores it, an item's named value or an enumeration's entry.
// It owns a VARIANT of a type the XML form can hold (empty, null, every integer width, the reals,
// currency, date, boolean, text, error code, decimal), or a reference to an object of this
// library, held as VT_DISPATCH beside its internal interface. An enumeration may also hold an
// object of another component (the event component enumerates its listeners in one), kept as it
// was given; such an entry has no XML form.
//
// A value is copied deeply (a text is copied, an object gains a reference) and moved cheaply. One
// thread at a time per value.
#pragma once

#include <utility>

#include "kobjectinternal.h"
#include "qcompat/com/com.h"
#include "qlib/qutilitylib/qwstring.h"

class CKValue {
 public:
  // Whether an object of another component is taken (kept as given) or refused.
  enum EForeignObjects { FOREIGN_REFUSED, FOREIGN_KEPT };

  CKValue() noexcept;
  ~CKValue();
  // Raises CQException when the copy cannot be made (out of memory).
  CKValue(const CKValue& other);
  CKValue& operator=(const CKValue& other);
  CKValue(CKValue&& other) noexcept;
  CKValue& operator=(CKValue&& other) noexcept;

  // The value an argument stands for: a by-reference value is read, a boolean made VARIANT_TRUE
  // or VARIANT_FALSE, an object of this library held as VT_DISPATCH. A type the library cannot
  // hold raises CQException (KERR_VALUE_TYPE) whose description names the type and says what to
  // store instead. Calls into the argument's object (QueryInterface): hold no lock.
  static CKValue FromArgument(const VARIANT& var, EForeignObjects foreign);
  // Takes over a VARIANT of a scalar type (anything but an object) that the caller built; var is
  // left VT_EMPTY.
  static CKValue FromScalar(VARIANT& var) noexcept;
  // An object of this library: pDispatch and pObject are two interfaces of one object.
  static CKValue FromObject(IDispatch* pDispatch, IKObjectInternal* pObject) noexcept;

  const VARIANT& Get() const noexcept { return m_var; }
  VARTYPE Type() const noexcept { return m_var.vt; }
  // This library's object the value holds, or null; valid while the value lives.
  IKObjectInternal* Object() const noexcept { return m_pObject; }
  // A copy for a caller (*pvar is overwritten, not cleared); raises CQException when the copy
  // cannot be made.
  void CopyTo(VARIANT* pvar) const;

  void Swap(CKValue& other) noexcept;

 private:
  VARIANT m_var;
  ATL::CComPtr<IKObjectInternal> m_pObject;  // the object behind m_var when it is one of ours
};

// The platform's name of a VARTYPE for error texts: "VT_I4", "VT_ARRAY | VT_BSTR",
// "VT_BYREF | VT_VARIANT", or "VARTYPE 0x0FFF" for a number without a name.
CQWString KVarTypeName(VARTYPE vt);
