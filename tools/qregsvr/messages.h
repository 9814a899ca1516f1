// What qregsvr prints: an HRESULT with its text.
#pragma once

#include <string>

#include "qcompat/base/base.h"

namespace qregsvr {

// "0x80040154: <the system's text for it>", the text without its line break, as narrow text.
std::string DescribeHresult(HRESULT hr);

}  // namespace qregsvr
