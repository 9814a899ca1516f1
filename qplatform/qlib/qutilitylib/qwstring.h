// QLib's owning wide string: the one spelling of std::basic_string over the platform's WCHAR, so
// that the same code builds where WCHAR is wchar_t and where it is char16_t.
#pragma once

#include <string>
#include <string_view>

#include "qcompat/base/base.h"

typedef std::basic_string<WCHAR> CQWString;
typedef std::basic_string_view<WCHAR> CQWStringView;
