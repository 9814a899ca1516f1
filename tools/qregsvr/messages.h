// What qregsvr prints: UTF-8 forms of the platform's wide texts, and an HRESULT with its text.
#pragma once

#include <string>

#include "qcompat/base/base.h"

namespace qregsvr {

std::u16string Wide(const std::string& utf8);
std::string Utf8(const std::u16string& wide);

// "0x80040154: <the system's text for it>", the text without its line break.
std::string DescribeHresult(HRESULT hr);

}  // namespace qregsvr
