// The printf-style wide formatting engine behind the C run-time's wide formatters and the message
// formatter's !printf! inserts. Not exported.
//
// It follows the platform's C run-time in a wide format: %s, %ls, %ws and %c take wide text, %S, %hs,
// %C and %hc narrow (UTF-8) text; `long` is 32 bits (%ld reads an int), %lld, %I64d 64 bits, %Id,
// %zd pointer-sized; %Lf reads a double, the platform's long double; a null string prints "(null)".
// Any thread may use it; it holds no state.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qcompat/base/types.h"

namespace qcompat {

// Where the engine takes each argument from, in the order the format consumes them.
class FormatArgs {
 public:
  virtual int Int() = 0;                 // int, and everything promoted to it (char, short, WCHAR)
  virtual long long Int64() = 0;         // ll, I64
  virtual std::intptr_t IntPtr() = 0;    // I, z, t, j: pointer-sized integers
  virtual const void* Pointer() = 0;     // strings and %p
  virtual double Double() = 0;           // every floating-point conversion

 protected:
  ~FormatArgs() = default;
};

// Arguments read from a copy of a va_list (the caller's list is left as it was).
class VaListArgs final : public FormatArgs {
 public:
  explicit VaListArgs(va_list ap) { va_copy(ap_, ap); }
  ~VaListArgs() { va_end(ap_); }
  VaListArgs(const VaListArgs&) = delete;
  VaListArgs& operator=(const VaListArgs&) = delete;

  int Int() override { return va_arg(ap_, int); }
  long long Int64() override { return va_arg(ap_, long long); }
  std::intptr_t IntPtr() override { return va_arg(ap_, std::intptr_t); }
  const void* Pointer() override { return va_arg(ap_, const void*); }
  double Double() override { return va_arg(ap_, double); }

 private:
  va_list ap_;
};

// A text being formatted in a buffer of the caller's (on the stack, say), moved to the heap only
// when it outgrows it, so that formatting a line of ordinary length allocates nothing.
class FormattedText {
 public:
  FormattedText(WCHAR* buffer, size_t capacity) : data_(buffer), capacity_(capacity) {}
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  void append(std::u16string_view text) {
    if (text.size() > capacity_ - size_) Grow(text.size());
    std::copy(text.begin(), text.end(), data_ + size_);
    size_ += text.size();
  }
  void append(size_t count, WCHAR c) {
    if (count > capacity_ - size_) Grow(count);
    std::fill_n(data_ + size_, count, c);
    size_ += count;
  }
  size_t size() const { return size_; }
  std::u16string_view view() const { return {data_, size_}; }

 private:
  // Moves the text to the heap with room for `more` characters after it.
  void Grow(size_t more);

  WCHAR* data_;  // the caller's buffer, or heap_'s
  size_t size_ = 0;
  size_t capacity_;
  std::u16string heap_;
};

// Only the length of a text: what the counting formatters need.
class CountedText {
 public:
  void append(std::u16string_view text) { size_ += text.size(); }
  void append(size_t count, WCHAR) { size_ += count; }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

// Appends the text of format to out. Returns false (out then holds a partial text) when the
// format has a conversion the run-time rejects (%n, an unknown letter, a dangling %) or the text
// would exceed INT_MAX characters. May throw std::bad_alloc.
bool FormatWide(std::u16string& out, const WCHAR* format, FormatArgs& args);
bool FormatWide(FormattedText& out, const WCHAR* format, FormatArgs& args);
bool FormatWide(CountedText& out, const WCHAR* format, FormatArgs& args);

// What one conversion reads from its arguments, in order.
enum class ArgKind { kInt, kInt64, kIntPtr, kPointer, kDouble };

// The arguments that the conversion directive (the text after '%' up to and including its letter, as in
// a message insert's "!...!" part) consumes: '*' width and precision first, then the value. False
// when directive is not exactly one valid conversion.
bool ConversionArgKinds(std::u16string_view directive, std::vector<ArgKind>& kinds);

}  // namespace qcompat
