// What ITypeInfo::Invoke decides once per member function from its description: which
// parameters the caller supplies and in which order, which are filled by the call itself (the
// result, the locale), the type each is passed as, and libffi's description of the table slot.
// Not exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qcompat/com/internal/preparedcall.h"
#include "qcompat/com/internal/typelibformat_reader.h"

namespace qcompat::typelib {

struct FuncRef;

struct MemberCall {
  static constexpr std::size_t kNoRetval = static_cast<std::size_t>(-1);

  // How one parameter is filled.
  enum class Role : std::uint8_t {
    Retval,     // points at the call's result
    Lcid,       // the locale
    Interface,  // an object, asked for the declared interface
    Supplied,   // from the caller's arguments, or its default when omitted
  };
  struct Param {
    Role role = Role::Supplied;
    VARTYPE vt = VT_EMPTY;    // as the slot receives it
    std::uint16_t user = 0;  // Interface, Supplied: its position among the caller's parameters
  };

  // Fills everything from f; a signature libffi cannot describe leaves `prepared` failed, for
  // the call to answer after its arguments are checked.
  void Build(const FuncRef& f);

  std::vector<Param> params;
  std::size_t userCount = 0;  // parameters the caller supplies
  std::size_t required = 0;   // of those, the leading ones that are not optional
  std::size_t retval = kNoRetval;
  VARTYPE retvalType = VT_EMPTY;  // the type the [out, retval] parameter points at
  VARTYPE vtReturn = VT_EMPTY;     // the function's own return
  bool returnsHresult = false;
  std::uint16_t slot = 0;          // in the interface's table
  // Every parameter plain and required (or the result), few enough for the stack: a call whose
  // arguments already have the declared types is made from them as they are.
  bool lendable = false;
  HRESULT prepared = E_UNEXPECTED;
  PreparedCall call;
};

}  // namespace qcompat::typelib
