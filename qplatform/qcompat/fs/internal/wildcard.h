// The platform's matching of file names against a search pattern. Not exported.
//
// A pattern is read the way the platform's directory search reads it: "*.*" is "*"; * matches any
// run of characters, but a * followed by a dot stops at the name's last dot; ? matches one
// character, or none at a dot or at the end of the name; a dot followed by a wildcard, or ending
// the pattern, also matches the end of a name that has no further dot ("abc.*" and "*." find
// "abc"). Letters compare without regard to ASCII case.
#pragma once

#include <string_view>

namespace qcompat {

bool HasWildcards(std::u16string_view pattern);
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace qcompat
