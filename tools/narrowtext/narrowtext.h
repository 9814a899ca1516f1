// The tools' narrow text, UTF-8 (the command line, the standard streams, file names), as the
// platform's wide text and back: the one conversion of the tools, through the platform's
// MultiByteToWideChar and WideCharToMultiByte. Any thread. Usage:
//   const CQWString path = narrowtext::Wide(argv[1]);
//   std::fputs(narrowtext::Narrow(text).c_str(), stdout);
#pragma once

#include <string>
#include <string_view>

#include "qlib/qutilitylib/qwstring.h"

namespace narrowtext {

// Ill-formed input becomes U+FFFD.
CQWString Wide(std::string_view narrow);
// False, leaving `wide` empty, for ill-formed input.
bool WideStrict(std::string_view narrow, CQWString& wide);
// A lone surrogate becomes U+FFFD.
std::string Narrow(CQWStringView wide);

}  // namespace narrowtext
