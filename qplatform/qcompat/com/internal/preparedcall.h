// A call of one shape (argument and return VARTYPEs) described once for libffi and made any
// number of times: what DispCallFunc does per call, and what a type library's Invoke keeps per
// member. Not exported.
//
// Contract: Prepare once; then Call may run on any number of threads at once (libffi only reads
// the description). Neither allocates for up to kInlineArguments arguments.
//
// On x86-64 a call whose arguments (at most six) and result all travel in integer registers is
// made through a plain function pointer with every argument widened as the ABI has it: the same
// machine call libffi would make, without its per-call classification of the arguments.
#pragma once

#include <ffi.h>

#include <memory>

#include "qcompat/com/varianttypes.h"

namespace qcompat {

class PreparedCall {
 public:
  // Arguments (the instance pointer counted) whose description needs no allocation.
  static constexpr UINT kInlineArguments = 9;

  PreparedCall() = default;
  PreparedCall(const PreparedCall&) = delete;  // the description points into the object
  PreparedCall& operator=(const PreparedCall&) = delete;

  // instance: an interface pointer comes before the cArgs arguments of types prgvt. vtReturn
  // VT_EMPTY or VT_VOID: nothing is returned. DISP_E_BADVARTYPE for a type that cannot be passed.
  HRESULT Prepare(bool instance, VARTYPE vtReturn, UINT cArgs, const VARTYPE* prgvt);

  // values: where each argument is read from (the instance pointer's address first, then
  // ArgumentAddress of each: every integer argument has eight readable bytes there). The result
  // goes to pvargResult with vt = vtReturn (VT_EMPTY for none).
  void Call(void (*function)(), void** values, VARIANT* pvargResult) const;

  // Where an argument of type vt is read from: the VARIANT itself for the types that fill it,
  // else its value field, whose leading bytes hold every narrower value on this little-endian
  // machine.
  static void* ArgumentAddress(VARIANTARG* arg, VARTYPE vt) {
    if (vt == VT_VARIANT || vt == VT_DECIMAL) return arg;
    return &arg->llVal;
  }

 private:
  static constexpr UINT kRegisterArguments = 6;

  void PrepareDirect(UINT count, ffi_type* returnType, ffi_type* const* types);

  ffi_cif cif_{};
  ffi_type* inline_[kInlineArguments] = {};
  std::unique_ptr<ffi_type*[]> more_;  // past kInlineArguments
  VARTYPE vtReturn_ = VT_EMPTY;
  bool direct_ = false;  // every argument and the result in integer registers
  // How each register argument is widened from the eight bytes at its address: shifted up by
  // `unused` bits and back down, arithmetically where it is signed.
  unsigned char unused_[kRegisterArguments] = {};
  bool signed_[kRegisterArguments] = {};
};

}  // namespace qcompat
