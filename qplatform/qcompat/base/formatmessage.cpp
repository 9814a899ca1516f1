// FormatMessageW: finds a message text (the caller's string or the system message table) and
// expands its inserts and escape sequences.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "qcompat/base/errorcodes.h"
#include "qcompat/base/internal/lasterror.h"
#include "qcompat/base/internal/messagetable.h"
#include "qcompat/base/text.h"
#include "qcompat/base/internal/utf.h"
#include "qcompat/base/internal/wformat.h"

namespace {

constexpr int kMaxInsert = 99;

// The table holds English texts; every neutral or default language and every English one finds
// them.
bool IsServedLanguage(DWORD dwLanguageId) {
  if (dwLanguageId > 0xFFFF) return false;
  const WORD primary = PRIMARYLANGID(static_cast<LANGID>(dwLanguageId));
  return primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

// A Win32 error without a text of its own borrows the C library's text for an errno that maps to
// it.
std::optional<std::u16string> ErrnoText(DWORD win32) {
  for (int e = 1; e < 256; ++e) {
    if (qcompat::Win32ErrorFromErrno(e) != win32) continue;
    char buf[256];
    const char* text = strerror_r(e, buf, sizeof buf);
    return qcompat::FromUtf8(text) + u".\r\n";
  }
  return std::nullopt;
}

std::optional<std::u16string> SystemText(DWORD id) {
  if (const WCHAR* t = qcompat::FindSystemMessage(id)) return std::u16string(t);
  DWORD win32 = id;
  if ((id & 0xFFFF0000u) == 0x80070000u) {  // an HRESULT of the Win32 facility
    win32 = id & 0xFFFF;
    if (const WCHAR* t = qcompat::FindSystemMessage(win32)) return std::u16string(t);
  } else if (id > 0xFFFF) {
    return std::nullopt;
  }
  return ErrnoText(win32);
}

// Finds the message to format; returns the Win32 error when there is none.
DWORD FindMessage(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                  std::u16string& text) {
  if (dwFlags & FORMAT_MESSAGE_FROM_STRING) {
    if (!lpSource) return ERROR_INVALID_PARAMETER;
    text = static_cast<LPCWSTR>(lpSource);
    return ERROR_SUCCESS;
  }
  if (!(dwFlags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM))) return ERROR_INVALID_PARAMETER;
  // Modules here carry no message table yet: a module (a null one meaning the main program) is
  // searched and found empty, then the system table if the caller asked for it too.
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM)) return ERROR_RESOURCE_TYPE_NOT_FOUND;
  if (!IsServedLanguage(dwLanguageId)) return ERROR_RESOURCE_LANG_NOT_FOUND;
  std::optional<std::u16string> found = SystemText(dwMessageId);
  if (!found) return ERROR_MR_MID_NOT_FOUND;
  text = std::move(*found);
  return ERROR_SUCCESS;
}

// One insert sequence: %n or %n!format!.
struct Insert {
  int number = 0;
  std::u16string_view format = u"s";
  size_t end = 0;  // index just past the sequence
};

// Parses the insert at text[i] (the '%' is at i - 1, a digit 1-9 at i). False when a "!" has no
// closing "!".
bool ParseInsert(std::u16string_view text, size_t i, Insert& ins) {
  ins.number = text[i++] - u'0';
  if (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ins.number = ins.number * 10 + (text[i++] - u'0');
  if (i < text.size() && text[i] == u'!') {
    const size_t close = text.find(u'!', i + 1);
    if (close == std::u16string_view::npos) return false;
    ins.format = text.substr(i + 1, close - i - 1);
    i = close + 1;
  }
  ins.end = i;
  return true;
}

// The insert arguments as pointer-sized slots, as FORMAT_MESSAGE_ARGUMENT_ARRAY passes them; each
// insert reads its slots from its own number on.
class SlotArgs final : public qcompat::FormatArgs {
 public:
  SlotArgs(const DWORD_PTR* slots, size_t count, size_t first) : slots_(slots), count_(count), next_(first) {}
  int Int() override { return static_cast<int>(Next()); }
  long long Int64() override { return static_cast<long long>(Next()); }
  std::intptr_t IntPtr() override { return static_cast<std::intptr_t>(Next()); }
  const void* Pointer() override { return reinterpret_cast<const void*>(Next()); }
  double Double() override { return std::bit_cast<double>(static_cast<std::uint64_t>(Next())); }

 private:
  DWORD_PTR Next() { return next_ < count_ ? slots_[next_++] : 0; }
  const DWORD_PTR* slots_;
  size_t count_;
  size_t next_;
};

// Reads a va_list into slots: each argument with the type its insert gives it; one that no insert
// names is read pointer-sized, as the platform reads it.
DWORD CollectVaList(std::u16string_view text, va_list* Arguments, std::vector<DWORD_PTR>& slots) {
  std::vector<qcompat::ArgKind> kinds(kMaxInsert + 2, qcompat::ArgKind::kPointer);
  size_t used = 0;
  std::vector<qcompat::ArgKind> one;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    const char16_t d = text[i + 1];
    if (d >= u'1' && d <= u'9') {
      Insert ins;
      if (!ParseInsert(text, i + 1, ins) || !qcompat::ConversionArgKinds(ins.format, one))
        return ERROR_INVALID_PARAMETER;
      for (size_t k = 0; k < one.size(); ++k) kinds[ins.number - 1 + k] = one[k];
      used = std::max(used, ins.number - 1 + one.size());
      i = ins.end - 1;
    } else if (d == u'0') {
      break;  // the message ends here: inserts after it read nothing
    } else {
      ++i;  // an escape: its second character is never the start of a sequence
    }
  }
  qcompat::VaListArgs args(*Arguments);
  slots.resize(used);
  for (size_t k = 0; k < used; ++k) {
    switch (kinds[k]) {
      case qcompat::ArgKind::kInt: slots[k] = static_cast<DWORD_PTR>(static_cast<unsigned>(args.Int())); break;
      case qcompat::ArgKind::kInt64: slots[k] = static_cast<DWORD_PTR>(args.Int64()); break;
      case qcompat::ArgKind::kIntPtr: slots[k] = static_cast<DWORD_PTR>(args.IntPtr()); break;
      case qcompat::ArgKind::kDouble: slots[k] = std::bit_cast<std::uint64_t>(args.Double()); break;
      case qcompat::ArgKind::kPointer: slots[k] = reinterpret_cast<DWORD_PTR>(args.Pointer()); break;
    }
  }
  return ERROR_SUCCESS;
}

// Breaks lines longer than width at their last space (or at the width when there is none).
void WrapLines(std::u16string& out, size_t width) {
  size_t line = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == u'\n') {
      line = i + 1;
      continue;
    }
    if (i - line < width) continue;
    const size_t space = out.find_last_of(u' ', i);
    if (space != std::u16string::npos && space > line) {
      out.replace(space, 1, u"\r\n");
      line = space + 2;
    } else {
      out.insert(i, u"\r\n");
      line = i + 2;
    }
    i = line - 1;
  }
}

DWORD Expand(std::u16string_view text, DWORD dwFlags, va_list* Arguments, std::u16string& out) {
  const bool ignoreInserts = dwFlags & FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD width = dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  const DWORD_PTR* slots = nullptr;
  size_t slotCount = 0;
  std::vector<DWORD_PTR> collected;
  if (!ignoreInserts && Arguments) {
    if (dwFlags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      slots = reinterpret_cast<const DWORD_PTR*>(Arguments);
      slotCount = SIZE_MAX;  // the caller's array: its length is the caller's promise
    } else {
      if (const DWORD e = CollectVaList(text, Arguments, collected)) return e;
      slots = collected.data();
      slotCount = collected.size();
    }
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'%') {
      // With a width, the text's own line breaks become spaces; only %n breaks a line.
      if (width && (c == u'\r' || c == u'\n')) {
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        out += u' ';
      } else {
        out += c;
      }
      continue;
    }
    if (i + 1 >= text.size()) break;  // a lone '%' at the end stands for nothing
    const char16_t d = text[i + 1];
    if (d >= u'1' && d <= u'9') {
      Insert ins;
      if (!ParseInsert(text, i + 1, ins)) {
        if (!ignoreInserts) return ERROR_INVALID_PARAMETER;
        out += text.substr(i);  // passed through unchanged, as every insert is here
        break;
      }
      if (ignoreInserts) {
        out += text.substr(i, ins.end - i);
      } else {
        if (!slots) return ERROR_INVALID_PARAMETER;
        SlotArgs args(slots, slotCount, static_cast<size_t>(ins.number - 1));
        std::u16string format = u"%";
        format += ins.format;
        std::vector<qcompat::ArgKind> kinds;
        if (!qcompat::ConversionArgKinds(ins.format, kinds) || !qcompat::FormatWide(out, format.c_str(), args))
          return ERROR_INVALID_PARAMETER;
      }
      i = ins.end - 1;
      continue;
    }
    ++i;
    switch (d) {
      case u'0': i = text.size(); break;  // ends the message, without a line break
      case u'n': out += u"\r\n"; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      default: out += d; break;  // %%, %space, %., %! and any other character stand for themselves
    }
  }
  if (width && width != FORMAT_MESSAGE_MAX_WIDTH_MASK) WrapLines(out, width);
  return ERROR_SUCCESS;
}

DWORD Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

// Limitations: modules carry no message table; the platform's 64K limit on the result is not kept.
QCOMPAT_API DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                        DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                                        va_list* Arguments) {
  if (!lpBuffer) return Fail(ERROR_INVALID_PARAMETER);
  const bool allocate = dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER;
  // With ALLOCATE_BUFFER, lpBuffer is where the new buffer's address goes; it stays null on failure.
  LPWSTR* allocated = reinterpret_cast<LPWSTR*>(lpBuffer);
  if (allocate) *allocated = nullptr;
  try {
    std::u16string text;
    if (const DWORD e = FindMessage(dwFlags, lpSource, dwMessageId, dwLanguageId, text)) return Fail(e);
    std::u16string out;
    if (const DWORD e = Expand(text, dwFlags, Arguments, out)) return Fail(e);
    if (out.size() >= 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    const DWORD len = static_cast<DWORD>(out.size());
    WCHAR* dest = lpBuffer;
    if (allocate) {
      // nSize is the least number of characters to allocate.
      const size_t chars = std::max<size_t>(nSize, static_cast<size_t>(len) + 1);
      dest = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
      if (!dest) return Fail(ERROR_NOT_ENOUGH_MEMORY);
      *allocated = dest;
    } else if (static_cast<size_t>(len) + 1 > nSize) {
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(dest, out.data(), out.size() * sizeof(WCHAR));
    dest[len] = u'\0';
    return len;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}
