// UTF-8 <-> UTF-16 conversion for qcompat's own use where platform text meets POSIX text (paths,
// environment, SQLite, debugger output). Not exported.
#pragma once

#include <string>
#include <string_view>

#include "qcompat/base/types.h"

namespace qcompat {

// Ill-formed input (lone surrogates, invalid UTF-8) becomes U+FFFD, as the platform's conversion
// does without its error flag.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

// NUL-terminated forms; a null pointer reads as the empty text.
inline std::string ToUtf8(const WCHAR* text) {
  return text ? ToUtf8(std::u16string_view(text)) : std::string();
}

// Strict checks, for the conversions that must report ERROR_NO_UNICODE_TRANSLATION.
bool IsValidUtf8(std::string_view text);
bool IsValidUtf16(std::u16string_view text);

}  // namespace qcompat
