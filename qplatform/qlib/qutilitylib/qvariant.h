// CQVariant: a VARIANT (same layout, no data of its own) with the questions the component asks
// of the values it is handed: is it an integer, is it an object, and the integer's value. Each
// question also comes as a class-level operation on any VARIANT, for values that arrive as plain
// VARIANTs (the arguments of an IDispatch call).
//
// A CQVariant owns its value: it starts empty and clears what it holds when it goes. Not
// copyable; moving hands the value over without copying it (a queue of them moves its events).
// Nothing here holds shared state: any thread may ask at any time.
#pragma once

#include "qcompat/com/com.h"

class CQVariant : public VARIANT {
 public:
  CQVariant() noexcept { VariantInit(this); }
  ~CQVariant() { VariantClear(this); }
  CQVariant(const CQVariant&) = delete;
  CQVariant& operator=(const CQVariant&) = delete;
  // Takes over the other's value, leaving it VT_EMPTY.
  CQVariant(CQVariant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
  CQVariant& operator=(CQVariant&& other) noexcept {
    if (this != &other) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = other;
      VariantInit(&other);
    }
    return *this;
  }

  // True when the type is exactly one of the integer types VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1,
  // VT_UI2, VT_UI4, VT_UI8, VT_INT, VT_UINT; by-reference and array forms are not integers.
  // Never fails.
  static bool IsInteger(const VARIANT& var) noexcept;

  // True when the type is exactly VT_DISPATCH or VT_UNKNOWN and the pointer is not null.
  // Never fails.
  bool IsObject() const noexcept { return IsObject(*this); }
  static bool IsObject(const VARIANT& var) noexcept;

  // The integer as a signed 64-bit number: signed types sign-extended, unsigned ones
  // zero-extended, VT_UI8 taken bit for bit (above the signed range it comes out negative).
  // Nothing is converted: any other type, a by-reference one included, raises CQException
  // "Invalid function parameter." (1010).
  LONGLONG ToInt() const { return ToInt(*this); }
  static LONGLONG ToInt(const VARIANT& var);
};

static_assert(sizeof(CQVariant) == sizeof(VARIANT), "a CQVariant is laid out as a VARIANT");
