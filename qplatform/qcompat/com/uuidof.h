// The IID of an interface from its type, written `__uuidof(IFoo)` as on the platform (where it is
// a compiler keyword). Each interface declares its IID next to itself:
//   QCOMPAT_UUIDOF(IFoo, IID_IFoo)                                   an IID object defined elsewhere
//   QCOMPAT_UUIDOF_STRING(IFoo, "12345678-1234-1234-1234-123456789abc")   a literal, kept in the trait
//   __CRT_UUID_DECL(IFoo, 0x12345678, 0x1234, 0x1234, 0x12, 0x34, ...)   mingw-w64's spelling, which
//                                    generated headers use, so that one header serves both builds
// `__uuidof` accepts a type or an expression (an object, a pointer or a reference of the type), as
// the platform's keyword does; a type without an IID is a compile-time error.
// The QCOMPAT_UUIDOF macros and namespace qcompat below are ours: they stand in for the
// platform's __declspec(uuid(...)), which this compiler lacks.
#pragma once

#include <type_traits>

#include "qcompat/base/types.h"

namespace qcompat {

template <class T>
struct UuidOf {
  static_assert(sizeof(T*) == 0, "no IID is associated with this type: declare one with QCOMPAT_UUIDOF");
};

namespace detail {

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw "malformed GUID literal";  // in a constant expression: a compile-time error
}

constexpr unsigned long long HexField(const char* s, int digits) {
  unsigned long long v = 0;
  for (int i = 0; i < digits; ++i) v = v * 16 + static_cast<unsigned>(HexDigit(s[i]));
  return v;
}

}  // namespace detail

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", without braces, as the platform's uuid attribute takes it.
template <std::size_t N>
constexpr GUID GuidFromLiteral(const char (&s)[N]) {
  static_assert(N == 37, "a GUID literal has 36 characters");
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "malformed GUID literal";
  GUID g{};
  g.Data1 = static_cast<ULONG>(detail::HexField(s, 8));
  g.Data2 = static_cast<USHORT>(detail::HexField(s + 9, 4));
  g.Data3 = static_cast<USHORT>(detail::HexField(s + 14, 4));
  g.Data4[0] = static_cast<BYTE>(detail::HexField(s + 19, 2));
  g.Data4[1] = static_cast<BYTE>(detail::HexField(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<BYTE>(detail::HexField(s + 24 + 2 * i, 2));
  return g;
}

// The interface type named by __uuidof's argument: references, pointers and cv stripped.
template <class T>
using UuidOfSubject = std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<std::remove_reference_t<T>>>>;

}  // namespace qcompat

#define QCOMPAT_UUIDOF(Type, iid)                 \
  template <>                                     \
  struct qcompat::UuidOf<Type> {                  \
    static const IID& Get() noexcept { return iid; } \
  }

#define QCOMPAT_UUIDOF_STRING(Type, literal)                                          \
  template <>                                                                         \
  struct qcompat::UuidOf<Type> {                                                      \
    static constexpr IID value = ::qcompat::GuidFromLiteral(literal);                 \
    static const IID& Get() noexcept { return value; }                                \
  }

// The Windows build's compiler (mingw-w64) declares an IID this way; accepted as it is, at namespace
// scope after the type's declaration (the type may be incomplete).
#define __CRT_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                       \
  template <>                                                                                  \
  struct qcompat::UuidOf<type> {                                                               \
    static constexpr IID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};               \
    static const IID& Get() noexcept { return value; }                                         \
  };

// GCC's __typeof__ takes a type or an expression, which is what lets one macro serve both.
#define __uuidof(x) (::qcompat::UuidOf<::qcompat::UuidOfSubject<__typeof__(x)>>::Get())

// The platform's helper for QueryInterface-style calls: IID_PPV_ARGS(&p) is __uuidof(*p), (void**)&p.
template <class T>
void** IID_PPV_ARGS_Helper(T** pp) {
  return reinterpret_cast<void**>(pp);
}
#define IID_PPV_ARGS(ppType) __uuidof(**(ppType)), IID_PPV_ARGS_Helper(ppType)
